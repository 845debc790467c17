#include "http/server/continued_reply.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/socket_file_sender.hpp"
#include "base/stall_watchdog.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using Step = Continuation::Step;

namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t pieceBudget = 256 * 1024;

// One continued reply on its way out.
class ContinuedWriter {
public:
    ContinuedWriter(ReplyConnection& connection, Continuation& reply, const HttpServerOptions& options,
                    FailureReport& report)
        : connection_(connection), reply_(reply), manner_(reply.manner()), options_(options), report_(report) {}

    asio::awaitable<bool> write(ReplyFraming framing) {
        // The first piece, which may have to wait (a thumbnail being made).
        const auto first = co_await next(false);
        if (!first) co_return false;
        if (*first == Step::end) {
            // Whole in its first piece: it goes out with its length, like any reply held in memory.
            co_return co_await writeWholeReply(connection_.stream, reply_.status(), reply_.headers(), piece_, framing,
                                               options_);
        }
        // Otherwise in chunks, or up to the closing of the connection (HTTP/1.0, an event stream).
        const bool chunked = framing.version >= 11 && !manner_.eventStream;
        const bool keepAlive = framing.keepAlive && chunked;
        bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply_.status()),
                                                    manner_.eventStream ? 11u : framing.version};
        addHeaders(response, reply_.headers());
        response.keep_alive(keepAlive);
        if (chunked) response.chunked(true);
        auto& socket = connection_.stream.socket();
        BodyCork cork(socket, !framing.headersOnly && !manner_.paced);
        connection_.stream.expires_after(options_.writeTimeout);
        bhttp::response_serializer<bhttp::empty_body> serializer{response};
        auto [ec, written] = co_await bhttp::async_write_header(connection_.stream, serializer, useTuple);
        if (ec) co_return false;
        connection_.stream.expires_never();
        if (framing.headersOnly) co_return keepAlive;

        StallWatchdog<tcp::socket> watchdog(socket, options_.sendStallTimeout);
        for (Step step = *first;;) {
            if (!piece_.empty()) {
                char size[20];
                const int sizeLength = std::snprintf(size, sizeof size, "%zx\r\n", piece_.size());
                const auto bytes = asio::buffer(piece_.data(), piece_.size());
                const std::array<asio::const_buffer, 3> framed{asio::buffer(size, static_cast<std::size_t>(sizeLength)),
                                                               bytes, asio::buffer("\r\n", 2)};
                auto [writeError, n] = chunked ? co_await asio::async_write(socket, framed, useTuple)
                                               : co_await asio::async_write(socket, bytes, useTuple);
                if (writeError || watchdog.expired()) co_return false;
                watchdog.progressed();
            }
            if (step == Step::end) break;
            const auto following = co_await next(true);
            if (!following) co_return false;
            step = *following;
            co_await asio::post(socket.get_executor(), asio::use_awaitable);  // let other connections run
        }
        if (chunked) {
            auto [endError, n] = co_await asio::async_write(socket, asio::buffer("0\r\n\r\n", 5), useTuple);
            if (endError) co_return false;
        }
        co_return keepAlive;
    }

private:
    enum class Woken { ready, quiet, gone };

    // The next piece into piece_, waited for while the reply has nothing. Nothing when the reply
    // cannot go on: it failed, the client went away, or the server closes a reply that ends with it.
    asio::awaitable<std::optional<Step>> next(bool begun) {
        piece_ = {};
        for (;;) {
            if (manner_.endsWithServer && connection_.closing()) co_return std::nullopt;
            Continuation::Piece piece;
            try {
                piece = reply_.resume(pieceBudget);
            } catch (const std::exception& failure) {
                // Too late for an error status: the client sees the body end early.
                reportServingFailure(report_, failure.what());
                co_return std::nullopt;
            }
            piece_ = piece.bytes;
            if (piece.step != Step::wait) co_return piece.step;
            connection_.waiting = manner_.endsWithServer;
            const Woken woken = co_await awaitReady(begun && !manner_.quietLine.empty());
            connection_.waiting = false;
            if (woken == Woken::gone) co_return std::nullopt;
            if (woken == Woken::quiet) {
                piece_ = manner_.quietLine;
                co_return Step::more;
            }
        }
    }

    // Waits until the reply has more to give, watching the client meanwhile: one that hangs up
    // (or, on an event stream, sends anything) is gone, and dropping the reply then stops its
    // maker; so is one the stall watchdog gave up on. A client that sends its next request early
    // is not watched any further: it waits in the socket until this reply is complete.
    asio::awaitable<Woken> awaitReady(bool quietLineDue) {
        using namespace asio::experimental::awaitable_operators;
        auto& socket = connection_.stream.socket();
        auto woken = std::make_shared<asio::steady_timer>(socket.get_executor(), asio::steady_timer::time_point::max());
        // Called on the maker's thread: the timer is only touched on the connection's own.
        reply_.whenReady([woken] {
            asio::post(woken->get_executor(), [woken] { woken->expires_at(asio::steady_timer::time_point::min()); });
        });
        asio::steady_timer quiet(socket.get_executor(), asio::steady_timer::time_point::max());
        if (quietLineDue) quiet.expires_after(options_.textKeepAlive);
        for (;;) {
            if (!watchPeer_) {
                const auto first = co_await (woken->async_wait(useTuple) || quiet.async_wait(useTuple));
                co_return first.index() == 0 ? Woken::ready : Woken::quiet;
            }
            const auto first = co_await (woken->async_wait(useTuple) || socket.async_wait(tcp::socket::wait_read, useTuple) ||
                                         quiet.async_wait(useTuple));
            if (first.index() == 0) co_return Woken::ready;
            if (first.index() == 2) co_return Woken::quiet;
            // An event stream is never asked anything: what the client sends ends it.
            if (manner_.eventStream) co_return Woken::gone;
            beast::error_code error = std::get<0>(std::get<1>(first));
            // Readable with nothing to read: the client closed the connection.
            if (error || socket.available(error) == 0 || error) co_return Woken::gone;
            watchPeer_ = false;
        }
    }

    ReplyConnection& connection_;
    Continuation& reply_;
    const Continuation::Manner manner_;
    const HttpServerOptions& options_;
    FailureReport& report_;
    std::string_view piece_;  // what goes out next, kept by the reply until it is resumed again
    bool watchPeer_ = true;
};

}  // namespace

asio::awaitable<bool> writeContinuedReply(ReplyConnection& connection, Continuation& reply, ReplyFraming framing,
                                          const HttpServerOptions& options, FailureReport& report) {
    ContinuedWriter writer(connection, reply, options, report);
    co_return co_await writer.write(framing);
}

}  // namespace tessaline::http
