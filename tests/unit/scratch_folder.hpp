#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/paths.hpp"

namespace tessaline {

// A fresh directory under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() / ("tessaline-files-" + std::to_string(stamp));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string path(std::string_view name = {}) const { return joinPath(utf8FromPath(path_), name); }

private:
    std::filesystem::path path_;
};

}  // namespace tessaline
