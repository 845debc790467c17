#include "base/user_folders.hpp"

#include <cstdlib>

#include "base/paths.hpp"

namespace tessaline {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace tessaline
