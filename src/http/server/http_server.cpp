#include "http/server/http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <tuple>
#include <chrono>

#include "base/descriptor_budget.hpp"
#include "base/login_gate.hpp"
#include "base/stall_watchdog.hpp"
#include "base/transfer_gauge.hpp"
#include "base/tcp_listener.hpp"
#include "http/auth.hpp"
#include "share/listing_cache.hpp"
#include "http/server/reply_writer.hpp"
#include "http/routes/text_event_stream.hpp"
#include "http/routes/thumbnail_failures.hpp"
#include "http/routes/thumbnail_route.hpp"
#include "http/transfer_coding.hpp"
#include "share/upload_book.hpp"
#include "share/upload_workspace.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
// Connections open at once; one beyond is closed at once.
std::size_t connectionCap(const HttpServerOptions& options) {
    if (options.connectionCap > 0) return options.connectionCap;
    return std::min<std::size_t>(1024, descriptorBudget() / 4);
}
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)), accepted(std::chrono::steady_clock::now()) {
        beast::error_code ec;
        const auto remote = stream.socket().remote_endpoint(ec);
        peer = ec ? std::string("unknown") : remote.address().to_string();
    }
    beast::tcp_stream stream;
    std::string peer;
    std::chrono::steady_clock::time_point accepted;
    bool idle = true;       // waiting for a request with nothing of it received yet
    bool awaitingRequest = true;  // no complete request yet, or between requests
    bool receiving = false;  // taking an upload's body
    bool waiting = false;    // for a thumbnail to be made
};

struct ServerShared {
    ServerShared(asio::io_context& io, RequestContext& ctx, const HttpServerOptions& serverOptions,
                 std::shared_ptr<LoginGate> loginGate)
        : options(serverOptions),
          executor(io.get_executor()),
          listener(io.get_executor()),
          context(ctx),
          logins(loginGate ? std::move(loginGate) : std::make_shared<LoginGate>()),
          thumbnailFailures(io.get_executor(), [&ctx](std::string line) { ctx.reportError(std::move(line)); }) {}
    const HttpServerOptions options;
    asio::any_io_executor executor;
    TcpListener<Connection> listener;
    RequestContext& context;
    // Shared with the FTP server, which counts its logins against the same addresses.
    std::shared_ptr<LoginGate> logins;
    UploadBook uploads;
    ListingCache listings;
    ThumbnailFailureTally thumbnailFailures;
    std::shared_ptr<asio::steady_timer> sweepTimer;
};

namespace {

using RequestParser = bhttp::request_parser<bhttp::buffer_body>;

// Feeds the rest of a request's body to the writer as it arrives. True when all of it came.
asio::awaitable<bool> receiveBody(const HttpServerOptions& options, Connection& connection, beast::flat_buffer& buffer,
                                  RequestParser& parser, BodyWriter& writer, std::vector<char>& chunk) {
    chunk.resize(options.uploadChunk);
    connection.stream.expires_never();
    StallWatchdog<tcp::socket> watchdog(connection.stream.socket(), options.uploadStallTimeout);
    if (const auto length = parser.content_length_remaining(); length && !parser.chunked()) {
        // A body of known length goes from the socket straight into the chunk: the parser would
        // read it in small pieces and copy each once more.
        std::uint64_t remaining = *length;
        const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
        if (buffered > 0) {
            const auto* bytes = static_cast<const char*>(buffer.data().data());
            if (!writer.write(std::span<const char>(bytes, buffered))) co_return false;
            buffer.consume(buffered);
            remaining -= buffered;
        }
        while (remaining > 0) {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), remaining));
            auto [error, received] =
                co_await connection.stream.socket().async_read_some(asio::buffer(chunk.data(), wanted), useTuple);
            if (received > 0) {
                watchdog.progressed();
                remaining -= received;
                if (!writer.write(std::span<const char>(chunk.data(), received))) co_return false;
            }
            if (error) co_return false;
        }
        co_return true;
    }
    while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        auto [error, ignored] = co_await bhttp::async_read(connection.stream, buffer, parser, useTuple);
        const std::size_t received = chunk.size() - parser.get().body().size;
        if (received > 0) {
            watchdog.progressed();
            if (!writer.write(std::span<const char>(chunk.data(), received))) co_return false;
        }
        if (error && error != bhttp::error::need_buffer) co_return false;
    }
    co_return true;
}

