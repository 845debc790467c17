/*
 * Sends a range of an open file over a TCP socket as a coroutine, by sendfile on Linux,
 * TransmitFile on Windows and a read-and-write loop elsewhere. The three senders share a pattern:
 * advance an offset until the end of the part, with a watchdog on the socket for stalled peers.
 * False means the part was not sent completely; some of it may have gone out already, so the
 * connection cannot simply carry on with another response. The socket and file are held by
 * reference and must outlive the awaited call. BodyCork is a separate scope guard that holds back
 * partial segments on Linux.
 */
#include "base/socket_file_sender.hpp"
#include "base/stall_watchdog.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#ifdef _WIN32
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <mswsock.h>
#endif

#ifdef __linux__
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#endif

namespace tessaline {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Errors come back as values in a tuple instead of being thrown, so the senders can turn them into
// false.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
// After this many bytes without having to wait, let other connections run.
constexpr std::uint64_t fairnessQuantum = 4u << 20;
// The most one sendfile call is asked to send. The socket stays locked for a whole call, so the
// peer's acknowledgements pile up behind a call that fills a loopback socket buffer of tens of
// megabytes; a single FTP download measured a few percent less CPU with calls of 1 MiB.
constexpr off_t largestSendfileCall = off_t{2} << 20;

using Watchdog = StallWatchdog<asio::ip::tcp::socket>;

#ifdef __linux__
asio::awaitable<bool> sendWithSendfile(asio::ip::tcp::socket& socket, const ReadOnlyFile& file, FilePart part,
                                       std::chrono::steady_clock::duration stallTimeout) {
    // sendfile has no MSG_NOSIGNAL: a peer that resets the connection would raise SIGPIPE and
    // end the whole program. The failed call returns EPIPE instead once the signal is ignored.
    static const bool brokenPipeIgnored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)brokenPipeIgnored;
    boost::system::error_code ec;
    // sendfile is called directly on the descriptor, so the descriptor itself must be
    // non-blocking. Otherwise a full socket buffer would block the loop's thread instead of
    // returning EAGAIN.
    socket.native_non_blocking(true, ec);
    if (ec) co_return false;
    auto offset = static_cast<off_t>(part.first);
    const auto end = static_cast<off_t>(part.first + part.length);
    std::uint64_t sinceYield = 0;
    // One watchdog spans the whole part here and is told of progress after each call that moved
    // bytes.
    Watchdog watchdog(socket, stallTimeout);
    while (offset < end) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(end - offset, largestSendfileCall));
        // sendfile advances `offset` by what it sent, so a short count needs no handling and the
        // loop just continues from there.
        const ssize_t n = ::sendfile(socket.native_handle(), file.nativeHandle(), &offset, want);
        if (n > 0) {
            watchdog.progressed();
            sinceYield += static_cast<std::uint64_t>(n);
            if (sinceYield >= fairnessQuantum) {
                sinceYield = 0;
                // A fast peer may never cause EAGAIN, and this coroutine would then keep the
                // thread. Posting to the executor lets queued handlers run, after two full 2 MiB
                // calls for example.
                co_await asio::post(socket.get_executor(), asio::use_awaitable);
            }
            continue;
        }
        if (n == 0) co_return false;  // the file shrank under us
        if (errno == EINTR) continue;
        if (errno != EAGAIN) co_return false;
        // Waiting for the socket gives up the thread anyway, so the count starts afresh.
        sinceYield = 0;
        auto [waitError] = co_await socket.async_wait(asio::ip::tcp::socket::wait_write, useTuple);
        if (waitError || watchdog.expired()) co_return false;
    }
    co_return true;
}
#endif

