#include "core/service_names.hpp"

#include <climits>

#include <unistd.h>

namespace tessaline {

std::string localHostName() {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "pc";
    return buffer;
}

std::optional<std::string> localQualifiedHostName() {
    // gethostname already gives the name with its domain where the system has one.
    return std::nullopt;
}

}  // namespace tessaline
