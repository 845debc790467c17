#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/accepted_hosts.hpp"
#include "core/activity_log.hpp"
#include "core/connected_devices.hpp"
#include "core/firewall_watch.hpp"
#include "core/ftp_worker_link.hpp"
#include "core/home_screen_snapshot.hpp"
#include "core/network_following.hpp"
#include "core/notification_kind.hpp"
#include "core/page_texts.hpp"
#include "core/sequence_queue.hpp"
#include "core/sharing_config.hpp"
#include "core/sharing_request_context.hpp"
#include "http/server/http_server.hpp"
#include "os/port_reclaimer.hpp"

namespace tessaline {

// Why a folder cannot be shared (missing, not a folder, unreadable), or nothing when it can.
std::optional<std::string> sharedDirectoryRefusal(const std::string& directory);

// Whoever shows the sharing state (the window, the terminal) is told of every change through
// this interface, on the app loop's thread.
class HomeScreenObserver {
public:
    virtual ~HomeScreenObserver() = default;
    // Read what is shown now through HomeScreenState::snapshot().
    virtual void stateChanged() {}
    // The entry lives only for the call: copy what is needed.
    virtual void logAppended(const LogEntry&) {}
    virtual void logCleared() {}
    // A message for the notification bar at the bottom of the window.
    virtual void notify(const std::string&, NotificationKind) {}
    // A text a page sent to the PC.
    virtual void textReceived(const ReceivedText&) {}
};

// The sharing state: the configuration, start and stop of both servers, and the activity log;
// it owns the parts that live while sharing (the HTTP server's request context, the network
// following with the links and the announcement, the devices that came, the firewall check, the
// texts) and tells the observer of every change. Lives on the app loop; nothing else touches it.
class HomeScreenState {
public:
    HomeScreenState(boost::asio::io_context& appLoop, SharingConfig config,
                    std::unique_ptr<os::PortReclaimer> portReclaimer = os::PortReclaimer::create());
    ~HomeScreenState();
    HomeScreenState(const HomeScreenState&) = delete;
    HomeScreenState& operator=(const HomeScreenState&) = delete;

    void setObserver(HomeScreenObserver* observer) { observer_ = observer; }
    boost::asio::io_context& appLoop() { return appLoop_; }

    // What is shown now: the links, the addresses, the firewall, the configuration (what the
    // window edits and the next start uses) and, while sharing, what the servers were started
    // with. From the start until the stop everything that serves reads that running copy: the
    // links, the HTTP server's folder and login, the firewall check and the stop's port reclaim.
    // Uploads and browser changes are the exceptions: they follow the configuration from the very
    // next request.
    HomeScreenSnapshot snapshot() const;
    const ActivityLog& log() const { return log_; }
    // What the HTTP server asks for every request.
    http::RequestContext& requestContext() { return requests_; }

    // An edit of the configuration from the window, shown again at once. While sharing, the
    // fields the servers were started with (folder, ports, login) are kept as they are: only the
    // followed settings change (`visitSettings`), uploads and changes as through
    // `setUploadsAllowed` and `setChangesAllowed`. Stopped,
    // the edit is taken whole.
    void editConfig(const std::function<void(SharingConfig&)>& edit);
    // Changes the configuration as `edit` says, whole, also while sharing (what the servers run
    // with stays as it was started), and tells no one: for arranging the state before it is shown,
    // and for tests that change it behind the window's back.
    void arrangeConfig(const std::function<void(SharingConfig&)>& edit) { edit(config_); }
    // Turns browser uploads on or off for the very next request, and logs the change.
    void setUploadsAllowed(bool allowed);
    // The same for renaming, moving and deleting from the browser.
    void setChangesAllowed(bool allowed);
    // Where the page's thumbnails are made; none leaves the page with icons.
    void setThumbnailSource(std::shared_ptr<http::ThumbnailSource> source) {
        requests_.setThumbnailSource(std::move(source));
    }
    // How long after a start without any other device the connection hint shows (two minutes).
    void setConnectionHintDelay(std::chrono::milliseconds delay) { devices_.setHintDelay(delay); }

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

    // The links use `address`, one of this PC's usable addresses, from now on, and follow its
    // interface when the network changes. Ignored when not sharing or not usable.
    void useLinkAddress(const std::string& address) { network_.useLinkAddress(address); }

    // Reads the firewall again (at every start and network change, and when asked).
    void checkFirewall() { firewall_.check(); }
    // Windows: runs the program's one elevated verb that lets it in on the current profile.
    void allowThroughFirewall() { firewall_.allowThrough(); }
    // Windows: opens the OS's page where the network can be made private.
    void openNetworkSettings() { firewall_.openNetworkSettings(); }

    // A folder handed over from the command line or another instance: share it and restart.
    void receivePath(std::string path);

    // --- texts between the PC and the pages, kept in memory only ---
    // Shows a text on every open page and on pages opened later. Why it cannot be sent (empty, over
    // 64 KiB, not UTF-8), or nothing when it was.
    std::optional<std::string> sendTextToPages(std::string text) { return texts_.sendToPages(std::move(text)); }
    const PageTexts& texts() const { return texts_; }

private:
    // `path`, when given, becomes the shared directory as the start begins: a folder handed over
    // while other starts wait in line is shared in its turn.
    boost::asio::awaitable<void> runStart(std::optional<std::string> path = std::nullopt);
    boost::asio::awaitable<void> runStop();
    void closeHttpServer();
    void changed();
    void notify(const std::string& text, NotificationKind kind);
    // How the parts write to the activity log: through `addLog`, which tells the observer.
    std::function<void(std::string message, LogLevel level)> logSink() {
        return [this](std::string message, LogLevel level) { addLog(std::move(message), level); };
    }
    // What follows the network while sharing: the links' address, the announcement, the firewall
    // check, the hint.
    void beginFollowingNetwork(unsigned short ftpPort);
    void endFollowingNetwork();
    void clearSharingFields();
    // What the firewall check reads, while there is something to check.
    std::optional<os::FirewallQuery> firewallSubject() const;
    // Why the folder and the configured port cannot be shared, or nothing when they can.
    std::optional<std::string> startRefusal(const std::string& directory) const;
    void refuseStart(const std::string& reason);

    boost::asio::io_context& appLoop_;
    // What the window edits and the next start uses. Changed through `editConfig`,
    // `setUploadsAllowed` and `setChangesAllowed`.
    SharingConfig config_;
    // What the servers were started with, from the start until the stop.
    std::optional<SharingConfig> running_;
    std::unique_ptr<os::PortReclaimer> portReclaimer_;
    HomeScreenObserver* observer_ = nullptr;
    ActivityLog log_;
    AcceptedHosts acceptedHosts_;
    NetworkFollowing network_;
    ConnectedDevices devices_;
    FirewallWatch firewall_;
    // Before the server, so that they go after it.
    PageTexts texts_;
    SharingRequestContext requests_;
    // One gate for the logins of both servers, on either thread; before them, so that it goes after them.
    std::shared_ptr<LoginGate> logins_ = std::make_shared<LoginGate>();
    std::unique_ptr<http::HttpServer> httpServer_;
    FtpWorkerLink ftp_;
    SequenceQueue sequences_;
};

}  // namespace tessaline
