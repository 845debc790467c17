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
#include <string>

#include "base/client_device.hpp"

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
// once and at most `perDevice` of one client device (deviceOf). Every accepted socket gets
// TCP_NODELAY. All on one executor; one thread uses it.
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
        // Connections of one device at once (0: no bound). A new one beyond them takes the place
        // of the device's oldest idle connection, which `evict` ends; with none idle it is
        // turned away.
        std::size_t perDevice = 0;
        std::function<bool(const Connection&)> idle;
        std::function<void(Connection&)> evict;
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
        for (const auto& slot : state_->connections)
            if (const auto connection = slot.connection.lock()) visit(*connection);
    }

private:
    struct Slot {
        std::weak_ptr<Connection> connection;
        std::string device;
    };
    struct State {
        explicit State(const boost::asio::any_io_executor& executor) : acceptor(executor) {}
        tcp::acceptor acceptor;
        std::list<Slot> connections;  // the oldest first
        bool closed = false;
    };

    // Makes room for one more connection of `device`: false when all of its connections are busy.
    static bool roomForDevice(State& state, const Hooks& hooks, const std::string& device) {
        if (hooks.perDevice == 0) return true;
        std::size_t held = 0;
        auto oldestIdle = state.connections.end();
        for (auto slot = state.connections.begin(); slot != state.connections.end(); ++slot) {
            if (slot->device != device) continue;
            ++held;
            if (oldestIdle == state.connections.end() && hooks.idle)
                if (const auto connection = slot->connection.lock(); connection && hooks.idle(*connection))
                    oldestIdle = slot;
        }
        if (held < hooks.perDevice) return true;
        if (oldestIdle == state.connections.end()) return false;
        if (const auto connection = oldestIdle->connection.lock(); connection && hooks.evict) hooks.evict(*connection);
        state.connections.erase(oldestIdle);
        return true;
    }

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
            state->connections.remove_if([](const Slot& slot) { return slot.connection.expired(); });
            const auto remote = socket.remote_endpoint(ignored);
            std::string device = ignored ? std::string() : deviceOf(remote.address().to_string());
            if (!roomForDevice(*state, hooks, device) || state->connections.size() >= hooks.cap) {
                hooks.turnAway(std::move(socket));
                continue;
            }
            if (auto connection = hooks.admit(std::move(socket)))
                state->connections.push_back(Slot{std::move(connection), std::move(device)});
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace tessaline
