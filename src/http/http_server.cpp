#include "http/http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <list>

#include "base/descriptor_budget.hpp"
#include "base/login_throttle.hpp"
#include "base/socket_file_sender.hpp"
#include "base/stall_watchdog.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
constexpr auto keepAliveTimeout = 60s;
constexpr auto headerTimeout = 30s;
constexpr auto stallTimeout = 60s;  // a body that the client stops taking
constexpr std::uint32_t headerLimit = 16 * 1024;
constexpr std::uint64_t requestBodyLimit = 64 * 1024;
// Connections open at once; one beyond is closed at once. A quarter of the descriptors at most,
// so FTP sessions, files being sent and the window always have theirs.
std::size_t connectionCap() { return std::min<std::size_t>(1024, descriptorBudget() / 4); }
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {
        beast::error_code ec;
        const auto remote = stream.socket().remote_endpoint(ec);
        peer = ec ? std::string("unknown") : remote.address().to_string();
    }
    beast::tcp_stream stream;
    std::string peer;
    bool idle = true;  // waiting for a request with nothing of it received yet
};

struct ServerShared {
    explicit ServerShared(asio::io_context& io, RequestContext& ctx) : acceptor(io), context(ctx) {}
    tcp::acceptor acceptor;
    RequestContext& context;
    bool closing = false;
    std::list<std::weak_ptr<Connection>> connections;
    std::size_t maxConnections = connectionCap();
    LoginThrottle throttle;
};

namespace {

bool hasBody(unsigned status) { return status >= 200 && status != 204 && status != 304; }

template <typename Response>
void addHeaders(Response& response, const HeaderList& headers) {
    for (const auto& [name, value] : headers) response.insert(name, value);
}

asio::awaitable<bool> writeText(Connection& connection, TextReply& reply, unsigned version, bool keepAlive,
                                bool headRequest) {
    bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(reply.status), version};
    addHeaders(response, reply.headers);
    response.keep_alive(keepAlive);
    if (hasBody(reply.status)) response.content_length(reply.body.size());
    if (!headRequest) response.body() = std::move(reply.body);
    connection.stream.expires_after(keepAliveTimeout);
    bhttp::response_serializer<bhttp::string_body> serializer{response};
    auto [ec, written] = headRequest ? co_await bhttp::async_write_header(connection.stream, serializer, useTuple)
                                     : co_await bhttp::async_write(connection.stream, serializer, useTuple);
    co_return !ec;
}

asio::awaitable<bool> writeFile(Connection& connection, FileReply& reply, unsigned version, bool keepAlive,
                                bool headRequest) {
    bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), version};
    addHeaders(response, reply.headers);
    response.keep_alive(keepAlive);
    const FilePart part = reply.part.value_or(FilePart{0, reply.file.size()});
    response.content_length(part.length);
    const bool sendBody = !headRequest && hasBody(reply.status) && part.length > 0;
    BodyCork cork(connection.stream.socket(), sendBody);
    connection.stream.expires_after(keepAliveTimeout);
    bhttp::response_serializer<bhttp::empty_body> serializer{response};
    auto [ec, written] = co_await bhttp::async_write_header(connection.stream, serializer, useTuple);
    if (ec) co_return false;
    connection.stream.expires_never();
    if (!sendBody) co_return true;
    // A failure after the headers have gone out can only be reported by ending the connection.
    co_return co_await sendFileBody(connection.stream.socket(), reply.file, part);
}

// A body made while it is sent: with Content-Length when it came whole in its first piece,
// otherwise in chunks (or, for an HTTP/1.0 client, up to the closing of the connection). True
// when the connection can take another request.
asio::awaitable<bool> writeStream(Connection& connection, StreamReply& reply, unsigned version, bool keepAlive,
                                  bool headRequest) {
    constexpr std::size_t pieceBudget = 256 * 1024;
    const bool complete = !reply.source;
    const bool chunked = !complete && version >= 11;
    if (!complete && !chunked) keepAlive = false;
    bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), version};
    addHeaders(response, reply.headers);
    response.keep_alive(keepAlive);
    if (complete) response.content_length(reply.head.size());
    if (chunked) response.chunked(true);
    auto& socket = connection.stream.socket();
    BodyCork cork(socket, !headRequest);
    connection.stream.expires_after(keepAliveTimeout);
    bhttp::response_serializer<bhttp::empty_body> serializer{response};
    auto [ec, written] = co_await bhttp::async_write_header(connection.stream, serializer, useTuple);
    if (ec) co_return false;
    connection.stream.expires_never();
    if (headRequest) co_return keepAlive;

    StallWatchdog<tcp::socket> watchdog(socket, stallTimeout);
    std::string piece = std::move(reply.head);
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
            std::cout << "Error serving request: " << failure.what() << std::endl;
            co_return false;
        }
        co_await asio::post(socket.get_executor(), asio::use_awaitable);  // let other connections run
    }
    if (chunked) {
        auto [endError, n] = co_await asio::async_write(socket, asio::buffer("0\r\n\r\n", 5), useTuple);
        if (endError) co_return false;
    }
    co_return keepAlive;
}

