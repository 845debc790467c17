#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <vector>

#include "http/reply.hpp"
#include "http/server/http_server_options.hpp"

namespace tessaline::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// Feeds the rest of a request's body to the writer as it arrives, through `chunk`. True when all
// of it came; a body that stops coming for HttpServerOptions::uploadStallTimeout is cut.
boost::asio::awaitable<bool> receiveBody(const HttpServerOptions& options, boost::beast::tcp_stream& stream,
                                         boost::beast::flat_buffer& buffer, RequestParser& parser, BodyWriter& writer,
                                         std::vector<char>& chunk);

// Reads and drops the body of a request that does not write; false when it is too large for one.
boost::asio::awaitable<bool> discardBody(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                         RequestParser& parser, std::uint64_t limit);

// After answering a request whose body was not read to its end: stop sending and read what the
// client still sends for a moment, so that the answer is not lost to a reset connection.
boost::asio::awaitable<void> lingerAndClose(boost::beast::tcp_stream& stream, HttpServerOptions::Duration linger);

// Whether the client waits for "100 Continue" before it sends the body.
bool expectsContinue(const boost::beast::http::request<boost::beast::http::buffer_body>& message);

}  // namespace tessaline::http
