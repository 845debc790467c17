#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/network_interfaces.hpp"

namespace tessaline {

// The address a phone on the same network most likely reaches, among the interface addresses
// (IPv4 only): Wi-Fi or Ethernet first, then interfaces of other kinds, then adapters of virtual
// machines and containers, then VPN tunnels, so a VPN holding the default route never wins over
// the LAN. Within each, the interface that holds the default route; then the first listed.
std::optional<InterfaceAddress> pickDeviceAddress(const std::vector<InterfaceAddress>& addresses,
                                                  const std::optional<std::string>& defaultRouteInterface = std::nullopt);

// The same address as dotted text.
std::optional<std::string> pickDeviceIp(const std::vector<InterfaceAddress>& addresses,
                                        const std::optional<std::string>& defaultRouteInterface = std::nullopt);

// The LAN address of this machine, looked up afresh; nothing when there is none or the lookup
// fails ("Error getting device IP: ..." on the console).
std::optional<std::string> getDeviceIp();

}  // namespace tessaline
