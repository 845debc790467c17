/*
 * Decides from a request's Authorization headers and the current settings whether it may go on,
 * and makes random tokens. Anonymous access is tested first; otherwise the single header is
 * decoded into a user name and password, and both must equal the configured ones.
 */
#include "http/auth.hpp"

#include <array>

#include "base/base64.hpp"
#include "base/secure_random.hpp"
#include "base/utf8.hpp"

namespace tessaline::http {

std::optional<Credentials> parseAuthHeader(std::string_view headerValue) {
    constexpr std::string_view scheme = "Basic ";
    if (headerValue.substr(0, scheme.size()) != scheme) return std::nullopt;
    const auto decoded = base64Decode(headerValue.substr(scheme.size()));
    if (!decoded || !isValidUtf8(*decoded)) return std::nullopt;
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    // The split is at the first colon, so a password may contain colons: "ann:a:b" gives user
    // "ann" and password "a:b".
    return Credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::string generateAuthToken() {
    std::array<unsigned char, 32> bytes{};
    fillSecureRandom(bytes);
    return base64Encode(bytes, Base64Alphabet::urlSafe);
}

bool credentialsMatch(const AccessSettings& settings, const Credentials& credentials) {
    return credentials.username == settings.username && credentials.password == settings.password;
}

bool isAuthenticated(const AccessSettings& settings, const std::vector<std::string_view>& authorizationValues) {
    if (settings.allowAnonymous) return true;
    // This refuses a request without the header as well, which front() below relies on.
    if (authorizationValues.size() != 1) return false;
    const auto credentials = parseAuthHeader(authorizationValues.front());
    return credentials && credentialsMatch(settings, *credentials);
}

}  // namespace tessaline::http
