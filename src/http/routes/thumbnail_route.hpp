#pragma once

#include <boost/url/url_view.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "http/request_handler.hpp"
#include "http/thumbnail_source.hpp"

namespace tessaline::http {

// The largest thumbnail edge served, in pixels.
inline constexpr int largestThumbnailEdge = 256;

// The name endings (lower case, without the dot) of pictures a thumbnail may be made of. The page
// takes them from /api/settings, so that it asks for exactly what this route makes.
std::span<const std::string_view> thumbnailTypes();

// Whether a file's name says it is a picture a thumbnail may be made of.
bool hasThumbnailType(std::string_view name);

// "/api/thumb?path=...&size=...": a JPEG of a picture in the share. Answered at once when it is
// refused, not modified, known to fail, or already kept; otherwise it waits for its making.
std::variant<Reply, ThumbnailWait> startThumbnail(const Request& request, const boost::urls::url_view& url,
                                                  const SharingSnapshot& sharing, ThumbnailSource* source);

// The answer once the thumbnail was made or could not be.
Reply thumbnailReply(ThumbnailWait& wait, ThumbnailOutcome outcome);

}  // namespace tessaline::http
