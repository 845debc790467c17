#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// "/api/search?path=Docs&q=tax+2025": the entries below the folder whose names hold every word
// of the query, as lines of JSON sent while the folder tree is walked, then a line that ends the
// search (see share/folder_search.hpp). Refused like a listing for its folder (403 outside the share,
// 404 when it is no folder), with 400 for a query that is empty, too long or holds control
// characters and for a path holding a NUL, and with 429 or 503 when too many searches are under
// way for that address or in all (by the route state's searches).
RequestStart serveSearch(const RouteCall& call);

}  // namespace tessaline::http
