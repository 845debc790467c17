#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/network_interfaces.hpp"

namespace tessaline {

// The LAN address among the interface addresses: the first IPv4 address of the interface that
// holds the default route when it has one (so a virtual adapter listed first is passed over),
// else the first IPv4 address that is not loopback, as dotted text.
std::optional<std::string> pickDeviceIp(const std::vector<InterfaceAddress>& addresses,
                                        const std::optional<std::string>& defaultRouteInterface = std::nullopt);

// The LAN address of this machine, looked up afresh; nothing when there is none or the lookup
// fails ("Error getting device IP: ..." on the console).
std::optional<std::string> getDeviceIp();

}  // namespace tessaline
