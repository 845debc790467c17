#pragma once

#include <optional>
#include <string>

namespace tessaline {

// An environment variable's value; nothing when it is unset or empty.
std::optional<std::string> environmentValue(const char* name);

enum class UserFolder {
    settings,  // $XDG_CONFIG_HOME/tessaline (~/.config/tessaline); %APPDATA%\Tessaline on Windows
    cache,     // $XDG_CACHE_HOME/tessaline (~/.cache/tessaline); %LOCALAPPDATA%\Tessaline on Windows
};

// This program's folder of that kind for the current user; nothing when the environment does
// not say where the user's folders are.
std::optional<std::string> userFolder(UserFolder kind);

}  // namespace tessaline
