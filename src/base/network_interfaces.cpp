#include "base/network_interfaces_os.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstring>

namespace tessaline {
namespace {

bool isLoopbackOrLinkLocal(const boost::asio::ip::address& address) {
    if (address.is_loopback()) return true;
    if (address.is_v4()) return (address.to_v4().to_uint() >> 16) == 0xA9FE;  // 169.254/16
    return address.to_v6().is_link_local();
}

}  // namespace

void addInterfaceAddress(std::vector<InterfaceAddress>& out, const std::string& name, const sockaddr* address,
                         InterfaceKind kind, const std::string& friendlyName) {
    namespace ip = boost::asio::ip;
    ip::address parsed;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &v4->sin_addr, bytes.size());
        parsed = ip::address_v4(bytes);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &v6->sin6_addr, bytes.size());
        parsed = ip::address_v6(bytes);
    } else {
        return;
    }
    if (isLoopbackOrLinkLocal(parsed)) return;
    out.push_back({name, parsed.to_string(), parsed.is_v4(), kind, friendlyName});
}

}  // namespace tessaline
