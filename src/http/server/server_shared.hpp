#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "base/login_gate.hpp"
#include "base/tcp_listener.hpp"
#include "http/download_keys.hpp"
#include "http/request_handler.hpp"
#include "http/routes/thumbnail_failures.hpp"
#include "http/server/http_server_options.hpp"
#include "share/listing_cache.hpp"
#include "share/trash_book.hpp"
#include "share/upload_book.hpp"

namespace tessaline::http {

// One client connection and what the server's close needs to know of it.
struct Connection {
    explicit Connection(boost::asio::ip::tcp::socket socket);
    boost::beast::tcp_stream stream;
    std::string peer;
    std::chrono::steady_clock::time_point accepted;
    bool idle = true;             // waiting for a request with nothing of it received yet
    bool awaitingRequest = true;  // no complete request yet, or between requests
    bool receiving = false;       // taking an upload's body
    bool waiting = false;         // for a reply that the server's close ends (a thumbnail, texts)
};

// What the listener and every connection of one server share, all on one io_context.
struct ServerShared {
    ServerShared(boost::asio::io_context& io, RequestContext& context, const HttpServerOptions& options,
                 std::shared_ptr<LoginGate> logins);
    const HttpServerOptions options;
    boost::asio::any_io_executor executor;
    TcpListener<Connection> listener;
    RequestContext& context;
    // Shared with the FTP server, which counts its logins against the same addresses.
    std::shared_ptr<LoginGate> logins;
    share::UploadBook uploads;
    share::ListingCache listings;
    ThumbnailFailureTally thumbnailFailures;
    // Drawn afresh at each start: a key of an earlier run opens nothing.
    DownloadKeys downloadKeys;
    share::TrashBook trash;
    RouteState routes;
    std::shared_ptr<boost::asio::steady_timer> sweepTimer;
};

}  // namespace tessaline::http
