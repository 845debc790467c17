#include "http/cross_site.hpp"

#include <string>

#include "base/ascii_case.hpp"
#include "http/request_handler.hpp"

namespace tessaline::http {
namespace {

// "host" and "host:80" are the same place for plain HTTP.
std::string withPort(std::string_view hostAndPort) {
    std::string place = toLowerAscii(hostAndPort);
    const std::size_t bracket = place.rfind(']');
    const std::size_t colon = place.rfind(':');
    // A colon inside the brackets of an IPv6 address is not a port: "[::1]" becomes "[::1]:80",
    // while "[::1]:8080" stays as it is.
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    return hasPort ? place : place + ":80";
}

}  // namespace

bool comesFromAnotherSite(const RequestSource& source) {
    if (!source.fetchSite.empty()) {
        const std::string site = toLowerAscii(source.fetchSite);
        // "none": the user opened it (typed, bookmark); "same-origin": this server's own page.
        if (site != "none" && site != "same-origin") return true;
        // The browser's own word that a page of this server sent it. Its Origin is then "null"
        // when the page asks for no referrer, as ours does, and submits a form.
        if (site == "same-origin") return false;
    }
    if (source.origin.empty()) return false;
    constexpr std::string_view scheme = "http://";
    const std::string origin = toLowerAscii(source.origin);
    if (!origin.starts_with(scheme)) return true;  // "null", https:// or anything else
    const std::string_view place = std::string_view(origin).substr(scheme.size());
    if (place.empty() || place.find('/') != std::string_view::npos || source.host.empty()) return true;
    return withPort(place) != withPort(source.host);
}

bool comesFromAnotherSite(const Request& request) {
    return comesFromAnotherSite(RequestSource{request.header("Origin").value_or(""),
                                              request.header("Sec-Fetch-Site").value_or(""),
                                              request.header("Host").value_or("")});
}

}  // namespace tessaline::http
