#pragma once

#include <string>

namespace tessaline {

// The device an address belongs to, for bounds per device: an IPv4 address as it is (a mapped
// one as IPv4), an IPv6 one by its first 64 bits, which a device may fill as it likes.
std::string deviceOf(const std::string& address);

}  // namespace tessaline
