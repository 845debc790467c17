#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>

namespace tessaline {

// Opens `acceptor` on all IPv4 interfaces at `port` (0 picks a free port) and listens. The port
// is held the same way on every OS: exclusively on Windows, so no other socket can take it over;
// with address reuse elsewhere, so a restart can bind while old connections linger in TIME_WAIT
// (a second listener on the port is still refused). On failure the acceptor is left closed.
void listenOnAllInterfaces(boost::asio::ip::tcp::acceptor& acceptor, unsigned short port,
                           boost::system::error_code& error);

// The port an acceptor listens on; 0 when it does not.
unsigned short listeningPort(const boost::asio::ip::tcp::acceptor& acceptor);

// Waits a moment after a failed accept (out of descriptors, a connection reset before it was
// accepted), so a lasting failure does not spin.
boost::asio::awaitable<void> pauseAfterAcceptError(boost::asio::ip::tcp::acceptor& acceptor);

// A server's listening socket, its accept loop and the connections it started, at most `cap` at
// once. Every accepted socket gets TCP_NODELAY. All on one executor; one thread uses it.
template <typename Connection>
class TcpListener {
public:
    using tcp = boost::asio::ip::tcp;

    struct Hooks {
        // Connections served at once; a connection beyond them is turned away.
        std::size_t cap = 0;
        // Starts serving an accepted connection; what it returns is counted until it is gone.
        std::function<std::shared_ptr<Connection>(tcp::socket)> admit;
        // Ends a connection beyond the cap.
        std::function<void(tcp::socket)> turnAway;
    };

    explicit TcpListener(const boost::asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {}
    ~TcpListener() { close(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    void listen(unsigned short port, boost::system::error_code& error) {
        listenOnAllInterfaces(state_->acceptor, port, error);
    }
    unsigned short port() const { return listeningPort(state_->acceptor); }

    // Accepts connections until close().
    void serve(Hooks hooks) {
        boost::asio::co_spawn(state_->acceptor.get_executor(), acceptLoop(state_, std::move(hooks)),
                              boost::asio::detached);
    }

    // Stops accepting. The connections are forgotten, not ended: `forEach` them before.
    void close() {
        if (state_->closed) return;
        state_->closed = true;
        state_->connections.clear();
        boost::system::error_code ignored;
        state_->acceptor.close(ignored);
    }
    bool closed() const { return state_->closed; }

    template <typename Visit>
    void forEachConnection(Visit&& visit) const {
        for (const auto& weak : state_->connections)
            if (const auto connection = weak.lock()) visit(*connection);
    }

private:
    struct State {
        explicit State(const boost::asio::any_io_executor& executor) : acceptor(executor) {}
        tcp::acceptor acceptor;
        std::list<std::weak_ptr<Connection>> connections;
        bool closed = false;
    };

    static boost::asio::awaitable<void> acceptLoop(std::shared_ptr<State> state, Hooks hooks) {
        for (;;) {
            auto [ec, socket] =
                co_await state->acceptor.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
            if (state->closed || ec == boost::asio::error::operation_aborted) co_return;
            if (ec) {
                co_await pauseAfterAcceptError(state->acceptor);
                if (state->closed) co_return;
                continue;
            }
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            state->connections.remove_if([](const auto& weak) { return weak.expired(); });
            if (state->connections.size() >= hooks.cap) {
                hooks.turnAway(std::move(socket));
                continue;
            }
            if (auto connection = hooks.admit(std::move(socket))) state->connections.push_back(std::move(connection));
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace tessaline
