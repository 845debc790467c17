/*
 * Reads the computer's DNS names from Windows, with and without the domain, and converts them from
 * UTF-16 to UTF-8.
 */
#include "core/service_names.hpp"

#include <windows.h>

#include "base/utf8.hpp"

namespace tessaline {

std::string localHostName() {
    wchar_t buffer[256];
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer, &size) || size == 0) return "pc";
    // On success the call has changed `size` from the buffer's capacity to the name's length
    // without the terminating null.
    const std::wstring_view wide(buffer, size);
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::optional<std::string> localQualifiedHostName() {
    wchar_t buffer[256];
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, buffer, &size) || size == 0) return std::nullopt;
    const std::wstring_view wide(buffer, size);
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace tessaline
