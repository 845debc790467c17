/*
 * Finds the interface of the IPv4 default route by scanning the system's routing table for entries
 * whose destination and mask are both zero and keeping the lowest metric. On Linux the table is
 * text, handled by a parser that needs no system access and so works on any string. On Windows the
 * route yields only an interface index, so a second query over the adapters turns it into a name.
 */
#include "base/default_route.hpp"

#include <charconv>
#include <limits>
#include <sstream>

#ifdef _WIN32
#include <winsock2.h>
#include <iphlpapi.h>
#include <vector>
#else
#include <fstream>
#include <iterator>
#endif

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

std::optional<std::string> defaultRouteInterface() {
#ifdef _WIN32
    ULONG tableSize = 0;
    std::vector<unsigned char> tableBuffer;
    // Called without a buffer, this only reports the size needed.
    DWORD status = ::GetIpForwardTable(nullptr, &tableSize, TRUE);
    // The table can grow between two calls, so the size is taken anew on each try, four at most.
    for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        tableBuffer.resize(tableSize);
        status = ::GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(tableBuffer.data()), &tableSize, TRUE);
    }
    if (status != NO_ERROR) return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_IPFORWARDTABLE*>(tableBuffer.data());
    std::optional<DWORD> bestIndex;
    DWORD bestMetric = std::numeric_limits<DWORD>::max();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& row = table->table[i];
        // A zero destination with a zero mask matches every address, which makes it a default
        // route.
        if (row.dwForwardDest != 0 || row.dwForwardMask != 0) continue;
        if (!bestIndex || row.dwForwardMetric1 < bestMetric) {
            bestIndex = row.dwForwardIfIndex;
            bestMetric = row.dwForwardMetric1;
        }
    }
    if (!bestIndex) return std::nullopt;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    ULONG rc = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    // The failed call has written the size it needs into `size`; one retry is made with it.
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        rc = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR) return std::nullopt;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next)
        if (adapter->IfIndex == *bestIndex) return std::string(adapter->AdapterName);
    return std::nullopt;
#else
    // A /proc file has no size until read: read it as a stream.
    std::ifstream file("/proc/net/route");
    if (!file) return std::nullopt;
    const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return defaultRouteInterfaceFromTable(table);
#endif
}

}  // namespace tessaline
