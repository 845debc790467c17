#include "base/network_interfaces_os.hpp"

#include <cerrno>
#include <map>
#include <system_error>

#include <ifaddrs.h>
#include <netinet/in.h>

namespace tessaline {

std::vector<InterfaceAddress> listInterfaceAddresses() {
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
    std::map<std::string, InterfaceKind> kinds;
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        if (!item->ifa_addr) continue;
        const std::string name = item->ifa_name;
        auto known = kinds.find(name);
        if (known == kinds.end()) known = kinds.emplace(name, classifyLinuxInterface(readLinuxInterfaceShape(name))).first;
        addInterfaceAddress(result, name, item->ifa_addr, known->second, name);
    }
    ::freeifaddrs(list);
    return result;
}

}  // namespace tessaline
