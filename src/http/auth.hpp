#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::http {

inline constexpr std::string_view authRealm = "Duvuri Ravi Rarez";

struct Credentials {
    std::string username;
    std::string password;
};

// What access control reads from the sharing state, afresh for every request.
struct AccessSettings {
    bool allowAnonymous = false;
    std::string username;
    std::string password;
};

// Decodes "Basic <base64 of user:password>"; nothing for any other form.
std::optional<Credentials> parseAuthHeader(std::string_view headerValue);

// 32 secure random bytes in URL-safe Base64 with padding: 44 characters.
std::string generateAuthToken();

// `authorizationValues` holds every Authorization header of the request. More than one is
// refused: there is no single value to judge.
bool isAuthenticated(const AccessSettings& settings, const std::vector<std::string_view>& authorizationValues);

bool credentialsMatch(const AccessSettings& settings, const Credentials& credentials);

}  // namespace tessaline::http
