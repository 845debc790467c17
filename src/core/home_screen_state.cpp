#include "core/home_screen_state.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <iostream>

#include "base/file_access.hpp"
#include "core/context_menu_change.hpp"
#include "core/device_ip.hpp"
#include "core/links.hpp"

namespace tessaline {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr auto pauseBeforeStart = 500ms;
constexpr auto workerPause = 100ms;

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A failure of the start sequence, with the text the log shows after "Server start failed: ".
struct StartFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

HomeScreenState::HomeScreenState(asio::io_context& appLoop, std::string defaultPassword,
                                 std::unique_ptr<winshell::PortReclaimer> portReclaimer)
    : password(std::move(defaultPassword)),
      appLoop_(appLoop),
      portReclaimer_(std::move(portReclaimer)),
      sequences_(appLoop.get_executor()) {}

HomeScreenState::~HomeScreenState() {
    if (ftpEventPort) ftpEventPort->close();
    if (ftpWorker) ftpWorker->terminate();
    closeHttpServer();
}

void HomeScreenState::changed() {
    if (observer_) observer_->stateChanged();
}

void HomeScreenState::setFtpPort(std::int64_t port) {
    ftpPort = port;
    changed();
}

void HomeScreenState::setUsername(std::string name) {
    username = std::move(name);
    changed();
}

void HomeScreenState::setPassword(std::string secret) {
    password = std::move(secret);
    changed();
}

void HomeScreenState::setAllowAnonymous(bool allow) {
    allowAnonymous = allow;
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

http::SharingSnapshot HomeScreenState::sharing() {
    return {sharedDirectory.value_or(std::string()), {allowAnonymous, username, password}};
}

void HomeScreenState::startServers(std::function<void()> done) {
    sequences_.enqueue([this] { return runStart(); }, std::move(done));
}

void HomeScreenState::stopServers(std::function<void()> done) {
    sequences_.enqueue([this] { return runStop(); }, std::move(done));
}

void HomeScreenState::addContextMenuEntry() {
    const auto menu = winshell::ContextMenu::create();
    const ContextMenuOutcome outcome = tessaline::addContextMenuEntry(*menu, executablePath().value_or("tessaline"));
    notify(outcome.text, outcome.succeeded ? NotificationKind::success : NotificationKind::error);
}

void HomeScreenState::removeContextMenuEntry() {
    const auto menu = winshell::ContextMenu::create();
    const ContextMenuOutcome outcome = tessaline::removeContextMenuEntry(*menu);
    notify(outcome.text, outcome.succeeded ? NotificationKind::removal : NotificationKind::error);
}

void HomeScreenState::receivePath(std::string path) {
    // The folder becomes the shared one when its start begins and finds it usable; until then
    // (and when it is refused) the folder shared before stays.
    sequences_.enqueue([this, path = std::move(path)] { return runStart(path); });
}

void HomeScreenState::closeHttpServer() {
    if (httpServer) httpServer->close();
    httpServer.reset();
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
        if (sharedDirectory != path) {
            sharedDirectory = std::move(path);
            changed();
        }
    }
    if (!sharedDirectory) {
        addLog("No directory selected", LogLevel::error);
        notify("No directory selected", NotificationKind::error);
        co_return;
    }
    // Later handoffs may change the shared directory while this start waits; it shares this one.
    const std::string directory = *sharedDirectory;
    // Refused before anything is stopped or bound: what runs now keeps running.
    if (const auto refusal = startRefusal(directory)) {
        refuseStart(*refusal);
        co_return;
    }
    bool failed = false;
    try {
        co_await runStop();
        co_await pause(pauseBeforeStart);

        const auto address = getDeviceIp();
        if (!address) {
            addLog("Could not determine local IP address", LogLevel::error);
            throw StartFailure("Could not determine local IP address");
        }
        isRunning = true;
        httpLink = buildHttpLink(*address, httpPort);
        ftpLink = buildFtpLink(*address, ftpPort, allowAnonymous, username, password);
        changed();
        addLog("Starting servers...", LogLevel::info);

        boost::system::error_code bindError;
        httpServer = http::HttpServer::bind(appLoop_, httpPort, *this, bindError);
        if (!httpServer) throw StartFailure(bindError.message());
        const unsigned short boundPort = httpServer->port();
        httpLink = buildHttpLink(*address, boundPort);
        changed();
        addLog("HTTP Server started on " + *address + ":" + std::to_string(boundPort), LogLevel::success);
        httpServer->serve();

        co_await setupFtpWorker();
        co_await pause(workerPause);
        if (ftpCommandPort) {
            ftpCommandPort->send({"start",
                                  {{"port", std::int64_t{ftpPort}},
                                   {"username", username},
                                   {"password", password},
                                   {"directory", directory},
                                   {"anonymous", allowAnonymous}}});
        }
        isFtpRunning = true;
    } catch (const std::exception& failure) {
        isRunning = false;
        httpLink.clear();
        ftpLink.clear();
        changed();
        const std::string text = std::string("Server start failed: ") + failure.what();
        addLog(text, LogLevel::error);
        notify(text, NotificationKind::error);
        failed = true;
    }
    if (failed) {
        co_await cleanupFtpResources();
        closeHttpServer();
    }
}

std::optional<std::string> HomeScreenState::startRefusal(const std::string& directory) const {
    if (ftpPort < 1 || ftpPort > 65535)
        return "FTP port " + std::to_string(ftpPort) + " is out of range (1 to 65535)";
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
    try {
        if (isFtpRunning && ftpCommandPort) {
            ftpCommandPort->send({"stop", {}});
            co_await pause(workerPause);
        }
        co_await cleanupFtpResources();
        closeHttpServer();
        isRunning = false;
        httpLink.clear();
        ftpLink.clear();
        changed();
        addLog("Servers stopped successfully", LogLevel::success);
    } catch (const std::exception& failure) {
        addLog(std::string("Error stopping servers: ") + failure.what(), LogLevel::error);
    }
    co_return;
}

asio::awaitable<void> HomeScreenState::setupFtpWorker() {
    co_await cleanupFtpResources();
    ftpServerStarted_ = false;
    try {
        const auto commandPortKnown =
            std::make_shared<asio::steady_timer>(appLoop_, asio::steady_timer::time_point::max());
        ftpEventPort = std::make_shared<ftp::EventPort>(
            appLoop_.get_executor(),
            [this, commandPortKnown](ftp::WorkerMessage message) {
                const bool isPort = std::holds_alternative<ftp::CommandPort>(message);
                receiveWorkerMessage(std::move(message));
                if (isPort) commandPortKnown->cancel();
            },
            [this] { addLog("FTP worker event port closed", LogLevel::info); });
        ftpWorker = std::make_unique<ftp::FtpWorker>(ftpEventPort->sender());
        while (!ftpCommandPort) co_await commandPortKnown->async_wait(asio::as_tuple(asio::use_awaitable));
    } catch (const std::exception& failure) {
        addLog(std::string("Setup error: ") + failure.what(), LogLevel::error);
        throw;
    }
}

void HomeScreenState::receiveWorkerMessage(ftp::WorkerMessage message) {
    if (auto* port = std::get_if<ftp::CommandPort>(&message)) {
        ftpCommandPort = std::move(*port);
    } else if (const auto& text = std::get<std::string>(message); text.starts_with("EVENT:")) {
        handleFtpEvent(text);
    }
}

void HomeScreenState::handleFtpEvent(const std::string& text) {
    const std::size_t typeStart = text.find(':') + 1;
    const std::size_t secondColon = text.find(':', typeStart);
    const std::string type = text.substr(typeStart, secondColon == std::string::npos ? std::string::npos
                                                                                     : secondColon - typeStart);
    const std::string message = secondColon == std::string::npos ? std::string() : text.substr(secondColon + 1);
    if (type == "START") {
        ftpServerStarted_ = true;
        addLog(message.empty() ? "FTP Server started" : message, LogLevel::success);
    } else if (type == "STOP") {
        addLog(message.empty() ? "FTP Server stopped" : message, LogLevel::info);
    } else if (type == "INFO") {
        addLog(message, LogLevel::info);
    } else if (type == "ERROR") {
        addLog("FTP Server error: " + message, LogLevel::error);
        // A server that did not start is shown at once: the HTTP server keeps running, so the
        // window would otherwise look as if all were well. Later problems go to the log.
        if (!ftpServerStarted_) notify("FTP Server error: " + message, NotificationKind::error);
    }
}

asio::awaitable<void> HomeScreenState::cleanupFtpResources() {
    isFtpRunning = false;
    co_await pause(workerPause);
    try {
        if (ftpEventPort) {
            ftpEventPort->close();
            ftpEventPort.reset();
        }
        if (ftpWorker) {
            ftpWorker->terminate();
            ftpWorker.reset();
        }
        ftpCommandPort.reset();
        if (ftpPort > 0 && ftpPort <= 65535) co_await portReclaimer_->killProcessOnPort(static_cast<unsigned short>(ftpPort));
    } catch (const std::exception& failure) {
        std::cout << "Error in cleanupFtpResources: " << failure.what() << std::endl;
        co_return;
    }
    co_await pause(workerPause);
}

}  // namespace tessaline
