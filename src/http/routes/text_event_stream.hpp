#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <functional>
#include <memory>

#include "share/text_board.hpp"

namespace tessaline::http {

// Serves one page's event stream of the PC's texts on its connection: the headers and the opening
// (the latest text), then every text posted, and a comment line when nothing was sent for
// `keepAlive`, so that routers and the browser keep a quiet connection. Ends when the client hangs
// up or sends anything, when a write does not finish within `writeTimeout`, when the board ends the
// stream to make room for a newer one of the same device, or when `closing` says so after a wake
// (the server closes the socket of a stream when it stops).
boost::asio::awaitable<void> sendTextEvents(boost::beast::tcp_stream& stream, std::shared_ptr<TextBoard> board, TextBoard::StreamId id,
                                            std::chrono::milliseconds keepAlive, std::chrono::milliseconds writeTimeout,
                                            std::function<bool()> closing);

}  // namespace tessaline::http
