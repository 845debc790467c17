#include "base/default_route.hpp"

#include <fstream>
#include <iterator>

namespace tessaline {

std::optional<std::string> defaultRouteInterface() {
    // A /proc file has no size until read: read it as a stream.
    std::ifstream file("/proc/net/route");
    if (!file) return std::nullopt;
    const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return defaultRouteInterfaceFromTable(table);
}

}  // namespace tessaline
