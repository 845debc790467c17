#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaline {

// Which file names a client may give for a file it sends.
enum class NameRules {
    portable,  // one path segment of valid UTF-8, no control characters, at most 255 bytes
    windows,   // also nothing Windows cannot store: device names, a trailing dot or space, <>:"|?*
#ifdef _WIN32
    thisSystem = windows,
#else
    thisSystem = portable,
#endif
};

// Why `name` cannot be a file name sent by a client, in words for that client; nothing when it
// can.
std::optional<std::string> uploadNameRefusal(std::string_view name, NameRules rules = NameRules::thisSystem);

// The name with " (n)" before its extension, as desktops number copies: "photo.jpg" with 1 is
// "photo (1).jpg"; a name without an extension, or whose only dot leads, gets it at the end.
std::string numberedName(std::string_view name, unsigned number);

// Moves the finished file `from` into `directory` under `name`, or under the first free
// numbered name when that is taken ("photo (1).jpg", "photo (2).jpg" ...): an existing file is
// never replaced, and two files arriving under one name at once both keep theirs. Returns the
// name the file got; nothing with `error` set when it could not be moved.
std::optional<std::string> moveInWithoutOverwriting(const std::string& from, const std::string& directory,
                                                    std::string_view name, std::error_code& error);

}  // namespace tessaline
