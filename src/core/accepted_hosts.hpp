#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/network_interfaces.hpp"
#include "http/host_names.hpp"

namespace tessaline {

// The names a request's Host header may give this PC, kept for the HTTP server, which asks for
// every request: "localhost", the host name (as the OS has it and without its domain), the name
// announced on the local network (HOSTNAME.local, or the one the responder settled on), the
// names the user allowed, and this PC's addresses. The interface list is read again when it is a
// few seconds old, or at the next request after the network changed.
class AcceptedHosts {
public:
    using Clock = std::chrono::steady_clock;
    using AddressLister = std::function<std::vector<InterfaceAddress>()>;
    static constexpr auto addressesKeptFor = std::chrono::seconds(5);

    explicit AcceptedHosts(std::vector<std::string> hostNames = localHostNames(),
                           AddressLister listAddresses = listInterfaceAddresses);

    // The names for a request now, with `userNames` among them.
    std::shared_ptr<const http::HostNames> current(const std::vector<std::string>& userNames,
                                                   Clock::time_point now = Clock::now());
    void networkChanged() { addressesRead_.reset(); }
    // The name the services are announced under ("pc.local"); "" once they no longer are.
    void announcedAs(std::string hostName);

    // This PC's host name as the OS has it, and its first label when it has a domain; on Windows
    // also the name with its primary DNS suffix.
    static std::vector<std::string> localHostNames();

private:
    void rebuild();

    std::vector<std::string> hostNames_;
    AddressLister listAddresses_;
    std::vector<std::string> userNames_;
    std::string announced_;
    std::vector<boost::asio::ip::address> addresses_;
    std::optional<Clock::time_point> addressesRead_;
    std::shared_ptr<const http::HostNames> current_;
};

}  // namespace tessaline
