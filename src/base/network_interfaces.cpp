/*
 * Asks the OS for its interfaces and flattens them into one entry per usable address. Both
 * platform branches classify the interface and then pass each raw socket address to addAddress,
 * which parses it, filters it and appends it to the result. An interface whose addresses are all
 * filtered out therefore does not appear.
 */
#include "base/network_interfaces.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstring>
#include <map>
#include <system_error>

#ifdef _WIN32
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include "base/utf8.hpp"
#else
#include <cerrno>
#include <ifaddrs.h>
#include <netinet/in.h>
#endif

namespace tessaline {
namespace {

#ifdef _WIN32
// Works unit by unit because wchar_t holds UTF-16 on Windows. A null pointer gives an empty
// string.
std::string utf8Of(const wchar_t* text) {
    if (!text) return {};
    const std::wstring_view wide(text);
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}
#endif

bool isLoopbackOrLinkLocal(const boost::asio::ip::address& address) {
    if (address.is_loopback()) return true;
    if (address.is_v4()) return (address.to_v4().to_uint() >> 16) == 0xA9FE;  // 169.254/16
    return address.to_v6().is_link_local();
}

void addAddress(std::vector<InterfaceAddress>& out, const std::string& name, const sockaddr* address,
                InterfaceKind kind, const std::string& friendlyName) {
    namespace ip = boost::asio::ip;
    ip::address parsed;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ip::address_v4::bytes_type bytes;
        // The bytes are copied as they lie, since both sockaddr_in and bytes_type use network
        // order; no swap is needed.
        std::memcpy(bytes.data(), &v4->sin_addr, bytes.size());
        parsed = ip::address_v4(bytes);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &v6->sin6_addr, bytes.size());
        parsed = ip::address_v6(bytes);
    } else {
        // Other families are dropped quietly: getifaddrs also lists link-layer (AF_PACKET)
        // entries.
        return;
    }
    if (isLoopbackOrLinkLocal(parsed)) return;
    out.push_back({name, parsed.to_string(), parsed.is_v4(), kind, friendlyName});
}

}  // namespace

std::vector<InterfaceAddress> listInterfaceAddresses() {
    std::vector<InterfaceAddress> result;
#ifdef _WIN32
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small the call writes the needed size into `size`, and the next round
    // allocates that much. The list can grow between two calls, hence several tries; after the
    // fourth overflow the error is thrown below.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR) throw std::system_error(static_cast<int>(rc), std::system_category(), "GetAdaptersAddresses");
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        const std::string friendlyName = utf8Of(adapter->FriendlyName);
        const InterfaceKind kind =
            classifyWindowsAdapter({friendlyName, utf8Of(adapter->Description), adapter->IfType});
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next)
            addAddress(result, adapter->AdapterName, unicast->Address.lpSockaddr, kind, friendlyName);
    }
#else
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
    std::map<std::string, InterfaceKind> kinds;
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        // An interface without an address is listed with a null pointer here.
        if (!item->ifa_addr) continue;
        const std::string name = item->ifa_name;
        auto known = kinds.find(name);
        // getifaddrs gives one item per address, so an interface name can come up repeatedly; the
        // map has its shape read and classified once per listing.
        if (known == kinds.end()) known = kinds.emplace(name, classifyLinuxInterface(readLinuxInterfaceShape(name))).first;
        addAddress(result, name, item->ifa_addr, known->second, name);
    }
    ::freeifaddrs(list);
#endif
    return result;
}

}  // namespace tessaline
