#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "http/server/server_shared.hpp"

namespace tessaline::http {

// Serves one connection's requests, one after another, until either side ends it: reads a
// request's head, hands it to the route table, takes or drops its body, and writes the reply.
boost::asio::awaitable<void> serveConnection(std::shared_ptr<ServerShared> shared, std::shared_ptr<Connection> connection);

}  // namespace tessaline::http
