#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/activity_log.hpp"
#include "core/sequence_queue.hpp"
#include "ftp/ftp_worker.hpp"
#include "http/http_server.hpp"
#include "winshell/port_reclaimer.hpp"

namespace tessaline {

// Whoever shows the sharing state (the window, the terminal) is told of every change through
// this interface, on the app loop's thread.
// Why a folder cannot be shared (missing, not a folder, unreadable), or nothing when it can.
std::optional<std::string> sharedDirectoryRefusal(const std::string& directory);

// What a notification is about; the window picks its colour from this.
enum class NotificationKind { success, removal, error };

class HomeScreenObserver {
public:
    virtual ~HomeScreenObserver() = default;
    virtual void stateChanged() {}
    // The entry lives only for the call: copy what is needed.
    virtual void logAppended(const LogEntry&) {}
    virtual void logCleared() {}
    // A message for the notification bar at the bottom of the window.
    virtual void notify(const std::string&, NotificationKind) {}
};

// The sharing state: configuration, server handles, links and the activity log. Lives on the app
// loop; nothing else touches it.
class HomeScreenState : public http::RequestContext {
public:
    static constexpr unsigned short defaultHttpPort = 8080;
    static constexpr unsigned short defaultFtpPort = 2121;

    HomeScreenState(boost::asio::io_context& appLoop, std::string defaultPassword,
                    std::unique_ptr<winshell::PortReclaimer> portReclaimer = winshell::PortReclaimer::create());
    ~HomeScreenState() override;

    void setObserver(HomeScreenObserver* observer) { observer_ = observer; }
    boost::asio::io_context& appLoop() { return appLoop_; }

    // --- the sharing state's fields ---
    bool isRunning = false;
    std::string ftpLink;
    std::string httpLink;
    std::unique_ptr<http::HttpServer> httpServer;
    // As typed in the window: no range check until a start uses it.
    std::int64_t ftpPort = defaultFtpPort;
    std::string username = "user";
    std::string password;
    std::optional<std::string> sharedDirectory;
    bool allowAnonymous = false;
    std::unique_ptr<ftp::FtpWorker> ftpWorker;
    std::optional<ftp::CommandPort> ftpCommandPort;
    bool isFtpRunning = false;
    std::shared_ptr<ftp::EventPort> ftpEventPort;
    // The HTTP port to bind; fixed in the window, chosen by the headless program's option.
    unsigned short httpPort = defaultHttpPort;

    const ActivityLog& log() const { return log_; }

    // Edits of the configuration from the window; each is shown again at once. They take effect
    // at the next start.
    void setFtpPort(std::int64_t port);
    void setUsername(std::string name);
    void setPassword(std::string secret);
    void setAllowAnonymous(bool allow);

    // The one way to write to the activity log.
    void addLog(std::string message, LogLevel level);
    void clearLog();

    // Start and stop both servers. Neither waits: requests queue up and run one after another,
    // in the order they were made. `done` runs when the requested sequence has ended.
    void startServers(std::function<void()> done = {});
    void stopServers(std::function<void()> done = {});

    // The folder menu entry, added or removed for the current user; the outcome is notified.
    void addContextMenuEntry();
    void removeContextMenuEntry();

    // A folder handed over from the command line or another instance: share it and restart.
    void receivePath(std::string path);

    // The FTP worker: set up (completes once its command port is known; throws on failure),
    // torn down (never fails), and its event texts turned into log entries.
    boost::asio::awaitable<void> setupFtpWorker();
    boost::asio::awaitable<void> cleanupFtpResources();
    void handleFtpEvent(const std::string& text);

    // http::RequestContext
    void logRequest(std::string message) override;
    http::SharingSnapshot sharing() override;
    void reportError(std::string message) override;

private:
    // `path`, when given, becomes the shared directory as the start begins: a folder handed over
    // while other starts wait in line is shared in its turn.
    boost::asio::awaitable<void> runStart(std::optional<std::string> path = std::nullopt);
    boost::asio::awaitable<void> runStop();
    void closeHttpServer();
    void changed();
    void notify(const std::string& text, NotificationKind kind);
    // Why the folder and the configured port cannot be shared, or nothing when they can.
    std::optional<std::string> startRefusal(const std::string& directory) const;
    void refuseStart(const std::string& reason);

    void receiveWorkerMessage(ftp::WorkerMessage message);

    boost::asio::io_context& appLoop_;
    std::unique_ptr<winshell::PortReclaimer> portReclaimer_;
    HomeScreenObserver* observer_ = nullptr;
    ActivityLog log_;
    bool ftpServerStarted_ = false;  // the worker has reported its server started
    SequenceQueue sequences_;
};

}  // namespace tessaline
