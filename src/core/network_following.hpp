#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/network_changes.hpp"
#include "base/network_interfaces.hpp"
#include "core/accepted_hosts.hpp"
#include "core/activity_log.hpp"
#include "core/device_ip.hpp"
#include "core/sharing_config.hpp"
#include "os/service_announcer.hpp"

namespace tessaline {

// What follows the network while sharing: the address the links use (picked in the window or on
// the command line, else the best one) and the links themselves, this PC's other addresses, and
// the announcement of both services on the local network. Lives on the app loop.
class NetworkFollowing {
public:
    struct Listener {
        // The HTTP server's port while it listens.
        std::function<std::optional<unsigned short>()> httpPort;
        std::function<void(std::string message, LogLevel level)> log;
        std::function<void()> changed;
        // The links moved to another address, or another network: the firewall may differ there.
        std::function<void()> moved;
        // The user picked the links' address: from now on, also at the next start, the pick holds
        // rather than the command line's choice.
        std::function<void()> picked;
    };

    // The links are made from `running`, the configuration the servers were started with.
    NetworkFollowing(boost::asio::io_context& appLoop, const std::optional<SharingConfig>& running,
                     AcceptedHosts& acceptedHosts, Listener listener);
    ~NetworkFollowing();
    NetworkFollowing(const NetworkFollowing&) = delete;
    NetworkFollowing& operator=(const NetworkFollowing&) = delete;

    // At a start, before the servers listen: the links' address, as `wanted` names it (the command
    // line's choice) or else as picked before or the best one. Why there is none, or nothing.
    std::optional<std::string> chooseAddresses(const SharingConfig& wanted);
    // Makes the links anew from the running configuration (a port of 0 became the real one).
    void showLinks();
    // The servers listen on `ftpPort` and the HTTP server's port: follow the network, announce.
    void begin(unsigned short ftpPort);
    // Withdrawn from the network, changes no longer followed.
    void end();
    // No links, no addresses: not sharing.
    void clear();

    // The links use `address`, one of this PC's usable addresses, from now on, and follow its
    // interface when the network changes. Ignored when not sharing or not usable.
    void useLinkAddress(const std::string& address);
    // The loopback, the links' address or one of the others.
    bool isOwnAddress(const boost::asio::ip::address& address) const;

    const std::string& httpLink() const { return httpLink_; }
    const std::string& ftpLink() const { return ftpLink_; }
    // "http://pc.local:8080" while the services are announced on the local network.
    const std::string& httpNameLink() const { return httpNameLink_; }
    // The interface whose address the links use, and the other addresses this PC is reachable at.
    // While sharing without any usable address, the links are empty and `linkInterface` is unset.
    const std::optional<InterfaceAddress>& linkInterface() const { return linkInterface_; }
    const std::vector<InterfaceAddress>& otherAddresses() const { return otherAddresses_; }

private:
    bool listening() const { return running_ && listener_.httpPort(); }
    void networkChanged();
    void recheckAddresses();
    void applyLinkAddresses(LinkAddressChoice choice);
    void setLinks(const std::string& address);
    void announced(const std::string& hostName, const std::string& instanceName);
    void notAnnounced(const std::string& reason);

    boost::asio::io_context& appLoop_;
    const std::optional<SharingConfig>& running_;
    AcceptedHosts& acceptedHosts_;
    Listener listener_;
    std::string httpLink_;
    std::string ftpLink_;
    std::string httpNameLink_;
    std::optional<InterfaceAddress> linkInterface_;
    std::vector<InterfaceAddress> otherAddresses_;
    // The interface the user or the command line chose for the links; the best one when unset.
    std::optional<std::string> pickedInterface_;
    std::unique_ptr<NetworkChangeWatcher> networkWatch_;
    boost::asio::steady_timer addressRecheck_;
    bool recheckArmed_ = false;
    std::unique_ptr<os::ServiceAnnouncer> announcer_;
    bool announcementTold_ = false;
};

}  // namespace tessaline