#ifdef _WIN32
// TransmitFile: the kernel sends the file, in pieces so a stalled client is noticed.
asio::awaitable<bool> sendWithTransmitFile(asio::ip::tcp::socket& socket, const ReadOnlyFile& file, FilePart part,
                                           std::chrono::steady_clock::duration stallTimeout) {
    constexpr std::uint64_t piece = 16u << 20;
    std::uint64_t offset = part.first;
    const std::uint64_t end = part.first + part.length;
    while (offset < end) {
        const auto length = static_cast<DWORD>(std::min(piece, end - offset));
        // A new watchdog per piece, since nothing reports progress while TransmitFile runs.
        Watchdog watchdog(socket, stallTimeout);
        auto [ec, sent] = co_await asio::async_initiate<decltype(useTuple),
                                                        void(boost::system::error_code, std::size_t)>(
            [&](auto handler) {
                // overlapped_ptr owns the handler until one of two things happens. If the call
                // fails at once, complete() delivers the error through the executor; if it started
                // or finished, release() leaves the handler to the completion the system will
                // queue. Doing both, or neither, would break the awaiting coroutine.
                asio::windows::overlapped_ptr overlapped(socket.get_executor(), std::move(handler));
                OVERLAPPED* request = overlapped.get();
                // The 64-bit file position is passed in two halves: 5 GiB is 0x140000000, so
                // OffsetHigh is 1 and Offset 0x40000000.
                request->Offset = static_cast<DWORD>(offset);
                request->OffsetHigh = static_cast<DWORD>(offset >> 32);
                const BOOL ok = ::TransmitFile(socket.native_handle(), file.nativeHandle(), length, 0, request,
                                               nullptr, 0);
                const DWORD error = ::GetLastError();
                if (!ok && error != ERROR_IO_PENDING)
                    overlapped.complete(boost::system::error_code(static_cast<int>(error),
                                                                  asio::error::get_system_category()),
                                        0);
                else
                    overlapped.release();
            },
            useTuple);
        // Zero bytes sent without an error would repeat the same piece forever, so it counts as
        // failure.
        if (ec || watchdog.expired() || sent == 0) co_return false;
        offset += sent;
    }
    co_return true;
}
#endif

[[maybe_unused]] asio::awaitable<bool> sendInChunks(asio::ip::tcp::socket& socket, const ReadOnlyFile& file,
                                                    FilePart part, std::chrono::steady_clock::duration stallTimeout) {
    constexpr std::size_t chunkSize = 256 * 1024;
    std::vector<char> buffer(chunkSize);
    std::uint64_t offset = part.first;
    const std::uint64_t end = part.first + part.length;
    while (offset < end) {
        std::error_code readError;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end - offset));
        const std::size_t n = file.readAt(offset, std::span<char>(buffer.data(), want), readError);
        // Reading nothing before the end of the part means the file is shorter than expected; the
        // promised length can no longer be met.
        if (readError || n == 0) co_return false;
        Watchdog watchdog(socket, stallTimeout);
        auto [ec, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), useTuple);
        if (ec || watchdog.expired()) co_return false;
        // async_write finishes after all n bytes or with an error, so moving on by n is right even
        // when the read returned less than `want`.
        offset += n;
    }
    co_return true;
}

}  // namespace

asio::awaitable<bool> sendFileBody(asio::ip::tcp::socket& socket, const ReadOnlyFile& file, FilePart part,
                                   std::chrono::steady_clock::duration stallTimeout) {
#if defined(__linux__)
    co_return co_await sendWithSendfile(socket, file, part, stallTimeout);
#elif defined(_WIN32)
    co_return co_await sendWithTransmitFile(socket, file, part, stallTimeout);
#else
    co_return co_await sendInChunks(socket, file, part, stallTimeout);
#endif
}

asio::awaitable<bool> sendFileBody(asio::ip::tcp::socket& socket, const ReadOnlyFile& file,
                                   std::chrono::steady_clock::duration stallTimeout) {
    // Not a coroutine itself: the size is read at the call, and growth of the file after that is
    // not sent.
    return sendFileBody(socket, file, FilePart{0, file.size()}, stallTimeout);
}

BodyCork::BodyCork(asio::ip::tcp::socket& socket, bool enable) : socket_(socket), enabled_(enable) {
#ifdef __linux__
    const int on = 1;
    // While corked, the kernel holds back segments that are not full, so small writes such as
    // headers can share a packet with the start of the body. The result is ignored because failure
    // costs only that packing.
    if (enabled_) ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
#endif
}

BodyCork::~BodyCork() {
#ifdef __linux__
    const int off = 0;
    // Removing the cork sends what is still held back, so the guard should end once the body is
    // written. It uses the socket's handle, so the socket has to outlive it.
    if (enabled_) ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CORK, &off, sizeof off);
#endif
}

}  // namespace tessaline
