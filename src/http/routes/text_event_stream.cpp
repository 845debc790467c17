#include "http/routes/text_event_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <string>

#include "http/request_handler.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
using asio::ip::tcp;

boost::asio::awaitable<void> sendTextEvents(boost::beast::tcp_stream& stream, std::shared_ptr<TextBoard> board, TextBoard::StreamId id,
                                            std::chrono::milliseconds keepAlive, std::chrono::milliseconds writeTimeout,
                                            std::function<bool()> closing) {
    using namespace asio::experimental::awaitable_operators;
    constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer woken(executor, asio::steady_timer::time_point::max());
    board->setWake(id, [&woken] { woken.cancel(); });
    struct Unwake {
        TextBoard& board;
        TextBoard::StreamId id;
        ~Unwake() { board.setWake(id, nullptr); }
    } unwake{*board, id};

    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(TextEventStream::contentType) +
                       "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
                       TextEventStream::opening(*board);
    // What to send next: its own text at first and for keep-alives, a posted text's shared event.
    std::shared_ptr<const std::string> out = std::make_shared<const std::string>(std::move(head));
    std::uint64_t sent = board->latest() ? board->latest()->id : 0;
    for (;;) {
        if (out) {
            stream.expires_after(writeTimeout);
            auto [error, written] = co_await asio::async_write(stream, asio::buffer(*out), useTuple);
            if (error) co_return;
            out.reset();
        }
        stream.expires_never();
        if (closing() || board->streamEnded(id)) co_return;
        // Only while this stream waits can a text be posted (one thread): one posted during the
        // write is seen here.
        if (board->latest() && board->latest()->id != sent) {
            sent = board->latest()->id;
            out = board->latest()->event;
            continue;
        }
        asio::steady_timer quiet(executor, keepAlive);
        woken.expires_at(asio::steady_timer::time_point::max());
        auto& socket = stream.socket();
        const auto first =
            co_await (woken.async_wait(useTuple) || socket.async_wait(tcp::socket::wait_read, useTuple) || quiet.async_wait(useTuple));
        if (first.index() == 1) co_return;  // the client closed, or sent what an event stream never asks
        if (first.index() == 2) out = std::make_shared<const std::string>(": still here\n\n");
    }
}

}  // namespace tessaline::http
