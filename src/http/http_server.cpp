/*
 * Serves HTTP with one coroutine per connection, which reads a request, passes it to
 * handleRequest(), writes the reply and starts again while the connection is kept alive. bind()
 * creates the shared state and opens the port, serve() then starts admitting connections, and
 * close() ends the idle ones while busy ones finish their reply. Each coroutine shares ownership
 * of ServerShared, so that state outlives the HttpServer object if need be. The RequestContext is
 * held only by reference and must outlive them all.
 */
#include "http/http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <chrono>
#include <iostream>

#include "base/descriptor_budget.hpp"
#include "base/login_gate.hpp"
#include "base/tcp_listener.hpp"
#include "http/reply_writer.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
constexpr auto keepAliveTimeout = 60s;  // between requests
constexpr auto headerTimeout = 30s;     // for the rest of a request once it has begun
constexpr std::uint32_t headerLimit = 16 * 1024;
// Bodies are read whole into a string, so this bounds the memory one takes. A request over either
// limit fails the read, and the connection ends without a reply.
constexpr std::uint64_t requestBodyLimit = 64 * 1024;
// Connections open at once; one beyond is closed at once. A quarter of the descriptors at most,
// so FTP sessions, files being sent and the window always have theirs.
std::size_t connectionCap() { return std::min<std::size_t>(1024, descriptorBudget() / 4); }
// Awaits give back the error as a value instead of throwing, so a timeout or a dropped connection
// is an ordinary way out of the loop.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {
        beast::error_code ec;
        const auto remote = stream.socket().remote_endpoint(ec);
        // Read once, while the peer is most likely still there. Connections whose address cannot
        // be read share the name "unknown", and so share one entry in the login gate.
        peer = ec ? std::string("unknown") : remote.address().to_string();
    }
    beast::tcp_stream stream;
    std::string peer;
    bool idle = true;  // waiting for a request with nothing of it received yet
};

struct ServerShared {
    explicit ServerShared(asio::io_context& io, RequestContext& ctx)
        : listener(io.get_executor()),
          context(ctx),
          logins([&ctx](const std::string& address) {
              ctx.reportError("HTTP Server: too many failed logins from " + address + "; further attempts are slowed");
          }) {}
    TcpListener<Connection> listener;
    RequestContext& context;
    LoginGate logins;
};

namespace {

asio::awaitable<void> serveConnection(std::shared_ptr<ServerShared> shared, std::shared_ptr<Connection> connection) {
    // Lives outside the loop because a read may take in the start of the next request; those bytes
    // must be there for the next parser.
    beast::flat_buffer buffer;
    while (!shared->listener.closed()) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(requestBodyLimit);
        // Bytes left over from the last read mean a request has already begun: the connection is
        // not idle and gets 30 seconds instead of 60.
        connection->idle = buffer.size() == 0;
        connection->stream.expires_after(connection->idle ? keepAliveTimeout : headerTimeout);
        auto [readError, bytes] = co_await bhttp::async_read(connection->stream, buffer, parser, useTuple);
        connection->idle = false;
        if (readError) break;

        const auto& message = parser.get();
        Request request;
        request.method = message.method_string();
        request.target = message.target();
        const auto [first, last] = message.equal_range(bhttp::field::authorization);
        for (auto field = first; field != last; ++field) request.authorization.push_back(field->value());
        // A header sent twice counts as absent, since neither value can be preferred. The view
        // points into the parser, which lives until the end of this round.
        const auto single = [&message](bhttp::field name) -> std::optional<std::string_view> {
            if (message.count(name) != 1) return std::nullopt;
            return message.find(name)->value();
        };
        request.range = single(bhttp::field::range);
        request.ifRange = single(bhttp::field::if_range);
        request.ifNoneMatch = single(bhttp::field::if_none_match);
        // An address that keeps sending wrong credentials waits before each answer.
        const bool triesCredentials = !request.authorization.empty();
        // Nested, not one condition: GCC 12 awaits the middle of `a && co_await b && c` even when a is false.
        if (triesCredentials) {
            // The server may be closed during the wait; the request is then dropped unanswered.
            const bool held = co_await shared->logins.holdBack(connection->peer);
            if (held && shared->listener.closed()) break;
        }
        // Stands unless handleRequest() returns, so an exception still gives the client a complete
        // answer.
        Reply reply = TextReply{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Internal server error"};
        try {
            reply = handleRequest(request, shared->context);
        } catch (const std::exception& failure) {
            // The handler answers its own failures; anything left must not end the app loop.
            std::cout << "Error serving request: " << failure.what() << std::endl;
        }
        if (triesCredentials) {
            const unsigned status = std::visit([](const auto& r) { return r.status; }, reply);
            // Anything but 401 counts as a good login, a 404 included. A request without
            // credentials is not settled at all, so a browser's first 401, before it asks for the
            // password, is no failed attempt.
            shared->logins.settle(connection->peer, status != 401);
        }

        // closed() is asked again here, because the server may have closed since this round began;
        // the reply then also ends the connection.
        const ReplyFraming framing{.version = message.version(),
                                   .keepAlive = message.keep_alive() && !shared->listener.closed(),
                                   .headersOnly = message.method() == bhttp::verb::head};
        if (!co_await writeReply(connection->stream, reply, framing)) break;
    }
    beast::error_code ignored;
    connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    connection->stream.close();
}

}  // namespace

HttpServer::HttpServer(std::shared_ptr<ServerShared> shared) : shared_(std::move(shared)) {}

HttpServer::~HttpServer() { close(); }

std::unique_ptr<HttpServer> HttpServer::bind(asio::io_context& io, unsigned short port, RequestContext& context,
                                             boost::system::error_code& error) {
    auto shared = std::make_shared<ServerShared>(io, context);
    shared->listener.listen(port, error);
    if (error) return nullptr;
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(shared)));
}

unsigned short HttpServer::port() const { return shared_->listener.port(); }

void HttpServer::serve() {
    shared_->listener.serve({
        .cap = connectionCap(),
        .admit =
            [shared = shared_](tcp::socket socket) {
                auto connection = std::make_shared<Connection>(std::move(socket));
                // The coroutine and the listener get the same connection object, which is how
                // close() sees its idle flag.
                asio::co_spawn(connection->stream.get_executor(), serveConnection(shared, connection),
                               asio::detached);
                return connection;
            },
        .turnAway =
            [](tcp::socket socket) {
                beast::error_code ignored;
                socket.close(ignored);
            },
    });
}

// Closing an idle socket makes its pending read fail, which ends its coroutine. A busy one is left
// alone and leaves the loop after its reply. A second call does nothing, so the destructor may
// follow an explicit close().
void HttpServer::close() {
    if (shared_->listener.closed()) return;
    beast::error_code ignored;
    shared_->listener.forEachConnection([&ignored](Connection& connection) {
        if (connection.idle) connection.stream.socket().close(ignored);
    });
    shared_->listener.close();
}

}  // namespace tessaline::http
