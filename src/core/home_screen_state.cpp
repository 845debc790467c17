#include "core/home_screen_state.hpp"

#include <chrono>

#include "base/file_access.hpp"
#include "core/app_loop_pause.hpp"
#include "core/context_menu_change.hpp"
#include "core/device_ip.hpp"
#include "http/user_agent_summary.hpp"
#include "core/links.hpp"

namespace tessaline {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr auto pauseBeforeStart = 500ms;
constexpr auto workerPause = 100ms;

// A failure of the start sequence, with the text the log shows after "Server start failed: ".
struct StartFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

HomeScreenState::HomeScreenState(asio::io_context& appLoop, SharingConfig initialConfig,
                                 std::unique_ptr<os::PortReclaimer> portReclaimer)
    : config(std::move(initialConfig)),
      appLoop_(appLoop),
      portReclaimer_(std::move(portReclaimer)),
      ftp_(appLoop, *portReclaimer_, logins_,
           {[this](std::string message, LogLevel level) { addLog(std::move(message), level); },
            [this](const std::string& text) { notify(text, NotificationKind::error); },
            [this](const std::string& address) { noteClient(address, std::nullopt); }}),
      sequences_(appLoop.get_executor()),
      addressRecheck_(appLoop),
      connectionHintTimer_(appLoop),
      firewallGate_(makeReportGate(appLoop)),
      firewallTimeout_(appLoop),
      settingsRecheck_(appLoop) {}

HomeScreenState::~HomeScreenState() {
    closeReportGate(*firewallGate_);
    endFollowingNetwork();
    ftp_.terminate();
    closeHttpServer();
}

void HomeScreenState::changed() {
    if (observer_) observer_->stateChanged();
}

void HomeScreenState::editConfig(const std::function<void(SharingConfig&)>& edit) {
    SharingConfig edited = config;
    edit(edited);
    if (running_) {
        // The window locks these fields while sharing; an edit that gets through anyway (one
        // queued before the start, say) must not make the shown and the served settings differ.
        setUploadsAllowed(edited.allowUploads);
    } else {
        config = std::move(edited);
    }
    changed();
}

void HomeScreenState::setUploadsAllowed(bool allowed) {
    if (config.allowUploads == allowed) return;
    config.allowUploads = allowed;
    addLog(allowed ? "Browser uploads enabled" : "Browser uploads disabled", LogLevel::info);
    changed();
}

void HomeScreenState::notify(const std::string& text, NotificationKind kind) {
    if (observer_) observer_->notify(text, kind);
}

void HomeScreenState::addLog(std::string message, LogLevel level) {
    const LogEntry& entry = log_.append(std::move(message), level);
    if (observer_) observer_->logAppended(entry);
}

void HomeScreenState::clearLog() {
    log_.clear();
    if (observer_) observer_->logCleared();
    changed();
}

void HomeScreenState::logRequest(std::string message) { addLog(std::move(message), LogLevel::info); }

void HomeScreenState::reportError(std::string message) { addLog(std::move(message), LogLevel::error); }

void HomeScreenState::reportRepeatedError(std::string cause, std::string message) {
    if (repeatedFailures_.firstOf(cause)) addLog(std::move(message), LogLevel::error);
}

void HomeScreenState::reportInfo(std::string message) { addLog(std::move(message), LogLevel::info); }

void HomeScreenState::noteClient(std::string_view peer, std::optional<std::string_view> userAgent) {
    if (!isRunning) return;
    // One text per device, whichever way the listener wrote its address.
    boost::system::error_code invalid;
    auto parsed = asio::ip::make_address(peer, invalid);
    if (invalid) return;
    if (parsed.is_v6() && parsed.to_v6().is_v4_mapped())
        parsed = asio::ip::make_address_v4(asio::ip::v4_mapped, parsed.to_v6());
    const std::string address = parsed.to_string();
    if (isOwnAddress(parsed) || !devices_.arrived(address)) return;
    addLog("Device connected: " + address + " (" +
               (userAgent ? http::summarizeUserAgent(*userAgent) : std::string("FTP client")) + ")",
           LogLevel::info);
    showConnectionHint = false;
    changed();
}

bool HomeScreenState::isOwnAddress(const asio::ip::address& address) const {
    if (address.is_loopback()) return true;
    const std::string plain = address.to_string();
    if (linkInterface && linkInterface->address == plain) return true;
    for (const auto& other : otherAddresses)
        if (other.address == plain) return true;
    return false;
}

http::SharingSnapshot HomeScreenState::sharing() {
    // The server only runs between a start and its stop, so `running_` is there; the fallback
    // keeps a request that outlives the stop inside the configured folder all the same.
    const SharingConfig& served = running_ ? *running_ : config;
    return {served.sharedDirectory.value_or(std::string()),
            {served.allowAnonymous, served.username, served.password},
            config.allowUploads,
            acceptedHosts_.current(config.allowedHosts)};
}

void HomeScreenState::startServers(std::function<void()> done) {
    sequences_.enqueue([this] { return runStart(); }, std::move(done));
}

void HomeScreenState::stopServers(std::function<void()> done) {
    sequences_.enqueue([this] { return runStop(); }, std::move(done));
}

void HomeScreenState::addContextMenuEntry() {
    const auto menu = os::ContextMenu::create();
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
    isRunning = false;
    running_.reset();
    httpLink.clear();
    ftpLink.clear();
    linkInterface.reset();
    otherAddresses.clear();
    httpNameLink.clear();
    showConnectionHint = false;
    firewall = {};
    firewallBusy = false;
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
        if (const auto refusal = sharedDirectoryRefusal(*path)) {
            refuseStart(*refusal);
            co_return;
        }
        if (config.sharedDirectory != path) {
            config.sharedDirectory = std::move(path);
            changed();
        }
    }
    if (!config.sharedDirectory) {
        addLog("No directory selected", LogLevel::error);
        notify("No directory selected", NotificationKind::error);
        co_return;
    }
    // Later handoffs may change the shared directory while this start waits; it shares this one.
    const std::string directory = *config.sharedDirectory;
    // Refused before anything is stopped or bound: what runs now keeps running.
    if (const auto refusal = startRefusal(directory)) {
        refuseStart(*refusal);
        co_return;
    }
    // What this start runs with is what was just checked: an edit made in the window while the
    // servers stop and restart belongs to the next start.
    SharingConfig wanted = config;
    wanted.sharedDirectory = directory;
    const std::int64_t ftpPort = wanted.ftpPort;
    bool failed = false;
    try {
        co_await runStop();
        co_await pause(pauseBeforeStart);

        // The command line's choice must be there; a pick made in the window is kept when it can be.
        const bool wantedOnCommandLine = wanted.linkAddress || wanted.linkInterface;
        LinkAddressChoice addresses = wantedOnCommandLine ? getLinkAddresses(wanted.linkAddress, wanted.linkInterface)
                                                          : followLinkAddress(pickedInterface_, std::nullopt);
        if (!addresses.chosen) {
            const std::string why = addresses.error.empty() ? "Could not determine local IP address" : addresses.error;
            addLog(why, LogLevel::error);
            throw StartFailure(why);
        }
        // An address or interface named on the command line is followed like a pick in the window.
        if (wantedOnCommandLine) pickedInterface_ = addresses.chosen->interfaceName;
        const std::string address = addresses.chosen->address;
        linkInterface = std::move(addresses.chosen);
        otherAddresses = std::move(addresses.others);
        devices_.clear();
        repeatedFailures_.clear();
        isRunning = true;
        running_ = std::move(wanted);
        setLinks(address);
        changed();
        addLog("Starting servers...", LogLevel::info);

        boost::system::error_code bindError;
        httpServer_ = http::HttpServer::bind(appLoop_, running_->httpPort, *this, bindError, {}, logins_);
        if (!httpServer_) throw StartFailure(bindError.message());
        // A port of 0 asked for any free one: the links and the firewall check need the real one.
        running_->httpPort = httpServer_->port();
        setLinks(address);
        changed();
        addLog("HTTP Server started on " + address + ":" + std::to_string(running_->httpPort), LogLevel::success);
        // Turned on from the command line, or before this start: said once per start.
        if (config.allowUploads) addLog("Browser uploads enabled", LogLevel::info);
        httpServer_->serve();

        co_await ftp_.setup(ftpPort);
        co_await pause(workerPause);
        ftp_.start(*running_, directory);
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
        co_await ftp_.cleanup(ftpPort);
        closeHttpServer();
    }
}

