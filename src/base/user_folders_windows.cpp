#include "base/user_folders.hpp"

#include "base/paths.hpp"

namespace tessaline {

std::optional<std::string> userFolder(UserFolder kind) {
    const auto base = environmentValue(kind == UserFolder::settings ? "APPDATA" : "LOCALAPPDATA");
    if (!base) return std::nullopt;
    return joinPath(*base, "Tessaline");
}

}  // namespace tessaline
