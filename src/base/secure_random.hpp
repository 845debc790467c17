#pragma once

#include <cstddef>
#include <span>

namespace tessaline {

// Fills the buffer from the operating system's cryptographically secure random source.
// Throws std::system_error when the source cannot be read.
void fillSecureRandom(std::span<unsigned char> buffer);

}  // namespace tessaline
