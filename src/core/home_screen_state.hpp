#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/network_changes.hpp"
#include "base/network_interfaces.hpp"
#include "base/time_format.hpp"
#include "core/accepted_hosts.hpp"
#include "core/activity_log.hpp"
#include "core/device_arrivals.hpp"
#include "core/sequence_queue.hpp"
#include "core/ftp_worker_link.hpp"
#include "core/notification_kind.hpp"
#include "core/repeated_failures.hpp"
#include "core/sharing_config.hpp"
#include "http/server/http_server.hpp"
#include "core/device_ip.hpp"
#include "core/firewall_verdict.hpp"
#include "winshell/port_reclaimer.hpp"
#include "winshell/firewall_facts.hpp"
#include "winshell/service_announcer.hpp"

namespace tessaline {

// Why a folder cannot be shared (missing, not a folder, unreadable), or nothing when it can.
std::optional<std::string> sharedDirectoryRefusal(const std::string& directory);

// A text a page sent to the PC.
struct ReceivedText {
    std::uint64_t id = 0;  // grows with every text received
    std::string text;
    std::string address;  // of the device that sent it
    SystemTime received{};
};

// Whoever shows the sharing state (the window, the terminal) is told of every change through
// this interface, on the app loop's thread.
class HomeScreenObserver {
public:
    virtual ~HomeScreenObserver() = default;
    virtual void stateChanged() {}
    // The entry lives only for the call: copy what is needed.
    virtual void logAppended(const LogEntry&) {}
    virtual void logCleared() {}
    // A message for the notification bar at the bottom of the window.
    virtual void notify(const std::string&, NotificationKind) {}
    // A text a page sent to the PC (the newest of receivedTexts()).
    virtual void textReceived(const ReceivedText&) {}
};

// The sharing state: configuration, servers, links and the activity log. Lives on the app
// loop; nothing else touches it.
class HomeScreenState : public http::RequestContext {
public:
    HomeScreenState(boost::asio::io_context& appLoop, SharingConfig config,
                    std::unique_ptr<winshell::PortReclaimer> portReclaimer = winshell::PortReclaimer::create());
    ~HomeScreenState() override;

    void setObserver(HomeScreenObserver* observer) { observer_ = observer; }
    boost::asio::io_context& appLoop() { return appLoop_; }

    // --- the sharing state's fields ---
    bool isRunning = false;
    std::string ftpLink;
    std::string httpLink;
    // The interface whose address the links use, and the other addresses this PC is reachable at.
    // While sharing without any usable address, the links are empty and `linkInterface` is unset.
    std::optional<InterfaceAddress> linkInterface;
    std::vector<InterfaceAddress> otherAddresses;
    // "http://pc.local:8080" while the services are announced on the local network.
    std::string httpNameLink;
    // Set when no other device reached the servers within `connectionHintDelay` of a start; gone
    // at the first that does.
    bool showConnectionHint = false;
    std::chrono::milliseconds connectionHintDelay = std::chrono::minutes(2);
    // What the firewall check found while sharing: blocked or not, what to say and what helps.
    FirewallFinding firewall;
    // Whether a firewall check or the elevated "Allow on this network" is under way.
    bool firewallBusy = false;
    // What the window edits and the next start uses. Set freely before the app loop runs;
    // afterwards changed through `editConfig` and `setUploadsAllowed`.
    SharingConfig config;
    // What the servers were started with, from the start until the stop: the links, the HTTP
    // server's folder and login, the firewall check and the stop's port reclaim read it. Uploads
    // are the exception: they follow `config` from the very next request.
    const std::optional<SharingConfig>& running() const { return running_; }

    bool isHttpServerUp() const { return httpServer_ != nullptr; }

    const ActivityLog& log() const { return log_; }

    // An edit of the configuration from the window, shown again at once. While sharing, the
    // fields the servers were started with (folder, ports, login) are kept as they are: only
    // uploads change, as through `setUploadsAllowed`. Stopped, the edit is taken whole.
    void editConfig(const std::function<void(SharingConfig&)>& edit);
    // Turns browser uploads on or off for the very next request, and logs the change.
    void setUploadsAllowed(bool allowed);
    // Where the page's thumbnails are made; none leaves the page with icons.
    void setThumbnailSource(std::shared_ptr<http::ThumbnailSource> source) { thumbnails_ = std::move(source); }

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
    void useLinkAddress(const std::string& address);

    // Reads the firewall again (at every start and network change, and when asked).
    void checkFirewall();
    // Windows: runs the program's one elevated verb that lets it in on the current profile.
    void allowThroughFirewall();
    // Windows: opens the OS's page where the network can be made private.
    void openNetworkSettings();

    // A folder handed over from the command line or another instance: share it and restart.
    void receivePath(std::string path);

