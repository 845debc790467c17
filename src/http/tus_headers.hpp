#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::http {

// The version of the resumable-upload protocol the server speaks, in every answer of its routes.
inline constexpr std::string_view tusVersion = "1.0.0";

// The value of Upload-Length or Upload-Offset: a non-negative decimal number that fits 64
// bits, nothing else (no sign, no spaces, no empty value).
std::optional<std::uint64_t> parseUploadNumber(std::string_view value);

// Upload-Metadata: comma-separated pairs of a key and its value in Base64, the value optional
// ("filename cGhvdG8uanBn,folder L1BpY3R1cmVz,draft"). Keys are non-empty and hold no spaces
// or commas; a repeated key, a bad Base64 value or any other shape makes the whole header
// invalid. Values are returned decoded (and may be any bytes).
std::optional<std::map<std::string, std::string>> parseUploadMetadata(std::string_view value);

}  // namespace tessaline::http
