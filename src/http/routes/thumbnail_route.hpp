#pragma once

#include <span>
#include <string>
#include <string_view>

#include "http/routes/route.hpp"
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
// refused, not modified, known to fail, or already kept; otherwise once it has been made, by a
// continuation that waits for the route context's ThumbnailSource. Thumbnails that could not be
// made are counted in the route state's tally.
RequestStart serveThumbnail(const RouteCall& call);

}  // namespace tessaline::http
