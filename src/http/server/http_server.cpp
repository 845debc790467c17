/*
 * Opens a listening port, turns each accepted socket into a connection with its own coroutine, and
 * winds all of it down again. The order is bind, serve, close: bind builds the shared state and
 * takes the port, serve starts the upload sweep and gives the listener its callbacks, close cuts
 * what merely waits. The state sits in a shared_ptr that the sweep and the accept callback hold
 * too, so it can outlive the HttpServer object.
 */
#include "http/server/http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>

#include "base/descriptor_budget.hpp"
#include "http/server/connection.hpp"
#include "http/server/server_shared.hpp"
#include "share/upload_workspace.hpp"

namespace tessaline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

// Connections open at once; one beyond is closed at once.
std::size_t connectionCap(const HttpServerOptions& options) {
    // A cap set in the options is taken as it stands. Otherwise a budget of 2000 descriptors gives
    // 500 connections, and one of 8000 gives 1024, since a quarter of it is above the ceiling.
    if (options.connectionCap > 0) return options.connectionCap;
    return std::min<std::size_t>(1024, descriptorBudget() / 4);
}

// Removes what uploads left unfinished for too long, now and then, while the server runs.
asio::awaitable<void> sweepIdleUploads(std::shared_ptr<ServerShared> shared, std::shared_ptr<asio::steady_timer> timer) {
    while (!shared->listener.closed()) {
        // The folder is asked for anew on each round. While none is set the round removes nothing,
        // but the timer still runs.
        if (const std::string root = shared->context.sharing().sharedDirectory; !root.empty())
            share::UploadWorkspace(root).removeIdle(share::unfinishedUploadLifetime);
        timer->expires_after(shared->options.unfinishedUploadSweep);
        auto [error] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        // close() cancels the timer, which arrives here as an error value instead of an exception.
        // If the timer had already fired, the loop's test of the listener ends the sweep instead.
        if (error) break;
    }
}

}  // namespace

Connection::Connection(tcp::socket socket) : stream(std::move(socket)), accepted(std::chrono::steady_clock::now()) {
    beast::error_code ec;
    // A client may be gone before this runs; with an error code the lookup then yields "unknown"
    // instead of throwing. The port is left out of the name.
    const auto remote = stream.socket().remote_endpoint(ec);
    peer = ec ? std::string("unknown") : remote.address().to_string();
}

// Members are built in the order they are declared, so routes comes after the members it refers
// to. It holds their addresses, so this object must stay where it was made.
ServerShared::ServerShared(asio::io_context& io, RequestContext& ctx, const HttpServerOptions& serverOptions,
                           std::shared_ptr<LoginGate> loginGate)
    : options(serverOptions),
      executor(io.get_executor()),
      listener(io.get_executor()),
      context(ctx),
      logins(loginGate ? std::move(loginGate) : std::make_shared<LoginGate>()),
      thumbnailFailures(io.get_executor(), [&ctx](std::string line) { ctx.reportError(std::move(line)); }),
      routes{.uploads = uploads, .listings = &listings, .thumbnailFailures = &thumbnailFailures, .keys = &downloadKeys, .trash = &trash} {}

HttpServer::HttpServer(std::shared_ptr<ServerShared> shared) : shared_(std::move(shared)) {}

HttpServer::~HttpServer() { close(); }

std::unique_ptr<HttpServer> HttpServer::bind(asio::io_context& io, unsigned short port, RequestContext& context,
                                             boost::system::error_code& error, const HttpServerOptions& options,
                                             std::shared_ptr<LoginGate> logins) {
    auto shared = std::make_shared<ServerShared>(io, context, options, std::move(logins));
    shared->listener.listen(port, error);
    if (error) return nullptr;
    // The constructor is private, which std::make_unique could not call.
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
                // The listener gets the connection back so that the callbacks below and close()
                // can reach it while its coroutine runs.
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
                // Closing the socket only makes the coroutine's pending read fail; the coroutine
                // then ends by itself.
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
        // With all three flags false a request is being answered, and that connection is left to
        // finish.
        if (connection.idle || connection.receiving || connection.waiting) connection.stream.socket().close(ignored);
    });
    // Without this the sweep would sleep out its interval, an hour by default, holding the shared
    // state. The timer is null when serve() was never called.
    if (shared_->sweepTimer) shared_->sweepTimer->cancel();
    shared_->thumbnailFailures.flush();
    shared_->listener.close();
}

}  // namespace tessaline::http
