#pragma once

#include "http/routes/route.hpp"

namespace tessaline::http {

// "/api/ping": "pong", for a client that checks the server is there.
RequestStart servePing(const RouteCall& call);

}  // namespace tessaline::http
