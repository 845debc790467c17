#pragma once

#include <boost/url/url_view.hpp>

#include "http/request_handler.hpp"

namespace tessaline::http {

class SearchWorkers;

// "/api/search?path=Docs&q=tax+2025": the entries below the folder whose names hold every word
// of the query, as lines of JSON sent while the folder tree is walked, then a line that ends the
// search (see folder_search.hpp). Refused like a listing for its folder (403 outside the share,
// 404 when it is no folder), with 400 for a query that is empty, too long or holds control
// characters and for a path holding a NUL, and with 429 or 503 when too many searches are under
// way for that address or in all.
Reply serveSearch(const Request& request, const boost::urls::url_view& url, const SharingSnapshot& sharing,
                  SearchWorkers& workers, FailureReport& report);

}  // namespace tessaline::http
