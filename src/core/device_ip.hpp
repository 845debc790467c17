#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/network_interfaces.hpp"

namespace tessaline {

// The address a phone on the same network most likely reaches, among the interface addresses
// (IPv4 only): Wi-Fi or Ethernet first (and a bridge or virtual switch that holds the default
// route, which carries the LAN), then interfaces of other kinds, then adapters of virtual machines
// and containers, then VPN tunnels, so a VPN holding the default route never wins over the LAN.
// Within each, the interface that holds the default route; then the first listed.
std::optional<InterfaceAddress> pickDeviceAddress(const std::vector<InterfaceAddress>& addresses,
                                                  const std::optional<std::string>& defaultRouteInterface = std::nullopt);

// The same address as dotted text.
std::optional<std::string> pickDeviceIp(const std::vector<InterfaceAddress>& addresses,
                                        const std::optional<std::string>& defaultRouteInterface = std::nullopt);

// How an interface is shown beside its address: Windows' own name ("Ethernet 2"), or the name and
// kind ("enp3s0, Ethernet"), on one line and cut when very long.
std::string interfaceLabel(const InterfaceAddress& address);

struct LinkAddressChoice {
    std::optional<InterfaceAddress> chosen;  // what the links use
    std::vector<InterfaceAddress> others;    // the other usable IPv4 addresses, best first
    std::string error;                       // when the wanted address or interface is not there
};

// The address for the links: the wanted address or interface (by its name or friendly name,
// case-blind) when one is given, else the one pickDeviceAddress prefers; and the others. A wanted
// one that is not there gives an error naming the usable ones.
LinkAddressChoice chooseLinkAddress(const std::vector<InterfaceAddress>& addresses,
                                    const std::optional<std::string>& defaultRouteInterface,
                                    const std::optional<std::string>& wantedAddress,
                                    const std::optional<std::string>& wantedInterface);

// The address for the links after this machine's addresses changed: the picked interface's (the
// address in use while it still has it, else its first) when one was picked and is there, else
// the best one; and the others.
LinkAddressChoice followLinkAddress(const std::vector<InterfaceAddress>& addresses,
                                    const std::optional<std::string>& defaultRouteInterface,
                                    const std::optional<std::string>& pickedInterface,
                                    const std::optional<std::string>& addressInUse);

// The same, of this machine's interfaces looked up afresh.
LinkAddressChoice getLinkAddresses(const std::optional<std::string>& wantedAddress,
                                   const std::optional<std::string>& wantedInterface);

LinkAddressChoice followLinkAddress(const std::optional<std::string>& pickedInterface,
                                    const std::optional<std::string>& addressInUse);

// The LAN address of this machine, looked up afresh; nothing when there is none or the lookup
// fails ("Error getting device IP: ..." on the console).
std::optional<std::string> getDeviceIp();

}  // namespace tessaline
