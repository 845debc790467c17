#pragma once

#include <cstdint>

namespace tessaline {

inline constexpr unsigned short defaultHttpPort = 8080;
inline constexpr unsigned short defaultFtpPort = 2121;
inline constexpr std::int64_t highestPort = 65535;

// A port number a listener can be given; 0 asks the system for any free port.
constexpr bool isPortNumber(std::int64_t port) { return port >= 0 && port <= highestPort; }

// A port that names one listener, not "any": what a start binds and what a reclaim frees.
constexpr bool isFixedPort(std::int64_t port) { return port >= 1 && port <= highestPort; }

}  // namespace tessaline
