#include "ftp/ftp_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <list>
#include <stdexcept>

#include "base/descriptor_budget.hpp"
#include "base/stall_watchdog.hpp"
#include "ftp/ftp_session.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct ServerState {
    ServerState(asio::io_context& io, std::shared_ptr<const SessionSettings> s)
        : acceptor(io), settings(std::move(s)) {}
    tcp::acceptor acceptor;
    std::shared_ptr<const SessionSettings> settings;
    std::list<std::weak_ptr<FtpSession>> sessions;
    bool stopped = false;
};

namespace {

// A client beyond the session cap: told so, then closed, in a bounded time.
asio::awaitable<void> turnAway(tcp::socket socket) {
    static const std::string busy = "421 Too many connections.\r\n";
    StallWatchdog<tcp::socket> watchdog(socket, std::chrono::seconds(5));
    co_await asio::async_write(socket, asio::buffer(busy), asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

asio::awaitable<void> acceptClients(std::shared_ptr<ServerState> state) {
    while (!state->stopped) {
        auto [ec, socket] = co_await state->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (state->stopped || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            asio::steady_timer pause(state->acceptor.get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // Urgent data stays in the stream: clients send ABOR that way.
        socket.set_option(asio::socket_base::out_of_band_inline(true), ignored);
        state->sessions.remove_if([](const auto& weak) { return weak.expired(); });
        // An eighth of the descriptors at most: each session may hold a control connection, a
        // passive listener, a data connection and a file.
        const std::size_t cap = std::min(state->settings->config.maxSessions, descriptorBudget() / 8);
        if (state->sessions.size() >= cap) {
            asio::co_spawn(state->acceptor.get_executor(), turnAway(std::move(socket)), asio::detached);
            continue;
        }
        auto session = std::make_shared<FtpSession>(std::move(socket), state->settings);
        state->sessions.push_back(session);
        asio::co_spawn(state->acceptor.get_executor(), FtpSession::run(session), asio::detached);
    }
}

}  // namespace

FtpServer::FtpServer(asio::io_context& io, FtpServerConfig config) {
    if (config.sharedDirectories.empty()) throw std::invalid_argument("Shared directories cannot be empty");
    auto tree = VirtualTree::forFolders(config.sharedDirectories);
    auto settings = std::make_shared<SessionSettings>(SessionSettings{std::move(config), std::move(tree)});
    state_ = std::make_shared<ServerState>(io, std::move(settings));
}

FtpServer::~FtpServer() { stop(); }

void FtpServer::start(boost::system::error_code& error) {
    boost::system::error_code ec;
    auto& acceptor = state_->acceptor;
    const tcp::endpoint endpoint(asio::ip::address_v4::any(), state_->settings->config.port);
    acceptor.open(endpoint.protocol(), ec);
#ifndef _WIN32
    // Lets a restart bind while old connections linger in TIME_WAIT; a second listener is still refused.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        error = ec;
        return;
    }
    error.clear();
    asio::co_spawn(acceptor.get_executor(), acceptClients(state_), asio::detached);
}

void FtpServer::stop() {
    if (state_->stopped) return;
    state_->stopped = true;
    for (const auto& weak : state_->sessions)
        if (const auto session = weak.lock()) session->close();
    state_->sessions.clear();
    boost::system::error_code ignored;
    state_->acceptor.close(ignored);
}

unsigned short FtpServer::port() const {
    boost::system::error_code ec;
    const auto endpoint = state_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

}  // namespace tessaline::ftp
