#include "http/server/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/transfer_gauge.hpp"
#include "http/auth.hpp"
#include "http/server/reply_writer.hpp"
#include "http/server/request_body.hpp"
#include "http/transfer_coding.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

// The request as the route table sees it; its views point into `message`.
Request requestOf(const bhttp::request<bhttp::buffer_body>& message, std::string_view peer) {
    Request request;
    request.method = message.method_string();
    request.target = message.target();
    request.peer = peer;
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
    return request;
}

// Whether a request's credentials let it in, decided before its turn at the login gate.
bool credentialsRight(RequestContext& context, const Request& request) {
    const SharingSnapshot sharing = context.sharing();
    return sharing.access.allowAnonymous || isAuthenticated(sharing.access, request.authorization);
}

bool asksForLogin(const Reply& reply) {
    const auto* text = std::get_if<TextReply>(&reply);
    return text && text->status == 401;
}

void settleLogin(ServerShared& shared, const std::string& peer, LoginGate::Pass& login, bool loggedIn) {
    if (shared.logins->settle(login, loggedIn))
        shared.context.reportError("HTTP Server: too many failed logins from " + peer + "; further attempts are slowed");
}

// A started request's reply, once its body has been taken by the route that writes, or dropped;
// `bodyRead` when the body was read to its end. Nothing when the connection ends without a reply.
struct Answer {
    Reply reply;
    bool bodyRead = false;
};

asio::awaitable<std::optional<Answer>> answerOnceBodyIsDone(ServerShared& shared, Connection& connection,
                                                            beast::flat_buffer& buffer, RequestParser& parser,
                                                            RequestStart start, bool codingRefused,
                                                            std::vector<char>& uploadBuffer) {
    const HttpServerOptions& options = shared.options;
    const auto& message = parser.get();
    bool bodyRead = parser.is_done();
    auto* writer = std::get_if<std::unique_ptr<BodyWriter>>(&start);
    if (!writer) {
        // A body too large to read through (an upload refused for want of room) is not waited
        // for: the answer goes at once, and the connection closes after it. A client that
        // waits for "100 Continue" sends no body to read.
        const auto remaining = parser.content_length_remaining();
        if (codingRefused || (remaining && *remaining > options.requestBodyLimit))
            bodyRead = false;
        else if (!bodyRead && !expectsContinue(message))
            bodyRead = co_await discardBody(connection.stream, buffer, parser, options.requestBodyLimit);
        co_return Answer{std::move(std::get<Reply>(start)), bodyRead};
    }
    if (!bodyRead && expectsContinue(message)) {
        static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [error, ignored] = co_await asio::async_write(connection.stream, asio::buffer(goOn), useTuple);
        if (error) co_return std::nullopt;
    }
    connection.receiving = true;
    const auto length = parser.content_length();
    const TransferGauge::Mark transfer(!length || *length >= TransferGauge::largeBytes);
    bodyRead = co_await receiveBody(options, connection.stream, buffer, parser, **writer, uploadBuffer);
    connection.receiving = false;
    Reply reply = (*writer)->finish(bodyRead);
    writer->reset();
    if (shared.listener.closed()) co_return std::nullopt;
    co_return Answer{std::move(reply), bodyRead};
}

}  // namespace

asio::awaitable<void> serveConnection(std::shared_ptr<ServerShared> shared, std::shared_ptr<Connection> connection) {
    beast::flat_buffer buffer;
    std::vector<char> uploadBuffer;  // kept from one upload's request to the next
    const HttpServerOptions& options = shared->options;
    ReplyConnection replies{connection->stream, connection->waiting, [&shared] { return shared->listener.closed(); }};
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
        const Request request = requestOf(message, connection->peer);
        // Logins are paced per address: an address that keeps sending wrong credentials waits
        // before each answer, and one with too many attempts waiting already is closed at once.
        // A download key that stands in for the login is such an attempt too.
        const KeyAttempt key = downloadKeyAttempt(request, shared->context, shared->routes);
        const bool triesCredentials = !request.authorization.empty() || key != KeyAttempt::none;
        // The verdict is the credentials' own, whatever the route answers (a malformed target
        // with wrong credentials is no success). A key that only the body can judge waits its
        // turn like wrong credentials, and its verdict is the route's.
        const bool credentialsPass = !request.authorization.empty() ? credentialsRight(shared->context, request)
                                                                    : key == KeyAttempt::opens;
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
            start = startRequest(request, shared->context, shared->routes);
        } catch (const std::exception& failure) {
            // The handler answers its own failures; anything left must not end the app loop.
            reportServingFailure(shared->context, failure.what());
        }

        auto answer =
            co_await answerOnceBodyIsDone(*shared, *connection, buffer, parser, std::move(start), codingRefused, uploadBuffer);
        if (!answer) break;
        if (!request.authorization.empty()) {
            settleLogin(*shared, connection->peer, login, credentialsPass);
        } else if (key == KeyAttempt::refused || (key == KeyAttempt::untold && asksForLogin(answer->reply))) {
            settleLogin(*shared, connection->peer, login, false);
        } else if (triesCredentials) {
            // A key that opened (or a form refused before its key was judged) is no login: the
            // address's failures stay as they are, and only a right password clears them.
            login = LoginGate::Pass();
        }

        const ReplyFraming framing{.version = message.version(),
                                   .keepAlive = message.keep_alive() && answer->bodyRead && !codingRefused &&
                                                !shared->listener.closed(),
                                   .headersOnly = message.method() == bhttp::verb::head};
        if (!co_await writeReply(replies, answer->reply, framing, options, shared->context)) {
            if (!answer->bodyRead) co_await lingerAndClose(connection->stream, options.lingerTimeout);
            break;
        }
    }
    beast::error_code ignored;
    connection->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    connection->stream.close();
}

}  // namespace tessaline::http
