#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// The name of the interface that holds the IPv4 default route (the one with the lowest metric),
// as listInterfaceAddresses names interfaces; nothing when there is no default route. Read from
// the routing table only: nothing is sent.
std::optional<std::string> defaultRouteInterface();

// The same, from the text of Linux's /proc/net/route.
std::optional<std::string> defaultRouteInterfaceFromTable(std::string_view procNetRoute);

}  // namespace tessaline
