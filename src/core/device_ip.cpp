#include "core/device_ip.hpp"

#include <iostream>

#include "base/default_route.hpp"

namespace tessaline {

std::optional<std::string> pickDeviceIp(const std::vector<InterfaceAddress>& addresses,
                                        const std::optional<std::string>& defaultRouteInterface) {
    if (defaultRouteInterface) {
        for (const auto& address : addresses)
            if (address.ipv4 && address.interfaceName == *defaultRouteInterface) return address.address;
    }
    for (const auto& address : addresses)
        if (address.ipv4) return address.address;
    return std::nullopt;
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
