#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaline {

struct InterfaceAddress {
    std::string interfaceName;
    std::string address;  // textual form
    bool ipv4 = false;
};

// The machine's interface addresses in the order the OS lists them, loopback and link-local
// addresses left out. Throws std::system_error when the OS cannot list them.
std::vector<InterfaceAddress> listInterfaceAddresses();

// The first IPv4 address that is not loopback, as dotted text.
std::optional<std::string> pickDeviceIp(const std::vector<InterfaceAddress>& addresses);

// The LAN address of this machine, looked up afresh; nothing when there is none or the lookup
// fails ("Error getting device IP: ..." on the console).
std::optional<std::string> getDeviceIp();

}  // namespace tessaline
