#include "core/home_screen_state.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "core/device_ip.hpp"
#include "core/links.hpp"

namespace tessaline {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr auto pauseBeforeStart = 500ms;

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A failure of the start sequence, with the text the log shows after "Server start failed: ".
struct StartFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

HomeScreenState::HomeScreenState(asio::io_context& appLoop, std::string defaultPassword)
    : password(std::move(defaultPassword)), appLoop_(appLoop), sequences_(appLoop.get_executor()) {}

HomeScreenState::~HomeScreenState() { closeHttpServer(); }

void HomeScreenState::changed() {
    if (observer_) observer_->stateChanged();
}

void HomeScreenState::addLog(std::string message, LogLevel level) {
    const LogEntry& entry = log_.append(std::move(message), level);
    if (observer_) observer_->logAppended(entry);
}

void HomeScreenState::clearLog() {
    log_.clear();
    changed();
}

void HomeScreenState::logRequest(std::string message) { addLog(std::move(message), LogLevel::info); }

http::SharingSnapshot HomeScreenState::sharing() {
    return {sharedDirectory.value_or(std::string()), {allowAnonymous, username, password}};
}

void HomeScreenState::startServers(std::function<void()> done) {
    sequences_.enqueue([this] { return runStart(); }, std::move(done));
}

void HomeScreenState::stopServers(std::function<void()> done) {
    sequences_.enqueue([this] { return runStop(); }, std::move(done));
}

void HomeScreenState::receivePath(std::string path) {
    sharedDirectory = std::move(path);
    changed();
    startServers();
}

void HomeScreenState::closeHttpServer() {
    if (httpServer) httpServer->close();
    httpServer.reset();
}

asio::awaitable<void> HomeScreenState::runStart() {
    if (!sharedDirectory) {
        addLog("No directory selected", LogLevel::error);
        if (observer_) observer_->notify("No directory selected");
        co_return;
    }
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

        std::error_code bindError;
        httpServer = http::HttpServer::bind(appLoop_, httpPort, *this, bindError);
        if (!httpServer) throw StartFailure(bindError.message());
        const unsigned short boundPort = httpServer->port();
        httpLink = buildHttpLink(*address, boundPort);
        changed();
        addLog("HTTP Server started on " + *address + ":" + std::to_string(boundPort), LogLevel::success);
        httpServer->serve();
        // The FTP worker is set up and sent "start" here, once it exists.
    } catch (const std::exception& failure) {
        isRunning = false;
        httpLink.clear();
        ftpLink.clear();
        changed();
        addLog(std::string("Server start failed: ") + failure.what(), LogLevel::error);
        closeHttpServer();
    }
}

asio::awaitable<void> HomeScreenState::runStop() {
    addLog("Stopping servers...", LogLevel::info);
    try {
        // The FTP worker gets "stop" and is torn down here, once it exists.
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

}  // namespace tessaline