// Reads and drops the body of a request that does not write; false when it is too large for one.
asio::awaitable<bool> discardBody(beast::tcp_stream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                                  std::uint64_t limit) {
    std::array<char, 8192> sink{};
    std::uint64_t total = 0;
    while (!parser.is_done()) {
        parser.get().body().data = sink.data();
        parser.get().body().size = sink.size();
        auto [error, ignored] = co_await bhttp::async_read(stream, buffer, parser, useTuple);
        total += sink.size() - parser.get().body().size;
        if ((error && error != bhttp::error::need_buffer) || total > limit) co_return false;
    }
    co_return true;
}

// After answering a request whose body was not read to its end: stop sending and read what the
// client still sends for a moment, so that the answer is not lost to a reset connection.
asio::awaitable<void> lingerAndClose(beast::tcp_stream& stream, HttpServerOptions::Duration linger) {
    beast::error_code error;
    stream.socket().shutdown(tcp::socket::shutdown_send, error);
    stream.expires_after(linger);
    std::array<char, 16384> sink{};
    while (!error) std::tie(error, std::ignore) = co_await stream.async_read_some(asio::buffer(sink), useTuple);
    stream.close();
}

bool expectsContinue(const bhttp::request<bhttp::buffer_body>& message) {
    const auto expect = message.find(bhttp::field::expect);
    return expect != message.end() && beast::iequals(expect->value(), "100-continue");
}

// The thumbnail once it is made, or nothing when the client hung up first (its tile left the
// screen): the work is then dropped unless someone else waits for it.
asio::awaitable<std::optional<Reply>> awaitThumbnail(ServerShared& shared, Connection& connection, ThumbnailWait& wait) {
    using namespace asio::experimental::awaitable_operators;
    ThumbnailSource& source = *shared.context.thumbnails();
    auto arrived = std::make_shared<asio::steady_timer>(shared.executor, asio::steady_timer::time_point::max());
    auto result = std::make_shared<std::optional<ThumbnailOutcome>>();
    const auto ticket = source.order(wait.key, [arrived, result](ThumbnailOutcome outcome) {
        asio::post(arrived->get_executor(), [arrived, result, outcome = std::move(outcome)]() mutable {
            *result = std::move(outcome);
            arrived->cancel();
        });
    });
    bool watchPeer = true;
    while (!*result) {
        if (!watchPeer) {
            co_await arrived->async_wait(useTuple);
            continue;
        }
        auto& socket = connection.stream.socket();
        const auto first = co_await (arrived->async_wait(useTuple) || socket.async_wait(tcp::socket::wait_read, useTuple));
        if (first.index() == 0) continue;
        beast::error_code error = std::get<0>(std::get<1>(first));
        // Readable with nothing to read: the client closed the connection.
        if (error || socket.available(error) == 0 || error) {
            source.cancel(ticket);
            co_return std::nullopt;
        }
        watchPeer = false;  // the next request came early; it waits in the socket
    }
    const bool failed = (*result)->kind == ThumbnailOutcome::Kind::unreadable;
    Reply reply = thumbnailReply(wait, std::move(**result));
    if (failed) shared.thumbnailFailures.count(wait.folder);
    co_return reply;
}

// Whether a request's credentials let it in, decided before its turn at the login gate.
bool credentialsRight(RequestContext& context, const Request& request) {
    const SharingSnapshot sharing = context.sharing();
    return sharing.access.allowAnonymous || isAuthenticated(sharing.access, request.authorization);
}

void settleLogin(ServerShared& shared, const std::string& peer, LoginGate::Pass& login, bool loggedIn) {
    if (shared.logins->settle(login, loggedIn))
        shared.context.reportError("HTTP Server: too many failed logins from " + peer + "; further attempts are slowed");
}

