#include "ftp/data_channel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/network_interfaces.hpp"

namespace tessaline::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
// Errors come back as a value in the tuple, so a cancelled wait or a refused connection does not
// throw inside a coroutine.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto activeConnectTimeout = 10s;

// An IPv6 address that merely wraps an IPv4 one is unwrapped first, so a client seen in both forms
// still counts as one host. Ports are not compared.
bool sameHost(const asio::ip::address& a, const asio::ip::address& b) {
    const auto plain = [](const asio::ip::address& address) -> asio::ip::address {
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        return address;
    };
    return plain(a) == plain(b);
}
}  // namespace

// One passive listener and the wait for its first connection from the client.
class PassiveWait : public std::enable_shared_from_this<PassiveWait> {
public:
    PassiveWait(asio::any_io_executor executor, asio::ip::address peer)
        : acceptor_(executor), deadline_(executor), finished_(executor), peer_(std::move(peer)) {
        // This timer serves as a signal: result waits on it, and finish cancels it to wake the
        // waiter.
        finished_.expires_at(asio::steady_timer::time_point::max());
    }

    std::optional<unsigned short> open() {
        boost::system::error_code ec;
        // Port 0 lets the system choose a free port, which is why the number is read back from
        // local_endpoint below.
        const tcp::endpoint endpoint(asio::ip::address_v4::any(), 0);
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return std::nullopt;
        const auto local = acceptor_.local_endpoint(ec);
        if (ec) return std::nullopt;
        return local.port();
    }

    void start(std::chrono::milliseconds wait) {
        deadline_.expires_after(wait);
        // The weak pointer keeps the deadline from holding the wait alive; a cancelled timer
        // arrives with ec set and does nothing.
        deadline_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
            if (const auto self = weak.lock(); self && !ec) self->finish();
        });
        // The coroutine owns a reference, so the object outlives a channel that has already
        // dropped it.
        asio::co_spawn(acceptor_.get_executor(), acceptFirst(shared_from_this()), asio::detached);
    }

    asio::awaitable<std::optional<tcp::socket>> result() {
        while (!done_) co_await finished_.async_wait(useTuple);
        co_return std::exchange(socket_, std::nullopt);
    }

    void finish() {
        if (done_) return;
        // Set before the acceptor closes, so that acceptFirst and result both see the end when
        // they resume.
        done_ = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        deadline_.cancel();
        finished_.cancel();
    }

    void discard() {
        // A client that connected a moment ago may still wait in the backlog: closing the
        // listener would reset it, where it should see its data connection end.
        boost::system::error_code ec;
        acceptor_.non_blocking(true, ec);
        while (!done_ && !ec) {
            tcp::socket waiting(acceptor_.get_executor());
            acceptor_.accept(waiting, ec);
            if (!ec) endGently(waiting);
        }
        finish();
        if (socket_) endGently(*socket_);
        socket_.reset();
    }

private:
    static void endGently(tcp::socket& socket) {
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        socket.close(ignored);
    }

    static asio::awaitable<void> acceptFirst(std::shared_ptr<PassiveWait> self) {
        while (!self->done_) {
            auto [ec, socket] = co_await self->acceptor_.async_accept(useTuple);
            // A connection accepted just as the wait ended is dropped here.
            if (ec || self->done_) break;
            boost::system::error_code peerError;
            const auto remote = socket.remote_endpoint(peerError);
            // A connection from any other host would let it take over the transfer.
            if (peerError || !sameHost(remote.address(), self->peer_)) continue;
            self->socket_ = std::move(socket);
            break;
        }
        self->finish();
    }

    tcp::acceptor acceptor_;
    asio::steady_timer deadline_;
    asio::steady_timer finished_;
    asio::ip::address peer_;
    std::optional<tcp::socket> socket_;
    bool done_ = false;
};

DataChannel::DataChannel(asio::any_io_executor executor, asio::ip::address controlPeer,
                         std::chrono::milliseconds passiveWait)
    : executor_(std::move(executor)), controlPeer_(std::move(controlPeer)), passiveWait_(passiveWait) {}

DataChannel::~DataChannel() { close(); }

std::optional<unsigned short> DataChannel::openPassive() {
    close();
    auto wait = std::make_shared<PassiveWait>(executor_, controlPeer_);
    const auto port = wait->open();
    if (!port) return std::nullopt;
    wait->start(passiveWait_);
    // Stored only once the listener is up; a failed attempt leaves pending_ empty.
    pending_ = std::move(wait);
    return port;
}

bool DataChannel::isClientHost(const asio::ip::address& address) const { return sameHost(address, controlPeer_); }

asio::awaitable<bool> DataChannel::connectActive(const tcp::endpoint& endpoint) {
    close();
    // Checked after close, so a refused host still costs the session its earlier connection.
    if (!sameHost(endpoint.address(), controlPeer_)) co_return false;
    const auto socket = std::make_shared<tcp::socket>(executor_);
    asio::steady_timer timeout(executor_, activeConnectTimeout);
    // The handler shares ownership of the socket, which keeps it valid if the timer fires late.
    timeout.async_wait([socket](const boost::system::error_code& ec) {
        boost::system::error_code ignored;
        if (!ec) socket->close(ignored);
    });
    auto [ec] = co_await socket->async_connect(endpoint, useTuple);
    timeout.cancel();
    // The timeout can close the socket after the connect succeeded but before this coroutine
    // resumes.
    if (ec || !socket->is_open()) co_return false;
    ready_ = std::move(*socket);
    co_return true;
}

asio::awaitable<std::optional<tcp::socket>> DataChannel::take() {
    if (pending_) {
        // The local copy keeps the wait alive if close resets pending_ during the suspension.
        const auto wait = pending_;
        auto socket = co_await wait->result();
        // A newer wait may have taken its place meanwhile and must stay.
        if (pending_ == wait) pending_.reset();
        if (socket) ready_ = std::move(socket);
    }
    co_return std::exchange(ready_, std::nullopt);
}

void DataChannel::close() {
    if (pending_) pending_->discard();
    pending_.reset();
    if (ready_) {
        boost::system::error_code ignored;
        ready_->close(ignored);
    }
    ready_.reset();
}

std::string passiveReplyAddress() {
    try {
        std::optional<std::string> firstIpv4;
        for (const auto& address : listInterfaceAddresses()) {
            if (!address.ipv4) continue;
            // rfind from position 0 tests the prefix alone.
            if (address.address.rfind("192", 0) == 0) return address.address;
            if (!firstIpv4) firstIpv4 = address.address;
        }
        return firstIpv4.value_or("0.0.0.0");
    } catch (const std::exception&) {
        return "0.0.0.0";
    }
}

}  // namespace tessaline::ftp
