#pragma once

#include <string>
#include <vector>

namespace tessaline {

struct InterfaceAddress {
    std::string interfaceName;
    std::string address;  // textual form
    bool ipv4 = false;
};

// The machine's interface addresses in the order the OS lists interfaces and their addresses,
// loopback and link-local addresses left out. Throws std::system_error when the OS cannot list
// them.
std::vector<InterfaceAddress> listInterfaceAddresses();

}  // namespace tessaline
