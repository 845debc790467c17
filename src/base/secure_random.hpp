#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace tessaline {

// Fills the buffer from the operating system's cryptographically secure random source.
// Throws std::system_error when the source cannot be read.
void fillSecureRandom(std::span<unsigned char> buffer);

// `byteCount` bytes from that source as lower-case hexadecimal digits (twice as many), for names
// that nobody can guess.
std::string secureRandomHex(std::size_t byteCount);

}  // namespace tessaline
