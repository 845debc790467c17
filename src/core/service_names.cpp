#include "core/service_names.hpp"

#ifdef _WIN32
#include "base/utf8.hpp"

#include <windows.h>
#else
#include <unistd.h>
#include <climits>
#endif

namespace tessaline {

namespace {
constexpr std::size_t longestLabel = 63;

bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

std::string dnsLabelFor(std::string_view hostName) {
    // Only the first label of a full name ("pc.example.lan") is this machine's own.
    hostName = hostName.substr(0, hostName.find('.'));
    std::string label;
    for (const char c : hostName) {
        if (isLabelCharacter(c)) {
            label += c;
        } else if (!label.empty() && label.back() != '-') {
            label += '-';
        }
        if (label.size() == longestLabel) break;
    }
    while (!label.empty() && label.back() == '-') label.pop_back();
    return label.empty() ? "pc" : label;
}

std::string serviceInstanceName(std::string_view hostName) {
    std::string name = "Tessaline on " + dnsLabelFor(hostName);
    if (name.size() > longestLabel) name.resize(longestLabel);
    while (name.back() == '-') name.pop_back();
    return name;
}

std::string localHostName() {
#ifdef _WIN32
    wchar_t buffer[256];
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer, &size) || size == 0) return "pc";
    const std::wstring_view wide(buffer, size);
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "pc";
    return buffer;
#endif
}

std::optional<std::string> localQualifiedHostName() {
#ifdef _WIN32
    wchar_t buffer[256];
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, buffer, &size) || size == 0) return std::nullopt;
    const std::wstring_view wide(buffer, size);
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
    // gethostname already gives the name with its domain where the system has one.
    return std::nullopt;
#endif
}

}  // namespace tessaline
