#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/ports.hpp"

namespace tessaline::ui {

inline constexpr std::int64_t fallbackFtpPort = defaultFtpPort;

// What the FTP Port field stores for a text typed into it: nothing for an empty text (the edit is
// ignored), the whole text read as an optionally signed decimal number, or the default FTP port
// when the text is not one. No range check: the start refuses ports that are not fixed ports.
std::optional<std::int64_t> portFromFieldText(std::string_view text);

}  // namespace tessaline::ui
