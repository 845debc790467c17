/*
 * Computes HMAC-SHA-256 with one call into OpenSSL's libcrypto, holding no state between calls.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdexcept>

#include "base/message_authentication.hpp"

namespace tessaline {

Sha256Mac hmacSha256(std::span<const unsigned char> key, std::string_view message) {
    Sha256Mac mac{};
    unsigned int length = 0;
    const auto* made = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length);
    // HMAC() returns null on failure; the length check makes sure all 32 bytes were filled.
    if (!made || length != mac.size()) throw std::runtime_error("HMAC-SHA-256 failed");
    return mac;
}

}  // namespace tessaline
