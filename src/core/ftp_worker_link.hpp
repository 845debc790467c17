#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/login_gate.hpp"
#include "core/activity_log.hpp"
#include "core/sharing_config.hpp"
#include "ftp/ftp_worker.hpp"
#include "os/port_reclaimer.hpp"

namespace tessaline {

// The "start" command that hands the configuration to the FTP worker, sharing `directory`.
ftp::FtpMessage ftpStartMessage(const SharingConfig& config, const std::string& directory);

// The app loop's end of the FTP worker: makes the worker and learns its command port, sends it
// "start" and "stop", turns its event texts into activity-log entries, and tears it all down.
// Lives on the app loop, like the sharing state that owns it.
class FtpWorkerLink {
public:
    struct Listener {
        std::function<void(std::string message, LogLevel level)> log;
        // A problem the user should see at once, not only in the log.
        std::function<void(const std::string& text)> alert;
        // The address of a client that opened an FTP connection.
        std::function<void(const std::string& address)> client;
    };

    // The FTP servers it starts pace their logins with `logins`.
    FtpWorkerLink(boost::asio::io_context& appLoop, os::PortReclaimer& portReclaimer,
                  std::shared_ptr<LoginGate> logins, Listener listener);
    ~FtpWorkerLink();
    FtpWorkerLink(const FtpWorkerLink&) = delete;
    FtpWorkerLink& operator=(const FtpWorkerLink&) = delete;

    // Tears down the previous worker (as `cleanup` does) and makes a new one; completes once its
    // command port is known. On failure logs "Setup error: ..." and throws.
    boost::asio::awaitable<void> setup(std::int64_t ftpPort);
    // Ends the worker and its ports and reclaims `ftpPort` when it is a valid port. Never fails.
    boost::asio::awaitable<void> cleanup(std::int64_t ftpPort);
    // Sends "start" when the command port is known. From here the FTP server counts as running
    // (also when nothing could be sent) until the next cleanup.
    void start(const SharingConfig& config, const std::string& directory);
    // Sends "stop" and gives the worker a moment, only when a start counts as running.
    boost::asio::awaitable<void> stop();
    // Ends the worker at once, without waiting or reclaiming its port.
    void terminate();

    bool isRunning() const { return isFtpRunning_; }
    // One "EVENT:TYPE:message" text of the worker, as the activity log shows it.
    void handleEvent(const std::string& text);

private:
    void receive(ftp::WorkerMessage message);

    boost::asio::io_context& appLoop_;
    os::PortReclaimer& portReclaimer_;
    std::shared_ptr<LoginGate> logins_;
    Listener listener_;
    std::unique_ptr<ftp::FtpWorker> worker_;
    std::optional<ftp::CommandPort> commandPort_;
    std::shared_ptr<ftp::EventPort> eventPort_;
    bool isFtpRunning_ = false;
    bool serverStarted_ = false;  // the worker has reported its server started
};

}  // namespace tessaline
