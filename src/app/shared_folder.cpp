#include "app/shared_folder.hpp"

#include <cstdlib>
#include <filesystem>

#include "base/paths.hpp"

namespace tessaline {

std::optional<std::string> profileFolder() {
#ifdef _WIN32
    const char* value = std::getenv("USERPROFILE");
#else
    const char* value = std::getenv("HOME");
#endif
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string absoluteFolder(const std::string& folder) {
    std::error_code error;
    const std::u8string cwd = std::filesystem::current_path(error).u8string();
    return normalizePath(joinPath(std::string(cwd.begin(), cwd.end()), folder));
}

}  // namespace tessaline
