#include "core/device_ip.hpp"

#include <iostream>

#include "base/default_route.hpp"

namespace tessaline {

namespace {

// Lower is better: Wi-Fi and Ethernet, then interfaces of unknown kind, then the adapters of
// virtual machines and containers, then VPN tunnels; within each, the one with the default route.
int rankOf(const InterfaceAddress& address, const std::optional<std::string>& defaultRouteInterface) {
    int tier = 3;
    switch (address.kind) {
        case InterfaceKind::wifi:
        case InterfaceKind::ethernet: tier = 0; break;
        case InterfaceKind::other: tier = 1; break;
        case InterfaceKind::virtualAdapter: tier = 2; break;
        case InterfaceKind::vpn: tier = 3; break;
    }
    const bool routed = defaultRouteInterface && address.interfaceName == *defaultRouteInterface;
    return tier * 2 + (routed ? 0 : 1);
}

}  // namespace

std::optional<InterfaceAddress> pickDeviceAddress(const std::vector<InterfaceAddress>& addresses,
                                                  const std::optional<std::string>& defaultRouteInterface) {
    const InterfaceAddress* best = nullptr;
    int bestRank = 0;
    // The first listed wins a tie.
    for (const auto& address : addresses) {
        if (!address.ipv4) continue;
        const int rank = rankOf(address, defaultRouteInterface);
        if (!best || rank < bestRank) {
            best = &address;
            bestRank = rank;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<std::string> pickDeviceIp(const std::vector<InterfaceAddress>& addresses,
                                        const std::optional<std::string>& defaultRouteInterface) {
    const auto picked = pickDeviceAddress(addresses, defaultRouteInterface);
    if (!picked) return std::nullopt;
    return picked->address;
}

std::optional<std::string> getDeviceIp() {
    try {
        return pickDeviceIp(listInterfaceAddresses(), defaultRouteInterface());
    } catch (const std::exception& error) {
        std::cout << "Error getting device IP: " << error.what() << std::endl;
        return std::nullopt;
    }
}

}  // namespace tessaline