std::optional<std::string> HomeScreenState::startRefusal(const std::string& directory) const {
    if (!isFixedPort(config.ftpPort))
        return "FTP port " + std::to_string(config.ftpPort) + " is out of range (1 to " + std::to_string(highestPort) + ")";
    return sharedDirectoryRefusal(directory);
}

std::optional<std::string> sharedDirectoryRefusal(const std::string& directory) {
    std::error_code error;
    const FileStatus status = statFollowingLinks(directory, error);
    if (error) return "Shared directory cannot be read: " + directory + " (" + error.message() + ")";
    if (status.kind == FileKind::missing) return "Shared directory not found: " + directory;
    if (status.kind != FileKind::directory) return "Shared directory is not a folder: " + directory;
    DirectoryReader probe(directory, error);
    if (error) return "Shared directory cannot be read: " + directory + " (" + error.message() + ")";
    return std::nullopt;
}

asio::awaitable<void> HomeScreenState::runStop() {
    addLog("Stopping servers...", LogLevel::info);
    // The port the FTP server was started on, whatever the configuration says now; with nothing
    // running, the one the next start will want.
    const std::int64_t ftpPort = running_ ? running_->ftpPort : config.ftpPort;
    try {
        co_await ftp_.stop();
        co_await ftp_.cleanup(ftpPort);
        endFollowingNetwork();
        closeHttpServer();
        clearSharingFields();
        changed();
        addLog("Servers stopped successfully", LogLevel::success);
    } catch (const std::exception& failure) {
        addLog(std::string("Error stopping servers: ") + failure.what(), LogLevel::error);
    }
    co_return;
}

}  // namespace tessaline
