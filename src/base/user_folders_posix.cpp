#include "base/user_folders.hpp"

#include "base/paths.hpp"

namespace tessaline {

std::optional<std::string> userFolder(UserFolder kind) {
    auto base = environmentValue(kind == UserFolder::settings ? "XDG_CONFIG_HOME" : "XDG_CACHE_HOME");
    if (!base) {
        const auto home = environmentValue("HOME");
        if (!home) return std::nullopt;
        base = joinPath(*home, kind == UserFolder::settings ? ".config" : ".cache");
    }
    return joinPath(*base, "tessaline");
}

}  // namespace tessaline