asio::awaitable<void> serveConnection(std::shared_ptr<ServerShared> shared, std::shared_ptr<Connection> connection) {
    beast::flat_buffer buffer;
    std::vector<char> uploadBuffer;
    const HttpServerOptions& options = shared->options;
    bool firstRequest = true;
    while (!shared->listener.closed()) {
        RequestParser parser;
        parser.header_limit(options.headerLimit);
        // Uploads may be of any size; every other request is held to requestBodyLimit as it is read.
        parser.body_limit(boost::none);
        connection->idle = buffer.size() == 0;
        connection->awaitingRequest = true;
        const auto wait = connection->idle ? options.keepAliveTimeout : options.headerTimeout;
        // A new connection has its whole first request to send within firstRequestTimeout.
        connection->stream.expires_at(firstRequest ? std::min(connection->accepted + options.firstRequestTimeout,
                                                              std::chrono::steady_clock::now() + wait)
                                                   : std::chrono::steady_clock::now() + wait);
        auto [readError, bytes] = co_await bhttp::async_read_header(connection->stream, buffer, parser, useTuple);
        connection->idle = connection->awaitingRequest = false;
        firstRequest = false;
        if (readError) break;

        const auto& message = parser.get();
        Request request;
        request.method = message.method_string();
        request.target = message.target();
        request.peer = connection->peer;
        request.http11 = message.version() >= 11;
        const auto [first, last] = message.equal_range(bhttp::field::authorization);
        for (auto field = first; field != last; ++field) request.authorization.push_back(field->value());
        for (const auto& field : message) request.fields.emplace_back(field.name_string(), field.value());
        const auto single = [&message](bhttp::field name) -> std::optional<std::string_view> {
            if (message.count(name) != 1) return std::nullopt;
            return message.find(name)->value();
        };
        request.range = single(bhttp::field::range);
        request.ifRange = single(bhttp::field::if_range);
        request.ifNoneMatch = single(bhttp::field::if_none_match);
        // Logins are paced per address: an address that keeps sending wrong credentials waits
        // before each answer, and one with too many attempts waiting already is closed at once.
        const bool triesCredentials = !request.authorization.empty();
        // The verdict is the credentials' own, whatever the route answers (a malformed target
        // with wrong credentials is no success).
        const bool credentialsPass = triesCredentials && credentialsRight(shared->context, request);
        LoginGate::Pass login;
        // Nested, not one condition: GCC 12 awaits the middle of `a && co_await b && c` even when a is false.
        if (triesCredentials) {
            login = co_await shared->logins->enter(connection->peer, credentialsPass);
            if (!login.admitted()) break;
            if (login.waited() && shared->listener.closed()) break;
        }
        // A body in a coding not understood has no end the parser can find: answered, then closed.
        const bool codingRefused = refusesTransferCoding(request.values("Transfer-Encoding"));
        RequestStart start = TextReply{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Internal server error"};
        try {
            start = startRequest(request, shared->context, shared->uploads, &shared->listings);
        } catch (const std::exception& failure) {
            // The handler answers its own failures; anything left must not end the app loop.
            reportServingFailure(shared->context, failure.what());
        }

        Reply reply = TextReply{};
        bool bodyRead = parser.is_done();
        if (auto* writer = std::get_if<std::unique_ptr<BodyWriter>>(&start)) {
            if (!bodyRead && expectsContinue(message)) {
                static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
                auto [error, ignored] = co_await asio::async_write(connection->stream, asio::buffer(goOn), useTuple);
                if (error) break;
            }
            connection->receiving = true;
            const auto length = parser.content_length();
            const TransferGauge::Mark transfer(!length || *length >= TransferGauge::largeBytes);
            bodyRead = co_await receiveBody(options, *connection, buffer, parser, **writer, uploadBuffer);
            connection->receiving = false;
            reply = (*writer)->finish(bodyRead);
            writer->reset();
            if (shared->listener.closed()) break;
        } else if (auto* wait = std::get_if<ThumbnailWait>(&start)) {
            if (!bodyRead) bodyRead = co_await discardBody(connection->stream, buffer, parser, options.requestBodyLimit);
            connection->waiting = true;
            auto made = co_await awaitThumbnail(*shared, *connection, *wait);
            connection->waiting = false;
            if (!made || shared->listener.closed()) break;
            reply = std::move(*made);
        } else if (auto* events = std::get_if<TextEventStream>(&start)) {
            if (!bodyRead) bodyRead = co_await discardBody(connection->stream, buffer, parser, options.requestBodyLimit);
            if (!bodyRead) break;
            if (triesCredentials) settleLogin(*shared, connection->peer, login, credentialsPass);
            // The stream keeps the connection until one side ends it; the server's close ends it too.
            connection->waiting = true;
            co_await sendTextEvents(connection->stream, events->board(), events->id(), options.textKeepAlive, options.writeTimeout,
                                    [&shared] { return shared->listener.closed(); });
            break;
        } else {
            reply = std::move(std::get<Reply>(start));
            // A body too large to read through (an upload refused for want of room) is not waited
            // for: the answer goes at once, and the connection closes after it. A client that
            // waits for "100 Continue" sends no body to read.
            const auto remaining = parser.content_length_remaining();
            if (codingRefused || (remaining && *remaining > options.requestBodyLimit))
                bodyRead = false;
            else if (!bodyRead && !expectsContinue(message))
                bodyRead = co_await discardBody(connection->stream, buffer, parser, options.requestBodyLimit);
        }
        if (triesCredentials) settleLogin(*shared, connection->peer, login, credentialsPass);

        const ReplyFraming framing{.version = message.version(),
                                   .keepAlive = message.keep_alive() && bodyRead && !codingRefused && !shared->listener.closed(),
                                   .headersOnly = message.method() == bhttp::verb::head};
        if (!co_await writeReply(connection->stream, reply, framing, options, shared->context)) {
            if (!bodyRead) co_await lingerAndClose(connection->stream, options.lingerTimeout);
            break;
        }
    }
    beast::error_code ignored;
    connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    connection->stream.close();
}

// Removes what uploads left unfinished for too long, now and then, while the server runs.
asio::awaitable<void> sweepIdleUploads(std::shared_ptr<ServerShared> shared, std::shared_ptr<asio::steady_timer> timer) {
    while (!shared->listener.closed()) {
        if (const std::string root = shared->context.sharing().sharedDirectory; !root.empty())
            UploadWorkspace(root).removeIdle(unfinishedUploadLifetime);
        timer->expires_after(shared->options.unfinishedUploadSweep);
        auto [error] = co_await timer->async_wait(useTuple);
        if (error) break;
    }
}

}  // namespace

