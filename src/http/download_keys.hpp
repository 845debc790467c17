#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/auth.hpp"

namespace tessaline::http {

// What a download key opens: one file, the files directly inside one folder, or one ZIP.
enum class KeyScope : unsigned char { file = 1, folderEntries = 2, archive = 3 };

// Keys that a download address carries in its query (`?key=…`), so that whoever the browser
// hands the address to (a phone's download manager, an outside player) fetches it without the
// login. A key is an HMAC-SHA-256, under a secret drawn when the keys are made (each start of the
// server), of what it opens, its expiry and the login in force; a key made under another login,
// or by another run, opens nothing. Thread-safe: made once, then only read.
class DownloadKeys {
public:
    using Clock = std::chrono::system_clock;
    // The longest key text looked at; a longer one is refused unread.
    static constexpr std::size_t longestKey = 200;

    explicit DownloadKeys(std::function<Clock::time_point()> now = [] { return Clock::now(); });

    // A key for `what` (a path as sharePathOf makes it, or archiveNamed's text), valid for 23 to
    // 24 hours: keys made within the same hour are the same, so that the page's addresses stay put.
    std::string make(KeyScope scope, std::string_view what, const AccessSettings& access) const;
    // Whether `key` was made by make() for this very scope, `what` and login, and has not expired.
    bool opens(std::string_view key, KeyScope scope, std::string_view what, const AccessSettings& access) const;

private:
    std::array<unsigned char, 32> authenticationOf(KeyScope scope, std::string_view what, std::uint32_t expiry,
                                                   const AccessSettings& access) const;

    std::array<unsigned char, 32> secret_{};
    std::function<Clock::time_point()> now_;
};

// A path of the share as a key names it: its names joined by "/", without empty ones. Nothing
// when a name is not a plain entry name ("." or "..", or holding "\" or NUL), which no key opens.
std::optional<std::string> sharePathOf(std::string_view text);

// The ZIP that an archive request names: its folder (sharePathOf) and, when names were given, the
// set of them (order and repeats do not matter). Nothing when the folder is not such a path.
std::optional<std::string> archiveNamed(std::string_view folder, const std::vector<std::string>& names, bool named);

}  // namespace tessaline::http
