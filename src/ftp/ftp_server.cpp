#include "ftp/ftp_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <stdexcept>

#include "base/descriptor_budget.hpp"
#include "base/stall_watchdog.hpp"
#include "base/tcp_listener.hpp"
#include "ftp/ftp_session.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct ServerState {
    ServerState(asio::io_context& io, std::shared_ptr<const SessionSettings> s)
        : listener(io.get_executor()), settings(std::move(s)) {}
    TcpListener<FtpSession> listener;
    std::shared_ptr<const SessionSettings> settings;
};

namespace {

// A client beyond the session cap: told so, then closed, in a bounded time.
asio::awaitable<void> turnAway(tcp::socket socket) {
    static const std::string busy = "421 Too many connections.\r\n";
    // The watchdog bounds the write in case the client does not read.
    StallWatchdog<tcp::socket> watchdog(socket, std::chrono::seconds(5));
    // A failed write is returned rather than thrown, so the shutdown and close below still run.
    co_await asio::async_write(socket, asio::buffer(busy), asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

}  // namespace

FtpServer::FtpServer(asio::io_context& io, FtpServerConfig config) {
    if (config.sharedDirectories.empty()) throw std::invalid_argument("Shared directories cannot be empty");
    auto tree = VirtualTree::forFolders(config.sharedDirectories);
    auto logins = config.logins ? config.logins : std::make_shared<LoginGate>();
    auto settings = std::make_shared<SessionSettings>(
        SessionSettings{.config = std::move(config), .tree = std::move(tree), .logins = std::move(logins)});
    state_ = std::make_shared<ServerState>(io, std::move(settings));
}

FtpServer::~FtpServer() { stop(); }

void FtpServer::start(boost::system::error_code& error) {
    state_->listener.listen(state_->settings->config.port, error);
    if (error) return;
    const auto& settings = state_->settings;
    state_->listener.serve({
        // An eighth of the descriptors at most: each session may hold a control connection, a
        // passive listener, a data connection and a file.
        .cap = std::min(settings->config.maxSessions, descriptorBudget() / 8),
        .admit =
            [settings](tcp::socket socket) {
                boost::system::error_code ignored;
                // Urgent data stays in the stream: clients send ABOR that way.
                socket.set_option(asio::socket_base::out_of_band_inline(true), ignored);
                if (settings->config.reportClient) {
                    const auto remote = socket.remote_endpoint(ignored);
                    if (!ignored) settings->config.reportClient(remote.address().to_string());
                }
                const auto executor = socket.get_executor();
                auto session = std::make_shared<FtpSession>(std::move(socket), settings);
                asio::co_spawn(executor, FtpSession::run(session), asio::detached);
                return session;
            },
        .turnAway =
            [](tcp::socket socket) {
                const auto executor = socket.get_executor();
                asio::co_spawn(executor, turnAway(std::move(socket)), asio::detached);
            },
        .perDevice = settings->config.maxSessionsPerAddress,
        .idle = [](const FtpSession& session) { return session.replaceable(); },
        .evict = [](FtpSession& session) { session.close(); },
    });
}

void FtpServer::stop() {
    // Lets the destructor follow an explicit stop without closing twice.
    if (state_->listener.closed()) return;
    state_->listener.forEachConnection([](FtpSession& session) { session.close(); });
    state_->listener.close();
}

unsigned short FtpServer::port() const { return state_->listener.port(); }

}  // namespace tessaline::ftp
