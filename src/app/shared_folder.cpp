/*
 * Finds the user's profile folder from the environment and makes typed folders absolute.
 */
#include "app/shared_folder.hpp"

#include <cstdlib>

#include "base/file_access.hpp"
#include "base/paths.hpp"

namespace tessaline {

std::optional<std::string> profileFolder() {
#ifdef _WIN32
    const char* value = std::getenv("USERPROFILE");
#else
    const char* value = std::getenv("HOME");
#endif
    // A variable set to nothing counts as unset.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string absoluteFolder(const std::string& folder) {
    return normalizePath(joinPath(currentDirectory(), folder));
}

}  // namespace tessaline