asio::awaitable<void> serveConnection(std::shared_ptr<ServerShared> shared, std::shared_ptr<Connection> connection) {
    beast::flat_buffer buffer;
    while (!shared->closing) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(requestBodyLimit);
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
        const auto single = [&message](bhttp::field name) -> std::optional<std::string_view> {
            if (message.count(name) != 1) return std::nullopt;
            return message.find(name)->value();
        };
        request.range = single(bhttp::field::range);
        request.ifRange = single(bhttp::field::if_range);
        request.ifNoneMatch = single(bhttp::field::if_none_match);
        // An address that keeps sending wrong credentials waits before each answer.
        const bool triesCredentials = !request.authorization.empty();
        if (triesCredentials) {
            if (const auto delay = shared->throttle.delayFor(connection->peer); delay.count() > 0) {
                asio::steady_timer wait(connection->stream.get_executor(), delay);
                co_await wait.async_wait(useTuple);
                if (shared->closing) break;
            }
        }
        Reply reply = TextReply{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Internal server error"};
        try {
            reply = handleRequest(request, shared->context);
        } catch (const std::exception& failure) {
            // The handler answers its own failures; anything left must not end the app loop.
            std::cout << "Error serving request: " << failure.what() << std::endl;
        }
        if (triesCredentials) {
            const unsigned status = std::visit([](const auto& r) { return r.status; }, reply);
            if (status != 401) {
                shared->throttle.recordSuccess(connection->peer);
            } else if (shared->throttle.recordFailure(connection->peer)) {
                shared->context.reportError("HTTP Server: too many failed logins from " + connection->peer +
                                            "; further attempts are slowed");
            }
        }

        const bool keepAlive = message.keep_alive() && !shared->closing;
        const bool headRequest = message.method() == bhttp::verb::head;
        bool written = false;
        if (auto* textReply = std::get_if<TextReply>(&reply))
            written = co_await writeText(*connection, *textReply, message.version(), keepAlive, headRequest);
        else if (auto* fileReply = std::get_if<FileReply>(&reply))
            written = co_await writeFile(*connection, *fileReply, message.version(), keepAlive, headRequest);
        else
            written = co_await writeStream(*connection, std::get<StreamReply>(reply), message.version(), keepAlive,
                                           headRequest);
        if (!written || !keepAlive) break;
    }
    beast::error_code ignored;
    connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    connection->stream.close();
}

asio::awaitable<void> acceptLoop(std::shared_ptr<ServerShared> shared) {
    for (;;) {
        auto [ec, socket] = co_await shared->acceptor.async_accept(useTuple);
        if (shared->closing || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors or a connection reset before it was accepted: try again shortly.
            asio::steady_timer pause(shared->acceptor.get_executor(), 50ms);
            co_await pause.async_wait(useTuple);
            if (shared->closing) co_return;
            continue;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        shared->connections.remove_if([](const auto& weak) { return weak.expired(); });
        if (shared->connections.size() >= shared->maxConnections) {
            socket.close(ignored);
            continue;
        }
        auto connection = std::make_shared<Connection>(std::move(socket));
        shared->connections.push_back(connection);
        asio::co_spawn(shared->acceptor.get_executor(), serveConnection(shared, connection), asio::detached);
    }
}

}  // namespace

HttpServer::HttpServer(std::shared_ptr<ServerShared> shared) : shared_(std::move(shared)) {}

HttpServer::~HttpServer() { close(); }

std::unique_ptr<HttpServer> HttpServer::bind(asio::io_context& io, unsigned short port, RequestContext& context,
                                             boost::system::error_code& error) {
    auto shared = std::make_shared<ServerShared>(io, context);
    auto& acceptor = shared->acceptor;
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
    acceptor.open(endpoint.protocol(), ec);
#ifdef _WIN32
    // No other socket may take over the port while we hold it.
    if (!ec) {
        BOOL exclusive = TRUE;
        if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                         reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0)
            ec.assign(::WSAGetLastError(), asio::error::get_system_category());
    }
#else
    // Lets a restart bind while old connections linger in TIME_WAIT; a second listener on the
    // port is still refused on Linux.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec;
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(shared)));
}

unsigned short HttpServer::port() const {
    beast::error_code ec;
    const auto endpoint = shared_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void HttpServer::serve() { asio::co_spawn(shared_->acceptor.get_executor(), acceptLoop(shared_), asio::detached); }

void HttpServer::close() {
    if (shared_->closing) return;
    shared_->closing = true;
    beast::error_code ignored;
    shared_->acceptor.close(ignored);
    for (const auto& weak : shared_->connections)
        if (const auto connection = weak.lock(); connection && connection->idle) connection->stream.socket().close(ignored);
    shared_->connections.clear();
}

}  // namespace tessaline::http
