/*
 * Holds the sharing state and carries out its starts and stops as coroutines taken from one queue.
 * A start checks the folder and the FTP port, stops what runs, picks an address, binds HTTP,
 * brings up the FTP worker and then begins to follow the network, the firewall and the devices.
 * The settings being edited (config_) are kept apart from those being served (running_), and
 * whether running_ has a value is what counts as running. Changes are told to the observer, which
 * can read them back as a snapshot.
 */
#include "core/home_screen_state.hpp"

#include <chrono>

#include "base/file_access.hpp"
#include "core/app_loop_pause.hpp"
#include "core/context_menu_change.hpp"
#include "core/device_ip.hpp"

namespace tessaline {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Time between the stop of the old servers and the choice of an address for the new ones.
constexpr auto pauseBeforeStart = 500ms;
constexpr auto workerPause = 100ms;

// A failure of the start sequence, with the text the log shows after "Server start failed: ".
struct StartFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// The parts are wired through callbacks that look at running_ and httpServer_ when they are
// called, so the same wiring serves one start after another.
HomeScreenState::HomeScreenState(asio::io_context& appLoop, SharingConfig initialConfig,
                                 std::unique_ptr<os::PortReclaimer> portReclaimer)
    : appLoop_(appLoop),
      config_(std::move(initialConfig)),
      portReclaimer_(std::move(portReclaimer)),
      network_(appLoop, running_, acceptedHosts_,
               {[this]() -> std::optional<unsigned short> {
                    // Empty before the bind and after the close, so no port is given out that
                    // nobody listens on.
                    if (!httpServer_) return std::nullopt;
                    return httpServer_->port();
                },
                logSink(),
                [this] { changed(); },
                [this] { checkFirewall(); },
                [this] {
                    // Clears the wish in config_, which the next start copies; the copy in
                    // running_ keeps its own.
                    config_.linkAddress.reset();
                    config_.linkInterface.reset();
                }}),
      devices_(appLoop,
               {[this] { return running_.has_value(); },
                [this](const asio::ip::address& address) { return network_.isOwnAddress(address); },
                logSink(),
                [this] { changed(); }}),
      firewall_(appLoop,
                {[this] { return running_.has_value(); },
                 [this] { return firewallSubject(); },
                 logSink(),
                 [this] { changed(); }}),
      texts_({logSink(),
              [this](const std::string& text, NotificationKind kind) { notify(text, kind); },
              [this] { changed(); },
              [this](const ReceivedText& received) {
                  if (observer_) observer_->textReceived(received);
              }}),
      requests_(logSink(), config_, running_, acceptedHosts_, devices_, texts_),
      ftp_(appLoop, *portReclaimer_, logins_,
           {logSink(),
            [this](const std::string& text) { notify(text, NotificationKind::error); },
            [this](const std::string& address) { devices_.noteClient(address, std::nullopt); }}),
      sequences_(appLoop.get_executor()) {}

// A destructor cannot await, so the worker is terminated rather than stopped and cleaned up, and
// its port is not reclaimed. Following ends first, while the servers its callbacks ask about still
// exist.
HomeScreenState::~HomeScreenState() {
    endFollowingNetwork();
    ftp_.terminate();
    closeHttpServer();
}

void HomeScreenState::changed() {
    if (observer_) observer_->stateChanged();
}

HomeScreenSnapshot HomeScreenState::snapshot() const {
    std::vector<HomeScreenSnapshot::Address> addresses;
    // The address in use comes first, and the others are listed only when there is one. A reader
    // can therefore take the first entry as the one in the links.
    if (const auto& inUse = network_.linkInterface()) {
        addresses.push_back({inUse->address, interfaceLabel(*inUse)});
        for (const auto& other : network_.otherAddresses()) addresses.push_back({other.address, interfaceLabel(other)});
    }
    const FirewallFinding& firewall = firewall_.finding();
    return {.isRunning = running_.has_value(),
            .httpListening = httpServer_ != nullptr,
            .ftpLink = network_.ftpLink(),
            .httpLink = network_.httpLink(),
            .addresses = std::move(addresses),
            .httpNameLink = network_.httpNameLink(),
            .devicesConnected = devices_.count(),
            .showConnectionHint = devices_.showHint(),
            .firewallText = firewall.blocked ? firewall.text : std::string(),
            .firewallFix = firewall.fixCommand,
            .firewallCanAllow = firewall.canAllowHere,
            .firewallIsPublicNetwork = firewall.isPublicNetwork,
            .firewallBusy = firewall_.busy(),
            .config = config_,
            .running = running_};
}

void HomeScreenState::editConfig(const std::function<void(SharingConfig&)>& edit) {
    // The edit works on a copy, so while sharing its result can be filtered before any of it
    // reaches config_.
    SharingConfig edited = config_;
    edit(edited);
    if (running_) {
        // The window locks the kept fields while sharing; an edit that gets through anyway (one
        // queued before the start, say) must not make the shown and the served settings differ.
        // Only the followed ones are taken; the uploads and changes switches say theirs in the log.
        setUploadsAllowed(edited.allowUploads);
        setChangesAllowed(edited.allowChanges);
        // Comes after the two setters: they compare with the old config_ and would see no
        // difference, and log nothing, if the switches had been overwritten first.
        config_ = takenWhileSharing(config_, edited);
    } else {
        config_ = std::move(edited);
    }
    changed();
}

void HomeScreenState::setUploadsAllowed(bool allowed) {
    // An unchanged value stops here, so an edit of some other field writes no line about uploads.
    if (config_.allowUploads == allowed) return;
    config_.allowUploads = allowed;
    addLog(allowed ? "Browser uploads enabled" : "Browser uploads disabled", LogLevel::info);
    changed();
}

void HomeScreenState::setChangesAllowed(bool allowed) {
    if (config_.allowChanges == allowed) return;
    config_.allowChanges = allowed;
    addLog(allowed ? "Browser changes enabled" : "Browser changes disabled", LogLevel::info);
    changed();
}

void HomeScreenState::notify(const std::string& text, NotificationKind kind) {
    if (observer_) observer_->notify(text, kind);
}

void HomeScreenState::addLog(std::string message, LogLevel level) {
    // Stored first; the observer is then handed the entry as the log holds it.
    const LogEntry& entry = log_.append(std::move(message), level);
    if (observer_) observer_->logAppended(entry);
}

void HomeScreenState::clearLog() {
    log_.clear();
    if (observer_) observer_->logCleared();
    changed();
}

std::optional<os::FirewallQuery> HomeScreenState::firewallSubject() const {
    const auto& inUse = network_.linkInterface();
    // All three are needed: the settings give the ports, the server shows that something listens,
    // and the address names the interface. With one missing there is nothing to check.
    if (!running_ || !httpServer_ || !inUse) return std::nullopt;
    os::FirewallQuery query;
    query.interfaceName = inUse->interfaceName;
    // The HTTP port is the bound one once runStart has written it back. The cast of the FTP port
    // loses nothing, as startRefusal lets only a valid port through.
    query.ports = {running_->httpPort, static_cast<unsigned short>(running_->ftpPort)};
    return query;
}

void HomeScreenState::startServers(std::function<void()> done) {
    // Starts, stops and handed-over folders share this queue. A start that has to stop first
    // awaits runStop directly instead of queuing another sequence.
    sequences_.enqueue([this] { return runStart(); }, std::move(done));
}

void HomeScreenState::stopServers(std::function<void()> done) {
    sequences_.enqueue([this] { return runStop(); }, std::move(done));
}

void HomeScreenState::addContextMenuEntry() {
    const auto menu = os::ContextMenu::create();
    // The namespace must be spelled out in the call below: inside this class the plain name finds
    // this method, which takes no arguments, and not the free function.
    const ContextMenuOutcome outcome = tessaline::addContextMenuEntry(*menu, executablePath().value_or("tessaline"));
    notify(outcome.text, outcome.succeeded ? NotificationKind::success : NotificationKind::error);
}

void HomeScreenState::removeContextMenuEntry() {
    const auto menu = os::ContextMenu::create();
    const ContextMenuOutcome outcome = tessaline::removeContextMenuEntry(*menu);
    notify(outcome.text, outcome.succeeded ? NotificationKind::removal : NotificationKind::error);
}

void HomeScreenState::receivePath(std::string path) {
    // The folder becomes the shared one when its start begins and finds it usable; until then
    // (and when it is refused) the folder shared before stays.
    sequences_.enqueue([this, path = std::move(path)] { return runStart(path); });
}

void HomeScreenState::clearSharingFields() {
    // Ends the running state for the callbacks and the snapshot. The edited settings in config_
    // stay for the next start.
    running_.reset();
    network_.clear();
    devices_.hideHint();
    firewall_.clear();
}

void HomeScreenState::beginFollowingNetwork(unsigned short ftpPort) {
    // The firewall check asks firewallSubject for its ports and interface, so this is called only
    // once running_, the HTTP server and the address are in place.
    network_.begin(ftpPort);
    firewall_.begin();
    devices_.watchForHint();
}

void HomeScreenState::endFollowingNetwork() {
    // Also reached with nothing started, since a start runs the whole stop sequence first.
    network_.end();
    firewall_.stop();
    devices_.stopWatching();
}

void HomeScreenState::closeHttpServer() {
    if (httpServer_) httpServer_->close();
    httpServer_.reset();
}

void HomeScreenState::refuseStart(const std::string& reason) {
    const std::string text = "Server start failed: " + reason;
    addLog(text, LogLevel::error);
    notify(text, NotificationKind::error);
}

asio::awaitable<void> HomeScreenState::runStart(std::optional<std::string> path) {
    if (path) {
        // Checked before config_ is touched, so a refused folder does not replace the one chosen
        // earlier.
        if (const auto refusal = sharedDirectoryRefusal(*path)) {
            refuseStart(*refusal);
            co_return;
        }
        if (config_.sharedDirectory != path) {
            config_.sharedDirectory = std::move(path);
            changed();
        }
    }
    if (!config_.sharedDirectory) {
        addLog("No directory selected", LogLevel::error);
        notify("No directory selected", NotificationKind::error);
        co_return;
    }
    // Later handoffs may change the shared directory while this start waits; it shares this one.
    const std::string directory = *config_.sharedDirectory;
    // Refused before anything is stopped or bound: what runs now keeps running.
    if (const auto refusal = startRefusal(directory)) {
        refuseStart(*refusal);
        co_return;
    }
    // What this start runs with is what was just checked: an edit made in the window while the
    // servers stop and restart belongs to the next start.
    SharingConfig wanted = config_;
    wanted.sharedDirectory = directory;
    // Kept apart from running_, which the failure path empties before the cleanup needs the port.
    const std::int64_t ftpPort = wanted.ftpPort;
    // A catch block cannot co_await, so it only notes the failure and the cleanup follows after
    // it.
    bool failed = false;
    try {
        // Runs even when nothing is shared, and catches its own failures, so a stop that went
        // wrong does not end the start.
        co_await runStop();
        co_await pause(pauseBeforeStart);

        // A returned text means that no address could be chosen. It is logged as it is, and again
        // by the catch below after "Server start failed: ".
        if (const auto none = network_.chooseAddresses(wanted)) {
            addLog(*none, LogLevel::error);
            throw StartFailure(*none);
        }
        const std::string address = network_.linkInterface()->address;
        devices_.beginRun();
        requests_.beginRun();
        // From here the state counts as running, although nothing listens yet; a later failure
        // takes that back through clearSharingFields.
        running_ = std::move(wanted);
        network_.showLinks();
        changed();
        addLog("Starting servers...", LogLevel::info);

        boost::system::error_code bindError;
        // A failed bind gives a null server and fills bindError. Throwing brings it to the same
        // clean-up as the other failures.
        httpServer_ = http::HttpServer::bind(appLoop_, running_->httpPort, requests_, bindError, {}, logins_);
        if (!httpServer_) throw StartFailure(bindError.message());
        // A port of 0 asked for any free one: the links and the firewall check need the real one.
        running_->httpPort = httpServer_->port();
        // The links were first built with the requested port. If that was 0 and the system gave
        // 50123, they now carry 50123, while config_ still holds 0 and the next start asks for a
        // free port again.
        network_.showLinks();
        changed();
        addLog("HTTP Server started on " + address + ":" + std::to_string(running_->httpPort), LogLevel::success);
        // Turned on from the command line, or before this start: said once per start.
        if (config_.allowUploads) addLog("Browser uploads enabled", LogLevel::info);
        if (config_.allowChanges) addLog("Browser changes enabled", LogLevel::info);
        // HTTP requests are served while the FTP worker is still being set up.
        httpServer_->serve();

        // Returns once the command port is known, so the start message below has somewhere to go.
        // It throws when the worker cannot be made.
        co_await ftp_.setup(ftpPort);
        co_await pause(workerPause);
        ftp_.start(*running_, directory);
        // Comes last because the catch below clears the shown fields but does not end the
        // following.
        beginFollowingNetwork(static_cast<unsigned short>(ftpPort));
    } catch (const std::exception& failure) {
        clearSharingFields();
        changed();
        const std::string text = std::string("Server start failed: ") + failure.what();
        addLog(text, LogLevel::error);
        notify(text, NotificationKind::error);
        failed = true;
    }
    if (failed) {
        // Frees what the failed start may have left: the FTP worker with its port, and the HTTP
        // server if it was bound. Both calls accept that there is nothing to free.
        co_await ftp_.cleanup(ftpPort);
        closeHttpServer();
    }
}

std::optional<std::string> HomeScreenState::startRefusal(const std::string& directory) const {
    // An FTP port of 0 is refused, unlike an HTTP port of 0, because the worker's real port is not
    // read back here.
    if (!isFixedPort(config_.ftpPort))
        return "FTP port " + std::to_string(config_.ftpPort) + " is out of range (1 to " + std::to_string(highestPort) + ")";
    return sharedDirectoryRefusal(directory);
}

std::optional<std::string> sharedDirectoryRefusal(const std::string& directory) {
    std::error_code error;
    // A path that does not exist comes back as a kind and not as an error, so it gets its own text
    // below.
    const FileStatus status = statFollowingLinks(directory, error);
    if (error) return "Shared directory cannot be read: " + directory + " (" + error.message() + ")";
    if (status.kind == FileKind::missing) return "Shared directory not found: " + directory;
    if (status.kind != FileKind::directory) return "Shared directory is not a folder: " + directory;
    // A folder can exist and still not be readable, so it is opened once to find out; the reader
    // is dropped on return.
    DirectoryReader probe(directory, error);
    if (error) return "Shared directory cannot be read: " + directory + " (" + error.message() + ")";
    return std::nullopt;
}

asio::awaitable<void> HomeScreenState::runStop() {
    addLog("Stopping servers...", LogLevel::info);
    // The port the FTP server was started on, whatever the configuration says now; with nothing
    // running, the one the next start will want.
    const std::int64_t ftpPort = running_ ? running_->ftpPort : config_.ftpPort;
    try {
        // Returns at once when no FTP server counts as running. The cleanup after it still runs
        // and reclaims the port, so a first start also finds it freed.
        co_await ftp_.stop();
        co_await ftp_.cleanup(ftpPort);
        // Ended before the next two calls take away the server and the settings that its callbacks
        // read.
        endFollowingNetwork();
        closeHttpServer();
        clearSharingFields();
        changed();
        addLog("Servers stopped successfully", LogLevel::success);
    } catch (const std::exception& failure) {
        // Logged and not passed on, so a start that awaits this sequence continues.
        addLog(std::string("Error stopping servers: ") + failure.what(), LogLevel::error);
    }
    co_return;
}

}  // namespace tessaline
