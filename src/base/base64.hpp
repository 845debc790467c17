#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessaline {

enum class Base64Alphabet { standard, urlSafe };

// Encodes with "=" padding in either alphabet of RFC 4648.
std::string base64Encode(std::span<const unsigned char> bytes,
                         Base64Alphabet alphabet = Base64Alphabet::standard);

// Strict decoding of either alphabet: the length must be a multiple of four, padding only
// at the end, and the unused bits of the last group must be zero. Anything else gives nothing.
std::optional<std::string> base64Decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard);

}  // namespace tessaline
