#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tessaline::http {

// The HTTP server's timeouts, caps and limits. The defaults are what the program runs with;
// tests shorten the timeouts instead of waiting them out.
struct HttpServerOptions {
    using Duration = std::chrono::milliseconds;

    Duration keepAliveTimeout = std::chrono::seconds(60);  // an idle connection between requests
    Duration firstRequestTimeout = std::chrono::seconds(10);  // a new connection's first request, whole
    Duration headerTimeout = std::chrono::seconds(30);     // the rest of a request once it has begun
    std::uint32_t headerLimit = 16 * 1024;
    std::uint64_t requestBodyLimit = 64 * 1024;  // a body sent with a request that does not write
    std::size_t uploadChunk = 1024 * 1024;       // read from the socket at a time
    Duration uploadStallTimeout = std::chrono::seconds(30);  // an upload's body that stops coming
    // Reading what a refused body still sends, so that the answer arrives.
    Duration lingerTimeout = std::chrono::seconds(3);
    Duration writeTimeout = std::chrono::seconds(60);  // for the headers, and for a text reply whole
    Duration sendStallTimeout = std::chrono::seconds(60);  // a body that the client stops taking
    // A comment line on a page's quiet event stream of texts, so that nothing between drops it.
    // Shorter than sendStallTimeout, whose watchdog would otherwise end a quiet stream.
    Duration textKeepAlive = std::chrono::seconds(25);
    // How often uploads left unfinished for a day are removed.
    Duration unfinishedUploadSweep = std::chrono::hours(1);
    // Connections open at once; 0 takes up to 1024, at most a quarter of the descriptors, so that
    // FTP sessions, files being sent and the window always have theirs.
    std::size_t connectionCap = 0;
    // Connections of one address (an IPv6 /64 counts as one): at the bound a new one replaces
    // the address's oldest connection that waits for a request, or is closed when none does.
    std::size_t connectionsPerAddress = 128;
};

}  // namespace tessaline::http
