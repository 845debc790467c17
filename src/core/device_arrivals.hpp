#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tessaline {

// The addresses of the devices that reached the servers in this run, each told once. Bounded:
// past `limit` addresses no new one is told or counted, so a flood of sources costs nothing.
class DeviceArrivals {
public:
    static constexpr std::size_t limit = 4096;

    // True the first time an address comes, false for one already here (or past the limit).
    bool arrived(std::string_view address);
    std::size_t count() const { return seen_.size(); }
    void clear() { seen_.clear(); }

private:
    std::unordered_set<std::string> seen_;
};

}  // namespace tessaline
