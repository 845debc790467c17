#include "http/request_handler.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <algorithm>

#include "base/percent_coding.hpp"
#include "http/cross_site.hpp"
#include "http/routes/login_route.hpp"
#include "http/routes/route_table.hpp"
#include "http/transfer_coding.hpp"
#include "share/upload_book.hpp"

namespace tessaline::http {
namespace {

// The answer to a request refused before its login is looked at: a Host that does not name this
// PC, or a body in a transfer coding not understood. Nothing when it goes on.
std::optional<TextReply> refusalBeforeLogin(const Request& request, const SharingSnapshot& sharing) {
    if (sharing.hosts) {
        const HostVerdict host = judgeHostHeaders(request.values("Host"), request.http11, *sharing.hosts);
        if (host == HostVerdict::malformed) return plainReply(400, "Bad request");
        // Nothing of the share for a name that is not this PC's: no body at all.
        if (host == HostVerdict::misdirected) return TextReply{421, {}, {}};
    }
    if (refusesTransferCoding(request.values("Transfer-Encoding")))
        return plainReply(501, "Only the chunked transfer coding is understood");
    return std::nullopt;
}

std::string_view crossSiteRefusal(CrossSite crossSite) {
    switch (crossSite) {
        case CrossSite::changesShare:
            return "Requests from other sites cannot change the shared folder";
        case CrossSite::sendsText:
            return "Requests from other sites cannot send text to the PC";
        case CrossSite::downloads:
            return "Requests from other sites cannot download from the shared folder";
        case CrossSite::allowed:
            break;
    }
    return {};
}

// The one "key" of the address; nothing when there is none, or more than one.
std::optional<std::string_view> keyOf(const boost::urls::url_view& url, bool& several) {
    std::optional<std::string_view> key;
    several = false;
    for (const auto& param : url.encoded_params()) {
        if (param.key != "key") continue;
        if (key) several = true;
        key = param.value;
    }
    return key;
}

// A request on its way through the table: where it goes, and what it is.
struct Routed {
    std::optional<boost::urls::url_view> url;
    std::string path;
    RouteMatch match;
    RouteFlags flags;
};

Routed routed(const Request& request, RequestContext& context) {
    Routed routed;
    if (auto parsed = boost::urls::parse_uri_reference(request.target)) routed.url = *parsed;
    // A target that is no URI is logged, and refused, by what comes before its query: that may
    // hold a download key.
    routed.path = routed.url ? normalizeEncodedPath(routed.url->encoded_path())
                             : std::string(request.target.substr(0, request.target.find('?')));
    routed.match = findRoute(request.method, routed.path, context.texts() != nullptr);
    // A path of no route is still logged, and asks for the login like every other.
    routed.flags = routed.match.route ? routed.match.route->flags : RouteFlags{};
    return routed;
}

// Whether the request's download key opens it, for a request that would otherwise need the login
// it does not give. A key never stands beside an Authorization header: the header's verdict
// stands.
KeyAttempt judgeKey(const Request& request, const Routed& routed, const SharingSnapshot& sharing,
                    RequestContext& context, RouteState& state) {
    if (!routed.url || !request.authorization.empty()) return KeyAttempt::none;
    bool several = false;
    const auto key = keyOf(*routed.url, several);
    if (!key) return KeyAttempt::none;
    const KeyUse& use = routed.flags.key;
    if (several || key->empty() || key->size() > DownloadKeys::longestKey || !state.keys || !routed.match.route ||
        routed.match.methodRefused)
        return KeyAttempt::refused;
    if (use.inBody) return request.method == "POST" ? KeyAttempt::untold : KeyAttempt::refused;
    if (!use.targets || (request.method != "GET" && request.method != "HEAD")) return KeyAttempt::refused;
    const RouteCall call{request, routed.path, *routed.url, sharing, context, state};
    for (const KeyTarget& target : use.targets(call))
        if (state.keys->opens(*key, target.scope, target.what, sharing.access)) return KeyAttempt::opens;
    return KeyAttempt::refused;
}

}  // namespace

KeyAttempt downloadKeyAttempt(const Request& request, RequestContext& context, RouteState& state) {
    // Asked of every request: one that cannot hold a key is not routed twice for it.
    if (!request.authorization.empty() || request.target.find("key") == std::string_view::npos) return KeyAttempt::none;
    const Routed routed = tessaline::http::routed(request, context);
    const SharingSnapshot sharing = context.sharing();
    if (!routed.flags.login || sharing.access.allowAnonymous) return KeyAttempt::none;
    return judgeKey(request, routed, sharing, context, state);
}

RequestStart startRequest(const Request& request, RequestContext& context, RouteState& state) {
    const Routed routed = tessaline::http::routed(request, context);
    const std::string& path = routed.path;
    const RouteMatch& match = routed.match;
    const RouteFlags& flags = routed.flags;
    const auto& parsed = routed.url;

    context.noteClient(request.peer, request.header("User-Agent").value_or(std::string_view()));
    if (flags.logged) context.logRequest("HTTP Request: " + std::string(request.method) + " " + path);
    const SharingSnapshot sharing = context.sharing();
    if (auto refusal = refusalBeforeLogin(request, sharing)) return std::move(*refusal);
    if (!parsed) return plainReply(400, "Bad request");
    std::string_view bodyKey;
    if (flags.login && !sharing.access.allowAnonymous && !isAuthenticated(sharing.access, request.authorization)) {
        const KeyAttempt key = judgeKey(request, routed, sharing, context, state);
        if (key == KeyAttempt::untold) {
            bool several = false;
            bodyKey = *keyOf(*parsed, several);
        } else if (key != KeyAttempt::opens) {
            return loginChallenge();
        }
    }
    if (!match.route) return plainReply(404, "Not found");
    if (flags.gate == Switch::uploads && !sharing.uploadsAllowed) return plainReply(403, "Uploads are turned off");
    if (flags.gate == Switch::changes && !sharing.changesAllowed) return plainReply(403, "Changes are turned off");
    if (flags.crossSite != CrossSite::allowed && methodWrites(request.method) && comesFromAnotherSite(request))
        return plainReply(403, std::string(crossSiteRefusal(flags.crossSite)));
    // A method the path's lines do not take meets the checks of its first line, then this.
    if (match.methodRefused) return plainReply(405, "Method not allowed");
    return match.route->handler(RouteCall{request, path, *parsed, sharing, context, state, bodyKey});
}

Reply handleRequest(const Request& request, RequestContext& context) {
    share::UploadBook uploads;
    return handleRequest(request, context, uploads, {});
}

Reply handleRequest(const Request& request, RequestContext& context, share::UploadBook& uploads, std::string_view body) {
    RouteState state{.uploads = uploads};
    RequestStart start = startRequest(request, context, state);
    if (auto* writer = std::get_if<std::unique_ptr<BodyWriter>>(&start)) {
        constexpr std::size_t piece = 64 * 1024;
        bool complete = true;
        for (std::size_t at = 0; at < body.size() && complete; at += piece)
            complete = (*writer)->write(std::span<const char>(body.data() + at, std::min(piece, body.size() - at)));
        return (*writer)->finish(complete);
    }
    return std::move(std::get<Reply>(start));
}

}  // namespace tessaline::http
