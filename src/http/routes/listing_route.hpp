#pragma once

#include <boost/url/url_view.hpp>

#include "base/failure_report.hpp"
#include "share/listing_cache.hpp"
#include "http/request_handler.hpp"

namespace tessaline::http {

// "/api/list?path=...": the JSON array of a folder's entries, in file-system order, or with
// "order=name" as the page shows them. Answers of small folders are kept in `cache` (when given)
// while the folder does not change.
Reply serveListing(const boost::urls::url_view& url, const SharingSnapshot& sharing, FailureReport& report,
                   ListingCache* cache);

}  // namespace tessaline::http
