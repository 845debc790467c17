#pragma once
// A port for a server a test starts a moment later. It is picked below the range the system
// hands out for port 0 and for client sockets (from 32768 on Linux, 49152 on Windows), so that
// no socket of a test running beside it can take it in between.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <random>

inline unsigned short freePort() {
    namespace asio = boost::asio;
    asio::io_context io;
    std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> below(10000, 32767);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<unsigned short>(below(pick));
        boost::system::error_code taken;
        asio::ip::tcp::acceptor probe(io);
        probe.open(asio::ip::tcp::v4(), taken);
        if (!taken) probe.bind({asio::ip::address_v4::any(), port}, taken);
        if (!taken) return port;
    }
    asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}
