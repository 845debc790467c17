#include "base/default_route.hpp"

#include <charconv>
#include <limits>
#include <sstream>

namespace tessaline {

std::optional<std::string> defaultRouteInterfaceFromTable(std::string_view procNetRoute) {
    std::istringstream lines{std::string(procNetRoute)};
    std::string line;
    std::getline(lines, line);  // header
    std::optional<std::string> best;
    unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // Lines with fewer than eight fields, blank ones included, are skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        unsigned long flagBits = 0;
        unsigned long metricValue = 0;
        // Flags are hexadecimal: "0003" has the routeUp bit set. Text that does not parse leaves
        // 0, so that route counts as down.
        std::from_chars(flags.data(), flags.data() + flags.size(), flagBits, 16);
        std::from_chars(metric.data(), metric.data() + metric.size(), metricValue, 10);
        constexpr unsigned long routeUp = 0x1;
        if (destination != "00000000" || mask != "00000000" || !(flagBits & routeUp)) continue;
        // With eth0 at metric 600 and then wlan0 at 100, wlan0 replaces eth0; on equal metrics the
        // earlier line stays. Testing `best` first lets a route with the highest possible metric
        // be chosen too.
        if (!best || metricValue < bestMetric) {
            best = name;
            bestMetric = metricValue;
        }
    }
    return best;
}

}  // namespace tessaline
