#include "base/network_interfaces_os.hpp"

#include <system_error>

#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include "base/utf8.hpp"

namespace tessaline {
namespace {

std::string utf8Of(const wchar_t* text) {
    if (!text) return {};
    const std::wstring_view wide(text);
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace

std::vector<InterfaceAddress> listInterfaceAddresses() {
    std::vector<InterfaceAddress> result;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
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
            addInterfaceAddress(result, adapter->AdapterName, unicast->Address.lpSockaddr, kind, friendlyName);
    }
    return result;
}

}  // namespace tessaline
