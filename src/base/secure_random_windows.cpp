/*
 * Fills the buffer with one BCryptGenRandom call. The null algorithm handle goes with the flag
 * that selects the system's preferred generator; a nonzero status throws.
 */
#include "base/secure_random.hpp"

#include <system_error>

#include <windows.h>
#include <bcrypt.h>

namespace tessaline {

void fillSecureRandom(std::span<unsigned char> buffer) {
    const NTSTATUS status = BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
}

}  // namespace tessaline
