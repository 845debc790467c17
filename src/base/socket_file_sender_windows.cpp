/*
 * Sends a file range through overlapped TransmitFile calls, each wrapped as an awaitable
 * operation. The coroutine starts one piece, suspends until its completion brings an error code
 * and a byte count, and moves its offset on by that count. A failed, timed-out or empty piece ends
 * the send with false.
 */
#include "base/socket_file_sender.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <algorithm>
#include <mswsock.h>

#include "base/stall_watchdog.hpp"

// Windows: TransmitFile; Winsock has nothing like TCP_CORK, so the cork does nothing.
namespace tessaline {

namespace asio = boost::asio;

namespace {
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
using Watchdog = StallWatchdog<asio::ip::tcp::socket>;
}  // namespace

// The kernel sends the file, in pieces so that a stalled client is noticed.
asio::awaitable<bool> sendFileBody(asio::ip::tcp::socket& socket, const ReadOnlyFile& file, FilePart part,
                                   std::chrono::steady_clock::duration stallTimeout) {
    constexpr std::uint64_t piece = 16u << 20;
    std::uint64_t offset = part.first;
    const std::uint64_t end = part.first + part.length;
    while (offset < end) {
        const auto length = static_cast<DWORD>(std::min(piece, end - offset));
        // Made anew for each piece, so `stallTimeout` bounds one piece, not the whole send.
        Watchdog watchdog(socket, stallTimeout);
        auto [ec, sent] = co_await asio::async_initiate<decltype(useTuple),
                                                        void(boost::system::error_code, std::size_t)>(
            [&](auto handler) {
                asio::windows::overlapped_ptr overlapped(socket.get_executor(), std::move(handler));
                OVERLAPPED* request = overlapped.get();
                // The offset goes in as two halves: 5 GiB gives OffsetHigh 1 and Offset
                // 0x40000000.
                request->Offset = static_cast<DWORD>(offset);
                request->OffsetHigh = static_cast<DWORD>(offset >> 32);
                const BOOL ok = ::TransmitFile(socket.native_handle(), file.nativeHandle(), length, 0, request,
                                               nullptr, 0);
                const DWORD error = ::GetLastError();
                // A started call reports through its completion, so the OVERLAPPED is released to
                // it. A call that failed outright gets none and is completed here, or the
                // coroutine would never resume.
                if (!ok && error != ERROR_IO_PENDING)
                    overlapped.complete(boost::system::error_code(static_cast<int>(error),
                                                                  asio::error::get_system_category()),
                                        0);
                else
                    overlapped.release();
            },
            useTuple);
        // With nothing sent the offset would stay put and the loop would ask for the same bytes
        // for ever.
        if (ec || watchdog.expired() || sent == 0) co_return false;
        offset += sent;
    }
    co_return true;
}

BodyCork::BodyCork(asio::ip::tcp::socket& socket, bool enable) : socket_(socket), enabled_(enable) {}

BodyCork::~BodyCork() = default;

}  // namespace tessaline
