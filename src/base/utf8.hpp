#pragma once

#include <string>
#include <string_view>

namespace tessaline {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, so the result is always valid UTF-8.
std::string sanitizeUtf8(std::string_view bytes);

// The same with every control character as "?": text as a refusal or the log quotes it.
std::string printableText(std::string_view bytes);

// UTF-8 to UTF-16 and back; the input must be valid (invalid sequences become U+FFFD).
std::u16string utf8ToUtf16(std::string_view bytes);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace tessaline
