#include "base/secure_random.hpp"

#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <cerrno>
#include <sys/random.h>
#endif

namespace tessaline {

void fillSecureRandom(std::span<unsigned char> buffer) {
#ifdef _WIN32
    const NTSTATUS status = BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
#else
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
#endif
}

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