HttpServer::HttpServer(std::shared_ptr<ServerShared> shared) : shared_(std::move(shared)) {}

HttpServer::~HttpServer() { close(); }

std::unique_ptr<HttpServer> HttpServer::bind(asio::io_context& io, unsigned short port, RequestContext& context,
                                             boost::system::error_code& error, const HttpServerOptions& options,
                                             std::shared_ptr<LoginGate> logins) {
    auto shared = std::make_shared<ServerShared>(io, context, options, std::move(logins));
    shared->listener.listen(port, error);
    if (error) return nullptr;
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(shared)));
}

unsigned short HttpServer::port() const { return shared_->listener.port(); }

void HttpServer::serve() {
    shared_->sweepTimer = std::make_shared<asio::steady_timer>(shared_->executor);
    asio::co_spawn(shared_->executor, sweepIdleUploads(shared_, shared_->sweepTimer), asio::detached);
    shared_->listener.serve({
        .cap = connectionCap(shared_->options),
        .admit =
            [shared = shared_](tcp::socket socket) {
                auto connection = std::make_shared<Connection>(std::move(socket));
                asio::co_spawn(connection->stream.get_executor(), serveConnection(shared, connection),
                               asio::detached);
                return connection;
            },
        .turnAway =
            [](tcp::socket socket) {
                beast::error_code ignored;
                socket.close(ignored);
            },
        .perDevice = shared_->options.connectionsPerAddress,
        .idle = [](const Connection& connection) { return connection.awaitingRequest; },
        .evict =
            [](Connection& connection) {
                beast::error_code ignored;
                connection.stream.socket().close(ignored);
            },
    });
}

void HttpServer::close() {
    if (shared_->listener.closed()) return;
    beast::error_code ignored;
    // An upload still coming in is cut: a resumable one keeps what it has for the client to resume.
    shared_->listener.forEachConnection([&ignored](Connection& connection) {
        if (connection.idle || connection.receiving || connection.waiting) connection.stream.socket().close(ignored);
    });
    if (shared_->sweepTimer) shared_->sweepTimer->cancel();
    shared_->thumbnailFailures.flush();
    shared_->listener.close();
}

}  // namespace tessaline::http
