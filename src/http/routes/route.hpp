#pragma once

#include <boost/url/url_view.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "http/download_keys.hpp"
#include "http/request_handler.hpp"

namespace tessaline::http {

// What a route is called with, once the checks its flags ask for have passed.
struct RouteCall {
    const Request& request;
    const std::string& path;  // normalised, still percent-encoded
    const boost::urls::url_view& url;
    const SharingSnapshot& sharing;
    RequestContext& context;
    RouteState& state;
    // A download key that stands in for the login once the body says what it asks for (the
    // route checks it against that); empty when the login was given or is not needed.
    std::string_view bodyKey = {};
};

using RouteHandler = RequestStart (*)(const RouteCall& call);

// The methods a route takes, as a set of bits; anyMethod takes every method, also those without
// a bit of their own.
namespace methods {
inline constexpr unsigned get = 1 << 0;
inline constexpr unsigned head = 1 << 1;
inline constexpr unsigned post = 1 << 2;
inline constexpr unsigned put = 1 << 3;
inline constexpr unsigned patch = 1 << 4;
inline constexpr unsigned del = 1 << 5;
inline constexpr unsigned options = 1 << 6;
inline constexpr unsigned anyMethod = ~0u;
}  // namespace methods
// The bit of a method; one outside every bit above for a method without a bit of its own.
unsigned methodBit(std::string_view method);
// POST, PUT, PATCH and DELETE: the methods that change something.
bool methodWrites(std::string_view method);

enum class PathMatch { exact, prefix };

// The switch of the sharing that turns a route off.
enum class Switch { none, uploads, changes };

// A request that a browser says another site sent is refused, when its method writes: such a
// request may carry the user's saved login without the user meaning to send it. The words say
// what it would have done.
enum class CrossSite { allowed, changesShare, sendsText, downloads };

// What a download key on a request of a route would have to have been made for, as the route
// reads the request's address; nothing when no key can open that request.
struct KeyTarget {
    KeyScope scope;
    std::string what;
};
using KeyTargets = std::vector<KeyTarget> (*)(const RouteCall& call);

// Where a download key may stand in for the login: the address of a GET or HEAD request, for
// what `targets` says; or a form (POST) whose body names what the key must open.
struct KeyUse {
    KeyTargets targets = nullptr;
    bool inBody = false;
};

struct RouteFlags {
    bool login = true;        // asks for the share's login, when the share has one
    bool logged = true;       // "HTTP Request: <method> <path>" in the activity log
    bool needsTexts = false;  // only where the program passes texts (RequestContext::texts)
    Switch gate = Switch::none;
    CrossSite crossSite = CrossSite::allowed;
    KeyUse key = {};
};

// A line of the route table.
struct Route {
    unsigned methods;
    std::string_view path;
    PathMatch match;
    RouteFlags flags;
    RouteHandler handler;
};

}  // namespace tessaline::http
