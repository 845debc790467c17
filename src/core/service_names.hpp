#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// This machine's name as one DNS label: letters, digits and hyphens, at most 63 of them; other
// characters become hyphens, and a name with nothing usable becomes "pc".
std::string dnsLabelFor(std::string_view hostName);

// The name the shared services go by on the local network: "Tessaline on HOSTNAME" with the
// name cleaned as above, at most 63 bytes as DNS-SD allows.
std::string serviceInstanceName(std::string_view hostName);

// This machine's host name as the OS has it (the computer name on Windows); "pc" when unknown.
std::string localHostName();

// The host name with the domain the OS gives it (Windows: the computer name with its primary DNS
// suffix); nothing where the OS keeps no such name apart from the host name.
std::optional<std::string> localQualifiedHostName();

}  // namespace tessaline
