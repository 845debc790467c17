/*
 * Computes HMAC-SHA-256 through CNG: a shared provider makes a hash object for each call, which
 * takes the key, then the message, and gives out the code.
 */
#include <windows.h>
#include <bcrypt.h>
#include <stdexcept>

#include "base/message_authentication.hpp"

namespace tessaline {
namespace {

// Opened once and kept for the run: a provider handle serves any number of threads.
BCRYPT_ALG_HANDLE hmacProvider() {
    // The language runs this initialiser once even when threads race for it; if it throws, the
    // next call tries again.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
            throw std::runtime_error("HMAC-SHA-256 is not available");
        return opened;
    }();
    return provider;
}

}  // namespace

Sha256Mac hmacSha256(std::span<const unsigned char> key, std::string_view message) {
    Sha256Mac mac{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    NTSTATUS status = BCryptCreateHash(hmacProvider(), &hash, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                       static_cast<ULONG>(key.size()), 0);
    if (status == 0) {
        status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                                static_cast<ULONG>(message.size()), 0);
        if (status == 0) status = BCryptFinishHash(hash, mac.data(), static_cast<ULONG>(mac.size()), 0);
        // Destroyed whether or not hashing worked, and before the throw below, so a failure does
        // not leak the object.
        BCryptDestroyHash(hash);
    }
    if (status != 0) throw std::runtime_error("HMAC-SHA-256 failed");
    return mac;
}

}  // namespace tessaline
