#pragma once

#include <optional>
#include <string_view>

namespace tessaline {

// An asset compiled into the program ("lib/assets/server_file_manager.html", "assets/ftp.ico",
// ...), by its key.
std::optional<std::string_view> findEmbeddedAsset(std::string_view key);

}  // namespace tessaline
