/*
 * Sets up a listening socket in a chain of steps that stops at the first error, reads back the
 * port it got, and provides the 50 ms pause between failed accepts.
 */
#include "base/tcp_listener.hpp"
#include "base/port_holding.hpp"

#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace tessaline {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void listenOnAllInterfaces(tcp::acceptor& acceptor, unsigned short port, boost::system::error_code& error) {
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
    acceptor.open(endpoint.protocol(), ec);
    // Has to stand between open and bind: the option needs an open socket and governs how bind
    // claims the port.
    if (!ec) holdPortAlone(acceptor, ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        // Closing reports into its own variable so that it cannot overwrite the error that caused
        // it.
        acceptor.close(ignored);
        error = ec;
        return;
    }
    error.clear();
}

unsigned short listeningPort(const tcp::acceptor& acceptor) {
    boost::system::error_code ec;
    const auto endpoint = acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

asio::awaitable<void> pauseAfterAcceptError(tcp::acceptor& acceptor) {
    asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace tessaline
