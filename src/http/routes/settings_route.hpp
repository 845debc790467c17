#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// "/api/settings": what the page needs to know of the server's settings to show the right
// controls, and which files it may ask thumbnails of.
RequestStart serveSettings(const RouteCall& call);

}  // namespace tessaline::http