    // http::RequestContext
    void logRequest(std::string message) override;
    http::SharingSnapshot sharing() override;
    void reportError(std::string message) override;
    void reportRepeatedError(std::string cause, std::string message) override;
    void reportInfo(std::string message) override;
    // "Device connected: <address> (<what it is>)" the first time a device other than this PC
    // reaches a server in a run; FTP clients come without a User-Agent.
    void noteClient(std::string_view address, std::optional<std::string_view> userAgent) override;
    // How many devices other than this PC reached the servers since the start.
    std::size_t devicesConnected() const { return devices_.count(); }
    http::ThumbnailSource* thumbnails() override { return thumbnails_.get(); }

    // --- texts between the PC and the pages, kept in memory only ---
    static constexpr std::size_t receivedTextsKept = 50;
    // Shows a text on every open page and on pages opened later. Why it cannot be sent (empty, over
    // 64 KiB, not UTF-8), or nothing when it was.
    std::optional<std::string> sendTextToPages(std::string text);
    const std::optional<share::PostedText>& textSentToPages() const { return textBoard_->latest(); }
    // The last texts the pages sent, the newest first.
    const std::deque<ReceivedText>& receivedTexts() const { return receivedTexts_; }
    std::shared_ptr<share::TextBoard> texts() override { return textBoard_; }
    void receiveText(std::string_view address, std::string text) override;

private:
    bool isOwnAddress(const boost::asio::ip::address& address) const;
    DeviceArrivals devices_;
    RepeatedFailures repeatedFailures_;
    // `path`, when given, becomes the shared directory as the start begins: a folder handed over
    // while other starts wait in line is shared in its turn.
    boost::asio::awaitable<void> runStart(std::optional<std::string> path = std::nullopt);
    boost::asio::awaitable<void> runStop();
    void closeHttpServer();
    void changed();
    // What follows the network while sharing: the links' address, the announcement, the hint.
    void beginFollowingNetwork(unsigned short ftpPort);
    void endFollowingNetwork();
    void networkChanged();
    void recheckAddresses();
    void applyLinkAddresses(LinkAddressChoice choice);
    void setLinks(const std::string& address);
    void announced(const std::string& hostName, const std::string& instanceName);
    void notAnnounced(const std::string& reason);
    void clearSharingFields();
    void takeFirewallReading(std::uint64_t generation, const winshell::FirewallReading& reading);
    void recheckAfterSettings();
    void startFirewallReading(std::uint64_t generation);
    void notify(const std::string& text, NotificationKind kind);
    // Why the folder and the configured port cannot be shared, or nothing when they can.
    std::optional<std::string> startRefusal(const std::string& directory) const;
    void refuseStart(const std::string& reason);

    boost::asio::io_context& appLoop_;
    std::optional<SharingConfig> running_;
    std::unique_ptr<winshell::PortReclaimer> portReclaimer_;
    HomeScreenObserver* observer_ = nullptr;
    ActivityLog log_;
    // Before the server, so that it goes after it.
    std::shared_ptr<http::ThumbnailSource> thumbnails_;
    std::shared_ptr<share::TextBoard> textBoard_ = std::make_shared<share::TextBoard>();
    std::deque<ReceivedText> receivedTexts_;
    std::uint64_t textsReceived_ = 0;
    AcceptedHosts acceptedHosts_;
    // One gate for the logins of both servers, on either thread; before them, so that it goes after them.
    std::shared_ptr<LoginGate> logins_ = std::make_shared<LoginGate>();
    std::unique_ptr<http::HttpServer> httpServer_;
    FtpWorkerLink ftp_;
    SequenceQueue sequences_;
    // The interface the user or the command line chose for the links; the best one when unset.
    std::optional<std::string> pickedInterface_;
    std::unique_ptr<NetworkChangeWatcher> networkWatch_;
    boost::asio::steady_timer addressRecheck_;
    bool recheckArmed_ = false;
    std::unique_ptr<winshell::ServiceAnnouncer> announcer_;
    bool announcementTold_ = false;
    boost::asio::steady_timer connectionHintTimer_;
    // Firewall readings run on threads of their own and come back through the gate, which closes
    // when the state goes; a reading of an older generation (or one past its time) is dropped.
    struct ReportGate;
    static std::shared_ptr<ReportGate> makeReportGate(boost::asio::io_context& loop);
    static void closeReportGate(ReportGate& gate);
    std::shared_ptr<ReportGate> firewallGate_;
    std::uint64_t firewallGeneration_ = 0;
    boost::asio::steady_timer firewallTimeout_;
    std::vector<std::string> firewallTold_;
    bool elevating_ = false;
    bool firewallReading_ = false;
    bool firewallCheckWanted_ = false;
    boost::asio::steady_timer settingsRecheck_;
    int settingsRechecks_ = 0;
};

}  // namespace tessaline
