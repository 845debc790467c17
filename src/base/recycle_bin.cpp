#include "base/recycle_bin.hpp"

#include <filesystem>

#include "base/paths.hpp"

namespace tessaline {

bool removeForGood(const std::string& path, std::error_code& error) {
    const std::filesystem::path entry = pathFromUtf8(path);
    const auto status = std::filesystem::symlink_status(entry, error);
    if (error) return false;
    if (!std::filesystem::exists(status)) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    std::filesystem::remove_all(entry, error);
    return !error;
}

}  // namespace tessaline
