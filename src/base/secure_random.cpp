/*
 * Draws the requested bytes through fillSecureRandom and writes each as two digits, high half
 * first: 0x3f becomes "3f". Zero bytes give an empty string.
 */
#include "base/secure_random.hpp"

#include <vector>

namespace tessaline {

std::string secureRandomHex(std::size_t byteCount) {
    std::vector<unsigned char> bytes(byteCount);
    fillSecureRandom(bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(byteCount * 2);
    for (const unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

}  // namespace tessaline
