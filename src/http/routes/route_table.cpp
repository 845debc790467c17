#include "http/routes/route_table.hpp"

#include "http/routes/archive_route.hpp"
#include "http/routes/change_routes.hpp"
#include "http/routes/file_routes.hpp"
#include "http/routes/listing_route.hpp"
#include "http/routes/login_route.hpp"
#include "http/routes/page_routes.hpp"
#include "http/routes/search_route.hpp"
#include "http/routes/settings_route.hpp"
#include "http/routes/text_routes.hpp"
#include "http/routes/thumbnail_route.hpp"
#include "http/routes/trash_routes.hpp"
#include "http/routes/upload_routes.hpp"

namespace tessaline::http {
namespace {

using namespace methods;
using enum PathMatch;

// "/login" looks at the credentials itself: it is where a browser gives them.
constexpr RouteFlags beforeLogin{.login = false};
constexpr RouteFlags texts{.needsTexts = true};
constexpr RouteFlags sendsText{.needsTexts = true, .gate = Switch::uploads, .crossSite = CrossSite::sendsText};
constexpr RouteFlags writesShare{.gate = Switch::uploads, .crossSite = CrossSite::changesShare};
// The chunks of a resumable upload, and the offset checks between them, are not logged one by
// one: the upload is, once, when it lands or fails.
// Renaming, moving and deleting: a switch of their own.
constexpr RouteFlags changesShare{.gate = Switch::changes, .crossSite = CrossSite::changesShare};
constexpr RouteFlags writesShareQuietly{.logged = false, .gate = Switch::uploads, .crossSite = CrossSite::changesShare};
// A form that picks what to download: a page of another site may not make the browser send it.
// A download key in its address opens the ZIP it names.
constexpr RouteFlags picksDownload{.crossSite = CrossSite::downloads, .key = {.inBody = true}};
// Asked by the page as its selection changes: not logged one by one.
constexpr RouteFlags picksDownloadKey{.logged = false, .crossSite = CrossSite::downloads};
// A download key in the address opens what the key was made for.
constexpr RouteFlags downloadsFile{.key = {.targets = fileKeyTargets}};
constexpr RouteFlags downloadsArchive{.key = {.targets = archiveKeyTargets}};
// Not logged: a grid of photos asks for hundreds of them.
constexpr RouteFlags unlogged{.logged = false};
constexpr RouteFlags reads{};

// Every route the server answers, tried in this order (RouteFlags says what the flags do).
constexpr Route table[] = {
    // methods      path                        match   flags               handler
    {anyMethod,     "/login",                   exact,  beforeLogin,        serveLogin},
    {get,           "/api/text/events",         exact,  texts,              startTextEvents},
    {get | head,    "/api/text",                exact,  texts,              serveLatestText},
    {post,          "/api/text",                exact,  sendsText,          startTextIntake},
    {anyMethod,     "/api/upload",              exact,  writesShare,        startUploadCreation},
    {patch | head,  "/api/upload/",             prefix, writesShareQuietly, startUploadRequest},
    {anyMethod,     "/api/upload/",             prefix, writesShare,        startUploadRequest},
    {post,          "/api/mkdir",               exact,  writesShare,        makeFolder},
    {put,           "/files/",                  prefix, writesShare,        startPut},
    {post,          "/api/rename",              exact,  changesShare,       startRename},
    {post,          "/api/move",                exact,  changesShare,       startMove},
    {post,          "/api/delete",              exact,  changesShare,       startDelete},
    {post,          "/api/restore",             exact,  changesShare,       startRestore},
    // Other methods on the reading routes read, as they always have.
    {anyMethod,     "/",                        exact,  reads,              servePage},
    {anyMethod,     "/index.html",              exact,  reads,              servePage},
    {anyMethod,     "/server_file_manager.css", exact,  reads,              serveStylesheet},
    {anyMethod,     "/page/",                   prefix, reads,              servePageModule},
    {anyMethod,     "/api/list",                exact,  reads,              serveListing},
    {anyMethod,     "/files/",                  prefix, downloadsFile,      serveDownload},
    {anyMethod,     "/view/",                   prefix, downloadsFile,      serveView},
    {post,          "/api/zip",                 exact,  picksDownload,      startArchiveForm},
    {anyMethod,     "/api/zip",                 exact,  downloadsArchive,   serveArchive},
    {post,          "/api/zip-key",             exact,  picksDownloadKey,   startArchiveKeyForm},
    {get | head,    "/api/zip-key",             exact,  unlogged,           serveArchiveKey},
    {anyMethod,     "/api/search",              exact,  reads,              serveSearch},
    {anyMethod,     "/api/settings",            exact,  reads,              serveSettings},
    {anyMethod,     "/api/thumb",               exact,  unlogged,           serveThumbnail},
};

bool pathMatches(const Route& route, std::string_view path) {
    return route.match == exact ? path == route.path : path.starts_with(route.path);
}

}  // namespace

RouteMatch findRoute(std::string_view method, std::string_view path, bool textsPassed) {
    const unsigned bit = methodBit(method);
    RouteMatch found;
    for (const Route& route : table) {
        if (!pathMatches(route, path) || (route.flags.needsTexts && !textsPassed)) continue;
        if (route.methods & bit) return {&route, false};
        if (!found.route) found = {&route, true};
    }
    return found;
}

unsigned methodBit(std::string_view method) {
    constexpr std::pair<std::string_view, unsigned> known[] = {
        {"GET", get}, {"HEAD", head}, {"POST", post}, {"PUT", put}, {"PATCH", patch}, {"DELETE", del}, {"OPTIONS", options},
    };
    for (const auto& [name, bit] : known)
        if (method == name) return bit;
    return 1u << 31;
}

bool methodWrites(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace tessaline::http
