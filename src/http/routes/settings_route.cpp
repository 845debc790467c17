/*
 * Writes the settings as one JSON object, joined by hand from the sharing switches, the trash's
 * name and the thumbnail types. Nothing is escaped here, so those names must hold no quote,
 * backslash or control character.
 */
#include "http/routes/settings_route.hpp"

#include "base/recycle_bin.hpp"
#include "http/routes/thumbnail_route.hpp"

namespace tessaline::http {

RequestStart serveSettings(const RouteCall& call) {
    const bool thumbnails = call.context.thumbnails() != nullptr;
    std::string body = std::string("{\"uploadsAllowed\":") + (call.sharing.uploadsAllowed ? "true" : "false") +
                       ",\"changesAllowed\":" + (call.sharing.changesAllowed ? "true" : "false") +
                       // Where deleted entries go, in the words the page shows: "Moved to the trash".
                       ",\"trash\":\"" + std::string(trashName()) + "\"" +
                       ",\"thumbnails\":" + (thumbnails ? "true" : "false") + ",\"thumbnailTypes\":[";
    bool first = true;
    for (const std::string_view type : thumbnailTypes()) {
        // The comma goes before each type but the first: "a" and "b" give "a","b", and no types
        // leave an empty array.
        body += first ? "\"" : ",\"";
        body += type;
        body += '"';
        first = false;
    }
    body += "]}";
    return TextReply{200, {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                     std::move(body)};
}

}  // namespace tessaline::http
