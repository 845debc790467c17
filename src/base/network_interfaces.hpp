#pragma once

#include <string>
#include <vector>

#include "base/interface_kind.hpp"

namespace tessaline {

struct InterfaceAddress {
    std::string interfaceName;  // as the routing table names it (Windows: the adapter's name)
    std::string address;        // textual form
    bool ipv4 = false;
    InterfaceKind kind = InterfaceKind::other;
    std::string friendlyName;  // as the user knows it: "Wi-Fi", "Ethernet 2"; on Linux the name
};

// The machine's interface addresses in the order the OS lists interfaces and their addresses,
// loopback and link-local addresses left out, each with what its interface is. Throws
// std::system_error when the OS cannot list them.
std::vector<InterfaceAddress> listInterfaceAddresses();

}  // namespace tessaline
