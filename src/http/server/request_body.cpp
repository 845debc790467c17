/*
 * Handles a request's body after its header has been parsed. receiveBody passes it to a writer,
 * discardBody drops it within a limit, and lingerAndClose ends a connection whose body was left
 * unread. Both readers take the buffer that the header was read into, because it may already hold
 * the start of the body. When either returns false, the rest of the body may still be on its way,
 * so the next bytes cannot be taken for a new request.
 */
#include "http/server/request_body.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <algorithm>
#include <array>
#include <span>
#include <tuple>

#include "base/stall_watchdog.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;

namespace {
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

asio::awaitable<bool> receiveBody(const HttpServerOptions& options, beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                  RequestParser& parser, BodyWriter& writer, std::vector<char>& chunk) {
    // uploadChunk must be above zero: an empty chunk would make reads that bring nothing, and the
    // loops would not advance.
    chunk.resize(options.uploadChunk);
    stream.expires_never();
    // Reads made directly on the socket bypass the stream's own timer. The watchdog limits the
    // time between two arrivals, not the length of the whole upload.
    StallWatchdog<tcp::socket> watchdog(stream.socket(), options.uploadStallTimeout);
    if (const auto length = parser.content_length_remaining(); length && !parser.chunked()) {
        // A body of known length goes from the socket straight into the chunk: the parser would
        // read it in small pieces and copy each once more.
        std::uint64_t remaining = *length;
        // The buffer can hold more than this body. With 700 bytes buffered and 500 remaining, 500
        // are written and 200 stay for the next request.
        const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
        if (buffered > 0) {
            const auto* bytes = static_cast<const char*>(buffer.data().data());
            if (!writer.write(std::span<const char>(bytes, buffered))) co_return false;
            buffer.consume(buffered);
            remaining -= buffered;
        }
        while (remaining > 0) {
            // Never asks for more than the body still has, so nothing of a following request is
            // read into the chunk and lost.
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), remaining));
            auto [error, received] =
                co_await stream.socket().async_read_some(asio::buffer(chunk.data(), wanted), useTuple);
            if (received > 0) {
                watchdog.progressed();
                remaining -= received;
                // Written before the error is looked at, so bytes that came just ahead of a
                // failure still reach the writer.
                if (!writer.write(std::span<const char>(chunk.data(), received))) co_return false;
            }
            if (error) co_return false;
        }
        // The parser never saw these bytes, so its is_done() does not tell that the body is
        // complete; the returned value does.
        co_return true;
    }
    while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        auto [error, ignored] = co_await bhttp::async_read(stream, buffer, parser, useTuple);
        // The parser lowers size to the room left: with a chunk of 1000 bytes and 400 left, 600
        // arrived.
        const std::size_t received = chunk.size() - parser.get().body().size;
        if (received > 0) {
            watchdog.progressed();
            if (!writer.write(std::span<const char>(chunk.data(), received))) co_return false;
        }
        // need_buffer only means that the chunk is full, and the next round offers it again.
        if (error && error != bhttp::error::need_buffer) co_return false;
    }
    co_return true;
}

asio::awaitable<bool> discardBody(beast::tcp_stream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                                  std::uint64_t limit) {
    std::array<char, 8192> sink{};
    std::uint64_t total = 0;
    while (!parser.is_done()) {
        parser.get().body().data = sink.data();
        parser.get().body().size = sink.size();
        auto [error, ignored] = co_await bhttp::async_read(stream, buffer, parser, useTuple);
        total += sink.size() - parser.get().body().size;
        // A body of exactly the limit passes. The test follows each read, so up to one sink's
        // worth beyond the limit may have been read.
        if ((error && error != bhttp::error::need_buffer) || total > limit) co_return false;
    }
    co_return true;
}

asio::awaitable<void> lingerAndClose(beast::tcp_stream& stream, HttpServerOptions::Duration linger) {
    beast::error_code error;
    stream.socket().shutdown(tcp::socket::shutdown_send, error);
    // Set once for the whole loop, so a client that keeps sending cannot stretch it. If the
    // shutdown failed, the loop is skipped and the stream closed at once.
    stream.expires_after(linger);
    std::array<char, 16384> sink{};
    while (!error) std::tie(error, std::ignore) = co_await stream.async_read_some(asio::buffer(sink), useTuple);
    stream.close();
}

bool expectsContinue(const bhttp::request<bhttp::buffer_body>& message) {
    const auto expect = message.find(bhttp::field::expect);
    return expect != message.end() && beast::iequals(expect->value(), "100-continue");
}

}  // namespace tessaline::http
