#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <boost/system/error_code.hpp>

#include "base/login_gate.hpp"
#include "http/server/http_server_options.hpp"
#include "http/request_handler.hpp"

namespace tessaline::http {

struct ServerShared;

// The HTTP listener on all IPv4 interfaces and its connections, all on one io_context.
class HttpServer {
public:
    // Binds 0.0.0.0:port (0 picks a free port) without serving yet. The context must outlive
    // every request, i.e. the io_context's run. Logins are paced by `logins`, which other servers
    // may share, or by a gate of the server's own.
    static std::unique_ptr<HttpServer> bind(boost::asio::io_context& io, unsigned short port,
                                            RequestContext& context, boost::system::error_code& error,
                                            const HttpServerOptions& options = {},
                                            std::shared_ptr<LoginGate> logins = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    unsigned short port() const;

    // Starts accepting connections and handing every request to the handler.
    void serve();

    // Stops listening and drops idle connections; requests in progress run to their end, after
    // which their connections close.
    void close();

private:
    explicit HttpServer(std::shared_ptr<ServerShared> shared);
    std::shared_ptr<ServerShared> shared_;
};

}  // namespace tessaline::http
