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

}  // namespace

RequestStart startRequest(const Request& request, RequestContext& context, RouteState& state) {
    const auto parsed = boost::urls::parse_uri_reference(request.target);
    const std::string path = parsed ? normalizeEncodedPath(parsed->encoded_path()) : std::string(request.target);
    const RouteMatch match = findRoute(request.method, path, context.texts() != nullptr);
    // A path of no route is still logged, and asks for the login like every other.
    const RouteFlags flags = match.route ? match.route->flags : RouteFlags{};

    context.noteClient(request.peer, request.header("User-Agent").value_or(std::string_view()));
    if (flags.logged) context.logRequest("HTTP Request: " + std::string(request.method) + " " + path);
    const SharingSnapshot sharing = context.sharing();
    if (auto refusal = refusalBeforeLogin(request, sharing)) return std::move(*refusal);
    if (!parsed) return plainReply(400, "Bad request");
    if (flags.login && !sharing.access.allowAnonymous && !isAuthenticated(sharing.access, request.authorization))
        return loginChallenge();
    if (!match.route) return plainReply(404, "Not found");
    if (flags.gate == Switch::uploads && !sharing.uploadsAllowed) return plainReply(403, "Uploads are turned off");
    if (flags.crossSite != CrossSite::allowed && methodWrites(request.method) && comesFromAnotherSite(request))
        return plainReply(403, std::string(crossSiteRefusal(flags.crossSite)));
    // A method the path's lines do not take meets the checks of its first line, then this.
    if (match.methodRefused) return plainReply(405, "Method not allowed");
    return match.route->handler(RouteCall{request, path, *parsed, sharing, context, state});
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
