#include "http/server/reply_writer.hpp"

#include "base/transfer_gauge.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>

#include "base/socket_file_sender.hpp"
#include "base/stall_watchdog.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

bool hasBody(unsigned status) { return status >= 200 && status != 204 && status != 304; }

template <typename Response>
void addHeaders(Response& response, const HeaderList& headers) {
    for (const auto& [name, value] : headers) response.insert(name, value);
}

asio::awaitable<bool> writeText(beast::tcp_stream& stream, TextReply& reply, ReplyFraming framing,
                                const HttpServerOptions& options) {
    bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(reply.status), framing.version};
    addHeaders(response, reply.headers);
    response.keep_alive(framing.keepAlive);
    if (hasBody(reply.status)) response.content_length(reply.body.size());
    if (!framing.headersOnly) response.body() = std::move(reply.body);
    stream.expires_after(options.writeTimeout);
    bhttp::response_serializer<bhttp::string_body> serializer{response};
    auto [ec, written] = framing.headersOnly ? co_await bhttp::async_write_header(stream, serializer, useTuple)
                                             : co_await bhttp::async_write(stream, serializer, useTuple);
    co_return !ec && framing.keepAlive;
}

asio::awaitable<bool> writeFile(beast::tcp_stream& stream, FileReply& reply, ReplyFraming framing,
                                const HttpServerOptions& options) {
    bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), framing.version};
    addHeaders(response, reply.headers);
    response.keep_alive(framing.keepAlive);
    const FilePart part = reply.part.value_or(FilePart{0, reply.file.size()});
    response.content_length(part.length);
    const bool sendBody = !framing.headersOnly && hasBody(reply.status) && part.length > 0;
    BodyCork cork(stream.socket(), sendBody);
    stream.expires_after(options.writeTimeout);
    bhttp::response_serializer<bhttp::empty_body> serializer{response};
    auto [ec, written] = co_await bhttp::async_write_header(stream, serializer, useTuple);
    if (ec) co_return false;
    stream.expires_never();
    if (!sendBody) co_return framing.keepAlive;
    const TransferGauge::Mark transfer(part.length >= TransferGauge::largeBytes);
    co_return co_await sendFileBody(stream.socket(), reply.file, part, options.sendStallTimeout) && framing.keepAlive;
}

// Waits until a paced body has more to give. False when the client went away first (the
// connection was closed, or the stall watchdog gave up on it): dropping the body then stops its
// maker. A client that sends its next request early is not watched any further; it waits in the
// socket until this answer is complete.
asio::awaitable<bool> awaitPacedBody(tcp::socket& socket, BodySource& source, bool& watchPeer) {
    using namespace asio::experimental::awaitable_operators;
    auto woken = std::make_shared<asio::steady_timer>(socket.get_executor(), asio::steady_timer::time_point::max());
    // Called on the maker's thread: the timer is only touched on the connection's own.
    source.whenReady([woken] {
        asio::post(woken->get_executor(), [woken] { woken->expires_at(asio::steady_timer::time_point::min()); });
    });
    for (;;) {
        if (!watchPeer) {
            co_await woken->async_wait(useTuple);
            co_return true;
        }
        const auto first = co_await (woken->async_wait(useTuple) || socket.async_wait(tcp::socket::wait_read, useTuple));
        if (first.index() == 0) co_return true;
        beast::error_code error = std::get<0>(std::get<1>(first));
        // Readable with nothing to read: the client closed the connection.
        if (error || socket.available(error) == 0 || error) co_return false;
        watchPeer = false;
    }
}

// A body made while it is sent: with Content-Length when it came whole in its first piece,
// otherwise in chunks (or, for an HTTP/1.0 client, up to the closing of the connection). The
// pieces of a paced body go out as they come, without holding back partial packets.
asio::awaitable<bool> writeStream(beast::tcp_stream& stream, StreamReply& reply, ReplyFraming framing,
                                  const HttpServerOptions& options, FailureReport& report) {
    constexpr std::size_t pieceBudget = 256 * 1024;
    const bool complete = !reply.source;
    const bool chunked = !complete && framing.version >= 11;
    bool keepAlive = framing.keepAlive;
    if (!complete && !chunked) keepAlive = false;
    bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), framing.version};
    addHeaders(response, reply.headers);
    response.keep_alive(keepAlive);
    if (complete) response.content_length(reply.head.size());
    if (chunked) response.chunked(true);
    auto& socket = stream.socket();
    const bool paced = reply.source && reply.source->paced();
    BodyCork cork(socket, !framing.headersOnly && !paced);
    stream.expires_after(options.writeTimeout);
    bhttp::response_serializer<bhttp::empty_body> serializer{response};
    auto [ec, written] = co_await bhttp::async_write_header(stream, serializer, useTuple);
    if (ec) co_return false;
    stream.expires_never();
    if (framing.headersOnly) co_return keepAlive;

    StallWatchdog<tcp::socket> watchdog(socket, options.sendStallTimeout);
    std::string piece = std::move(reply.head);
    bool watchPeer = true;
    for (;;) {
        if (!piece.empty()) {
            char size[20];
            const int sizeLength = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            const std::array<asio::const_buffer, 3> framed{asio::buffer(size, static_cast<std::size_t>(sizeLength)),
                                                           asio::buffer(piece), asio::buffer("\r\n", 2)};
            auto [writeError, n] = chunked ? co_await asio::async_write(socket, framed, useTuple)
                                           : co_await asio::async_write(socket, asio::buffer(piece), useTuple);
            if (writeError || watchdog.expired()) co_return false;
            watchdog.progressed();
        }
        if (!reply.source) break;
        piece.clear();
        try {
            if (!reply.source->produce(piece, pieceBudget)) reply.source.reset();
        } catch (const std::exception& failure) {
            // Too late for an error status: the client sees the body end early.
            reportServingFailure(report, failure.what());
            co_return false;
        }
        if (paced && piece.empty() && reply.source) {
            if (!co_await awaitPacedBody(socket, *reply.source, watchPeer)) co_return false;
            continue;
        }
        co_await asio::post(socket.get_executor(), asio::use_awaitable);  // let other connections run
    }
    if (chunked) {
        auto [endError, n] = co_await asio::async_write(socket, asio::buffer("0\r\n\r\n", 5), useTuple);
        if (endError) co_return false;
    }
    co_return keepAlive;
}

}  // namespace

asio::awaitable<bool> writeReply(beast::tcp_stream& stream, Reply& reply, ReplyFraming framing,
                                 const HttpServerOptions& options, FailureReport& report) {
    if (auto* text = std::get_if<TextReply>(&reply)) co_return co_await writeText(stream, *text, framing, options);
    if (auto* file = std::get_if<FileReply>(&reply)) co_return co_await writeFile(stream, *file, framing, options);
    co_return co_await writeStream(stream, std::get<StreamReply>(reply), framing, options, report);
}

void reportServingFailure(FailureReport& report, const std::string& what) {
    report.reportRepeatedError("serving " + what, "Error serving request: " + what);
}

}  // namespace tessaline::http
