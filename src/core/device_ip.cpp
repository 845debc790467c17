#include "core/device_ip.hpp"

#include <iostream>

namespace tessaline {

std::optional<std::string> pickDeviceIp(const std::vector<InterfaceAddress>& addresses) {
    for (const auto& address : addresses)
        if (address.ipv4) return address.address;
    return std::nullopt;
}

std::optional<std::string> getDeviceIp() {
    try {
        return pickDeviceIp(listInterfaceAddresses());
    } catch (const std::exception& error) {
        std::cout << "Error getting device IP: " << error.what() << std::endl;
        return std::nullopt;
    }
}

}  // namespace tessaline
