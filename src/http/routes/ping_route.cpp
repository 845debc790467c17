/*
 * Answers each call with the same 200 reply, whatever the request holds.
 */
#include "http/routes/ping_route.hpp"

namespace tessaline::http {

RequestStart servePing(const RouteCall&) { return plainReply(200, "pong"); }

}  // namespace tessaline::http
