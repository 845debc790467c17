#pragma once

#include <string_view>

namespace tessaline::http {

struct Request;

// What a browser says about where a request comes from. Empty views stand for absent headers.
struct RequestSource {
    std::string_view origin;        // Origin
    std::string_view fetchSite;     // Sec-Fetch-Site
    std::string_view host;          // Host, the address the request was sent to
};

// True when the browser says the request was made by a page of another site (or another port
// of this host, or a page without an origin): such a request may carry the user's saved login
// without the user meaning to send it, so it must not change the share. A request with neither
// header (curl, scripts, tus clients outside a browser) is not judged here. "Sec-Fetch-Site:
// same-origin" settles it: a browser sets it, and no page can.
bool comesFromAnotherSite(const RequestSource& source);
// The same for a request, from its Origin, Sec-Fetch-Site and Host headers.
bool comesFromAnotherSite(const Request& request);

}  // namespace tessaline::http
