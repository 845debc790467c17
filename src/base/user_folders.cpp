/*
 * Finds the program's per-user folder from environment variables alone; it neither creates the
 * folder nor checks that it exists.
 */
#include "base/user_folders.hpp"

#include <cstdlib>

#include "base/paths.hpp"

namespace tessaline {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> userFolder(UserFolder kind) {
#ifdef _WIN32
    const auto base = environmentValue(kind == UserFolder::settings ? "APPDATA" : "LOCALAPPDATA");
    if (!base) return std::nullopt;
    return joinPath(*base, "Tessaline");
#else
    auto base = environmentValue(kind == UserFolder::settings ? "XDG_CONFIG_HOME" : "XDG_CACHE_HOME");
    // An XDG variable that is set but empty counts as unset, so HOME supplies the base then too.
    if (!base) {
        const auto home = environmentValue("HOME");
        if (!home) return std::nullopt;
        base = joinPath(*home, kind == UserFolder::settings ? ".config" : ".cache");
    }
    return joinPath(*base, "tessaline");
#endif
}

}  // namespace tessaline
