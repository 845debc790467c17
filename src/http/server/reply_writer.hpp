#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/fields.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "base/failure_report.hpp"
#include "http/reply.hpp"
#include "http/server/http_server_options.hpp"

namespace tessaline::http {

// How a reply goes out: in the request's HTTP version, with or without keeping the connection,
// and with only its headers for a HEAD request.
struct ReplyFraming {
    unsigned version = 11;
    bool keepAlive = false;
    bool headersOnly = false;
};

// The connection a reply goes out on, as the writer sees it.
struct ReplyConnection {
    boost::beast::tcp_stream& stream;
    // Set while a reply that the server's close ends waits (see Continuation::Manner), so that
    // the close can cut it.
    bool& waiting;
    // Whether the server is closing.
    std::function<bool()> closing;
};

// Writes a reply on a connection. True when the connection can take another request: the reply
// went out whole and keeps the connection. A failure after the headers have gone out can only be
// reported by ending the connection.
// A body that fails while it is made is reported to `report`.
boost::asio::awaitable<bool> writeReply(ReplyConnection& connection, Reply& reply, ReplyFraming framing,
                                        const HttpServerOptions& options, FailureReport& report);

// A reply's own headers, and those that every reply carries.
void addHeaders(boost::beast::http::fields& response, const HeaderList& headers);

// A reply whose body is whole in `body`, written with its length.
boost::asio::awaitable<bool> writeWholeReply(boost::beast::tcp_stream& stream, unsigned status, const HeaderList& headers,
                                             std::string_view body, ReplyFraming framing, const HttpServerOptions& options);

// A request that failed while it was served: told once per kind of failure while it repeats.
void reportServingFailure(FailureReport& report, const std::string& what);

}  // namespace tessaline::http
