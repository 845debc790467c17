#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaline::ui {

inline constexpr std::int64_t fallbackFtpPort = 2121;

// What the FTP Port field stores for a text typed into it: nothing for an empty text (the edit is
// ignored), the whole text read as an optionally signed decimal number, or 2121 when the text is
// not one. No range check: the start refuses ports outside 1..65535.
std::optional<std::int64_t> portFromFieldText(std::string_view text);

}  // namespace tessaline::ui
