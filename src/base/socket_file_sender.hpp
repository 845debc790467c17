#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>

#include "base/file_access.hpp"

namespace tessaline {

// A stretch of a file: `length` bytes from offset `first`.
struct FilePart {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Sends a part of a file over a connected socket, zero copy: sendfile on Linux, TransmitFile on
// Windows (one file for each). Yields to other connections regularly. False when the peer went
// away, a write stalled for too long, or the file could not be read to the part's end.
boost::asio::awaitable<bool> sendFileBody(boost::asio::ip::tcp::socket& socket, const ReadOnlyFile& file, FilePart part,
                                          std::chrono::steady_clock::duration stallTimeout = std::chrono::seconds(60));

// The same for the whole file.
inline boost::asio::awaitable<bool> sendFileBody(boost::asio::ip::tcp::socket& socket, const ReadOnlyFile& file,
                                                 std::chrono::steady_clock::duration stallTimeout = std::chrono::seconds(60)) {
    return sendFileBody(socket, file, FilePart{0, file.size()}, stallTimeout);
}

// Holds back partial segments while the headers and body of one response are written, so they
// leave in full packets (TCP_CORK on Linux; nothing on Windows).
class BodyCork {
public:
    BodyCork(boost::asio::ip::tcp::socket& socket, bool enable);
    ~BodyCork();
    BodyCork(const BodyCork&) = delete;
    BodyCork& operator=(const BodyCork&) = delete;

private:
    boost::asio::ip::tcp::socket& socket_;
    bool enabled_;
};

}  // namespace tessaline
