#include "base/socket_file_sender.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include "base/stall_watchdog.hpp"

// Linux: sendfile, and TCP_CORK to send headers and body in full packets.
namespace tessaline {

namespace asio = boost::asio;

namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
// After this many bytes without having to wait, let other connections run.
constexpr std::uint64_t fairnessQuantum = 4u << 20;
// The most one sendfile call is asked to send: the socket stays locked for a whole call, so the
// peer's acknowledgements pile up behind a call that would fill a loopback socket buffer of tens
// of megabytes.
constexpr off_t largestSendfileCall = off_t{2} << 20;

using Watchdog = StallWatchdog<asio::ip::tcp::socket>;

}  // namespace

asio::awaitable<bool> sendFileBody(asio::ip::tcp::socket& socket, const ReadOnlyFile& file, FilePart part,
                                   std::chrono::steady_clock::duration stallTimeout) {
    // sendfile has no MSG_NOSIGNAL: a peer that resets the connection would raise SIGPIPE and
    // end the whole program. The failed call returns EPIPE instead once the signal is ignored.
    static const bool brokenPipeIgnored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)brokenPipeIgnored;
    boost::system::error_code ec;
    socket.native_non_blocking(true, ec);
    if (ec) co_return false;
    auto offset = static_cast<off_t>(part.first);
    const auto end = static_cast<off_t>(part.first + part.length);
    std::uint64_t sinceYield = 0;
    Watchdog watchdog(socket, stallTimeout);
    while (offset < end) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(end - offset, largestSendfileCall));
        const ssize_t n = ::sendfile(socket.native_handle(), file.nativeHandle(), &offset, want);
        if (n > 0) {
            watchdog.progressed();
            sinceYield += static_cast<std::uint64_t>(n);
            if (sinceYield >= fairnessQuantum) {
                sinceYield = 0;
                co_await asio::post(socket.get_executor(), asio::use_awaitable);
            }
            continue;
        }
        if (n == 0) co_return false;  // the file shrank under us
        if (errno == EINTR) continue;
        if (errno != EAGAIN) co_return false;
        sinceYield = 0;
        auto [waitError] = co_await socket.async_wait(asio::ip::tcp::socket::wait_write, useTuple);
        if (waitError || watchdog.expired()) co_return false;
    }
    co_return true;
}

BodyCork::BodyCork(asio::ip::tcp::socket& socket, bool enable) : socket_(socket), enabled_(enable) {
    const int on = 1;
    if (enabled_) ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

BodyCork::~BodyCork() {
    const int off = 0;
    if (enabled_) ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CORK, &off, sizeof off);
}

}  // namespace tessaline
