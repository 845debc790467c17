/*
 * Calls getrandom until the buffer is full, since one call may deliver fewer bytes than asked. An
 * interrupted call is repeated, another error throws, and an empty buffer needs no call.
 */
#include "base/secure_random.hpp"

#include <cerrno>
#include <system_error>

#include <sys/random.h>

namespace tessaline {

void fillSecureRandom(std::span<unsigned char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
}

}  // namespace tessaline
