#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "http/server/http_server_options.hpp"
#include "http/request_handler.hpp"

namespace tessaline::http {

// How a reply goes out: in the request's HTTP version, with or without keeping the connection,
// and with only its headers for a HEAD request.
struct ReplyFraming {
    unsigned version = 11;
    bool keepAlive = false;
    bool headersOnly = false;
};

// Writes a reply on a connection. True when the connection can take another request: the reply
// went out whole and keeps the connection. A failure after the headers have gone out can only be
// reported by ending the connection.
// A body that fails while it is made is reported to `report`.
boost::asio::awaitable<bool> writeReply(boost::beast::tcp_stream& stream, Reply& reply, ReplyFraming framing,
                                        const HttpServerOptions& options, FailureReport& report);

// A request that failed while it was served: told once per kind of failure while it repeats.
void reportServingFailure(FailureReport& report, const std::string& what);

}  // namespace tessaline::http
