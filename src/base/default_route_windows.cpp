#include "base/default_route.hpp"

#include <limits>
#include <vector>

#include <winsock2.h>
#include <iphlpapi.h>

namespace tessaline {

std::optional<std::string> defaultRouteInterface() {
    ULONG tableSize = 0;
    std::vector<unsigned char> tableBuffer;
    DWORD status = ::GetIpForwardTable(nullptr, &tableSize, TRUE);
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
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        rc = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR) return std::nullopt;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next)
        if (adapter->IfIndex == *bestIndex) return std::string(adapter->AdapterName);
    return std::nullopt;
}

}  // namespace tessaline
