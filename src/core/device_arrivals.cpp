/*
 * Tells a device's first arrival from its repeats, within a fixed bound.
 */
#include "core/device_arrivals.hpp"

namespace tessaline {

bool DeviceArrivals::arrived(std::string_view address) {
    if (seen_.size() >= limit) return false;
    return seen_.emplace(address).second;
}

}  // namespace tessaline
