/*
 * Exchanges a Basic login for a cookie. Each failed check gets the same challenge, so the reply
 * does not tell which one failed.
 */
#include "http/routes/login_route.hpp"

#include "http/auth.hpp"

namespace tessaline::http {

TextReply loginChallenge() {
    return TextReply{401,
                     {{"WWW-Authenticate", "Basic realm=\"" + std::string(authRealm) + "\""},
                      {"Content-Type", "text/plain; charset=utf-8"}},
                     {}};
}

RequestStart serveLogin(const RouteCall& call) {
    if (call.sharing.access.allowAnonymous) return plainReply(404, "Not found");
    // With no Authorization header, or several, there is no single login to judge, so parsing is
    // not tried.
    if (call.request.authorization.size() != 1) return loginChallenge();
    const auto credentials = parseAuthHeader(call.request.authorization.front());
    if (!credentials || !credentialsMatch(call.sharing.access, *credentials)) return loginChallenge();
    return TextReply{302,
                     {{"Set-Cookie", "auth_token=" + generateAuthToken() + "; HttpOnly"},
                      {"Location", "/"},
                      {"Content-Type", "text/plain; charset=utf-8"}},
                     {}};
}

}  // namespace tessaline::http
