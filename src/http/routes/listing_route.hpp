#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// "/api/list?path=...": the JSON array of a folder's entries, in file-system order, or with
// "order=name" as the page shows them. Answers of small folders are kept in the route state's
// listing cache (when it has one) while the folder does not change.
RequestStart serveListing(const RouteCall& call);

}  // namespace tessaline::http
