#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/continuation.hpp"
#include "http/server/reply_writer.hpp"

namespace tessaline::http {

// Sends a continued reply: asks it for bytes and moves them to the client until it ends, waiting
// for its wake-up whenever it has nothing, as writeReply does for it.
boost::asio::awaitable<bool> writeContinuedReply(ReplyConnection& connection, Continuation& reply, ReplyFraming framing,
                                                 const HttpServerOptions& options, FailureReport& report);

}  // namespace tessaline::http
