#pragma once

#include <optional>
#include <string>

namespace tessaline {

// The user's profile folder: USERPROFILE on Windows, HOME elsewhere; nothing when unset.
std::optional<std::string> profileFolder();

// A folder given by the user, made absolute against the working directory and normalised.
std::string absoluteFolder(const std::string& folder);

}  // namespace tessaline
