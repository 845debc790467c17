/*
 * Runs the FTP worker from the app loop and talks to it by messages. A setup clears away the
 * worker before it, makes a new one and waits until that worker has sent its command port through
 * the event port. Only then can start and stop reach it, as both send through that port. Texts
 * coming back are split into a type and a message and passed to the listener as log lines, alerts
 * or client addresses.
 */
#include "core/ftp_worker_link.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <iostream>

#include "core/app_loop_pause.hpp"

namespace tessaline {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {
constexpr auto workerPause = 100ms;
}

ftp::FtpMessage ftpStartMessage(const SharingConfig& config, const std::string& directory) {
    return {"start",
            {{"port", std::int64_t{config.ftpPort}},
             {"username", config.username},
             {"password", config.password},
             {"directory", directory},
             {"anonymous", config.allowAnonymous}}};
}

FtpWorkerLink::FtpWorkerLink(asio::io_context& appLoop, winshell::PortReclaimer& portReclaimer,
                             std::shared_ptr<LoginGate> logins, Listener listener)
    : appLoop_(appLoop), portReclaimer_(portReclaimer), logins_(std::move(logins)), listener_(std::move(listener)) {}

FtpWorkerLink::~FtpWorkerLink() { terminate(); }

// Leaves the pointers set, so a later cleanup still finds the port and the worker and frees them.
void FtpWorkerLink::terminate() {
    if (eventPort_) eventPort_->close();
    if (worker_) worker_->terminate();
}

asio::awaitable<void> FtpWorkerLink::setup(std::int64_t ftpPort) {
    // Also empties commandPort_, so the wait below cannot be satisfied by the port of the previous
    // worker.
    co_await cleanup(ftpPort);
    serverStarted_ = false;
    try {
        // Used as a signal, not a clock: it never expires by itself, and cancelling it wakes the
        // waiting setup. The handler shares ownership because it outlives this coroutine.
        const auto commandPortKnown =
            std::make_shared<asio::steady_timer>(appLoop_, asio::steady_timer::time_point::max());
        eventPort_ = std::make_shared<ftp::EventPort>(
            appLoop_.get_executor(),
            [this, commandPortKnown](ftp::WorkerMessage message) {
                // Looked at before the message is moved away. The port is stored before the
                // cancel, so the woken loop finds it.
                const bool isPort = std::holds_alternative<ftp::CommandPort>(message);
                receive(std::move(message));
                if (isPort) commandPortKnown->cancel();
            },
            [this] { listener_.log("FTP worker event port closed", LogLevel::info); });
        // The loop tests commandPort_ itself, so a port that is already there needs no wait. With
        // as_tuple the cancelled wait returns its error code instead of throwing into the catch
        // below.
        worker_ = std::make_unique<ftp::FtpWorker>(eventPort_->sender(), logins_);
        while (!commandPort_) co_await commandPortKnown->async_wait(asio::as_tuple(asio::use_awaitable));
    } catch (const std::exception& failure) {
        listener_.log(std::string("Setup error: ") + failure.what(), LogLevel::error);
        throw;
    }
}

void FtpWorkerLink::start(const SharingConfig& config, const std::string& directory) {
    if (commandPort_) commandPort_->send(ftpStartMessage(config, directory));
    isFtpRunning_ = true;
}

asio::awaitable<void> FtpWorkerLink::stop() {
    if (!isFtpRunning_ || !commandPort_) co_return;
    commandPort_->send({"stop", {}});
    co_await pause(workerPause);
}

void FtpWorkerLink::receive(ftp::WorkerMessage message) {
    if (auto* port = std::get_if<ftp::CommandPort>(&message)) {
        commandPort_ = std::move(*port);
    } else if (const auto& text = std::get<std::string>(message); text.starts_with("EVENT:")) {
        handleEvent(text);
    }
}

void FtpWorkerLink::handleEvent(const std::string& text) {
    // "EVENT:ERROR:bind: in use" gives typeStart 6 and secondColon 11, so the type is "ERROR" and
    // the message "bind: in use", later colons included. "EVENT:STOP" has no second colon and
    // gives an empty message.
    const std::size_t typeStart = text.find(':') + 1;
    const std::size_t secondColon = text.find(':', typeStart);
    const std::string type = text.substr(typeStart, secondColon == std::string::npos ? std::string::npos
                                                                                     : secondColon - typeStart);
    const std::string message = secondColon == std::string::npos ? std::string() : text.substr(secondColon + 1);
    if (type == "START") {
        serverStarted_ = true;
        listener_.log(message.empty() ? "FTP Server started" : message, LogLevel::success);
    } else if (type == "STOP") {
        listener_.log(message.empty() ? "FTP Server stopped" : message, LogLevel::info);
    } else if (type == "CLIENT") {
        if (listener_.client) listener_.client(message);
    } else if (type == "INFO") {
        listener_.log(message, LogLevel::info);
    } else if (type == "ERROR") {
        listener_.log("FTP Server error: " + message, LogLevel::error);
        // A server that did not start is shown at once: the HTTP server keeps running, so the
        // window would otherwise look as if all were well. Later problems go to the log.
        if (!serverStarted_) listener_.alert("FTP Server error: " + message);
    }
}

asio::awaitable<void> FtpWorkerLink::cleanup(std::int64_t ftpPort) {
    // Cleared before the first wait, so a stop called meanwhile sends nothing.
    isFtpRunning_ = false;
    co_await pause(workerPause);
    try {
        if (eventPort_) {
            eventPort_->close();
            eventPort_.reset();
        }
        if (worker_) {
            worker_->terminate();
            worker_.reset();
        }
        commandPort_.reset();
        if (isFixedPort(ftpPort))
            co_await portReclaimer_.killProcessOnPort(static_cast<unsigned short>(ftpPort));
    } catch (const std::exception& failure) {
        // A failure ends here and skips the last pause; callers go on as after a good cleanup.
        std::cout << "Error in cleanupFtpResources: " << failure.what() << std::endl;
        co_return;
    }
    co_await pause(workerPause);
}

}  // namespace tessaline
