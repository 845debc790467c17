#pragma once

// What both systems' interface listings share: sockaddr comes from the OS headers that Asio's
// address types include.
#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

#include "base/network_interfaces.hpp"

namespace tessaline {

// Adds one address the OS listed, unless it is loopback, link-local or of another family.
void addInterfaceAddress(std::vector<InterfaceAddress>& out, const std::string& name, const sockaddr* address,
                         InterfaceKind kind, const std::string& friendlyName);

}  // namespace tessaline
