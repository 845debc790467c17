#pragma once

#include <array>
#include <span>
#include <string_view>

namespace tessaline {

using Sha256Mac = std::array<unsigned char, 32>;

// HMAC-SHA-256 of `message` under `key`, from the system's own cryptography (libcrypto, or CNG on
// Windows). Throws std::runtime_error when that fails, which it does not for sane sizes.
Sha256Mac hmacSha256(std::span<const unsigned char> key, std::string_view message);

// Whether the two are equal, in a time that does not depend on where they differ.
bool equalInConstantTime(std::span<const unsigned char> a, std::span<const unsigned char> b);

}  // namespace tessaline
