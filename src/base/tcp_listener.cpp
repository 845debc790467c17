/*
 * Brings an acceptor from closed to listening in four steps, each run only when the one before
 * succeeded, and reports the first failure.
 */
#include "base/tcp_listener.hpp"

#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace tessaline {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

void holdPortAlone(tcp::acceptor& acceptor, boost::system::error_code& ec) {
#ifdef _WIN32
    BOOL exclusive = TRUE;
    if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0)
        ec.assign(::WSAGetLastError(), asio::error::get_system_category());
#else
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
}

}  // namespace

void listenOnAllInterfaces(tcp::acceptor& acceptor, unsigned short port, boost::system::error_code& error) {
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
    acceptor.open(endpoint.protocol(), ec);
    // Between open and bind: the option needs an open socket and has to be in force when the
    // address is claimed.
    if (!ec) holdPortAlone(acceptor, ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        // A separate error code for the close, so the caller gets the cause of the failure.
        boost::system::error_code ignored;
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
    // The error comes back as a value, so a cancelled timer ends the pause without an exception.
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace tessaline
