// The listener and the login gate that the HTTP and the FTP server share, on real sockets.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/login_gate.hpp"
#include "base/tcp_listener.hpp"

using namespace tessaline;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Runs the loop until `done` holds, for at most about ten seconds.
template <typename Done>
bool runUntil(asio::io_context& io, Done done) {
    for (int round = 0; round < 100 && !done(); ++round) {
        io.restart();
        io.run_one_for(std::chrono::milliseconds(100));
    }
    return done();
}

tcp::socket connectTo(asio::io_context& io, unsigned short port) {
    tcp::socket client(io);
    client.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    return client;
}

struct Served {
    explicit Served(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
};

// A listener whose admitted connections the test holds, so it decides when they are gone.
struct ListenerHarness {
    explicit ListenerHarness(std::size_t cap) : listener(io.get_executor()) {
        boost::system::error_code error;
        listener.listen(0, error);
        EXPECT_FALSE(error) << error.message();
        listener.serve({
            .cap = cap,
            .admit =
                [this](tcp::socket socket) {
                    auto connection = std::make_shared<Served>(std::move(socket));
                    admitted.push_back(connection);
                    return connection;
                },
            .turnAway =
                [this](tcp::socket socket) {
                    ++turnedAway;
                    boost::system::error_code ignored;
                    socket.close(ignored);
                },
        });
    }
    std::size_t live() const {
        std::size_t count = 0;
        listener.forEachConnection([&count](const Served&) { ++count; });
        return count;
    }

    asio::io_context io;
    TcpListener<Served> listener;
    std::vector<std::shared_ptr<Served>> admitted;
    int turnedAway = 0;
};

}  // namespace

TEST(TcpListener, APortHeldByOneListenerIsRefusedToASecond) {
    asio::io_context io;
    TcpListener<Served> first(io.get_executor());
    boost::system::error_code error;
    first.listen(0, error);
    ASSERT_FALSE(error) << error.message();
    const unsigned short port = first.port();
    ASSERT_NE(port, 0);

    TcpListener<Served> second(io.get_executor());
    second.listen(port, error);
    EXPECT_TRUE(error);
    EXPECT_EQ(second.port(), 0);  // left closed

    // Not even a socket that asks to share the address may take it.
    tcp::acceptor intruder(io);
    intruder.open(tcp::v4());
    intruder.set_option(tcp::acceptor::reuse_address(true));
    boost::system::error_code intruderError;
    intruder.bind(tcp::endpoint(asio::ip::address_v4::any(), port), intruderError);
    EXPECT_TRUE(intruderError);
}

#ifndef _WIN32
// A restart binds its port again although the last connection it closed lingers in TIME_WAIT.
TEST(TcpListener, ARestartBindsWhileOldConnectionsLinger) {
    unsigned short port = 0;
    {
        ListenerHarness harness(4);
        port = harness.listener.port();
        auto client = connectTo(harness.io, port);
        ASSERT_TRUE(runUntil(harness.io, [&] { return harness.admitted.size() == 1; }));
        harness.admitted.front()->socket.close();  // the server ends it: TIME_WAIT is on its side
        char byte = 0;
        boost::system::error_code ec;
        asio::read(client, asio::buffer(&byte, 1), ec);
        EXPECT_EQ(ec, asio::error::eof);
        harness.listener.close();
    }
    asio::io_context io;
    TcpListener<Served> again(io.get_executor());
    boost::system::error_code error;
    again.listen(port, error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(again.port(), port);
}
#endif

TEST(TcpListener, TurnsAwayConnectionsBeyondTheCapUntilOneIsGone) {
    ListenerHarness harness(2);
    const unsigned short port = harness.listener.port();
    std::vector<tcp::socket> clients;
    clients.push_back(connectTo(harness.io, port));
    clients.push_back(connectTo(harness.io, port));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.admitted.size() == 2; }));
    EXPECT_EQ(harness.live(), 2u);

    clients.push_back(connectTo(harness.io, port));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.turnedAway == 1; }));
    EXPECT_EQ(harness.admitted.size(), 2u);

    harness.admitted.erase(harness.admitted.begin());  // the server is done with one connection
    EXPECT_EQ(harness.live(), 1u);
    clients.push_back(connectTo(harness.io, port));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.admitted.size() == 2; }));
    EXPECT_EQ(harness.turnedAway, 1);
    tcp::no_delay noDelay;
    harness.admitted.back()->socket.get_option(noDelay);
    EXPECT_TRUE(noDelay.value());
}

TEST(TcpListener, CloseEndsTheAcceptLoopAndForgetsTheConnections) {
    auto harness = std::make_unique<ListenerHarness>(4);
    auto client = connectTo(harness->io, harness->listener.port());
    ASSERT_TRUE(runUntil(harness->io, [&] { return harness->admitted.size() == 1; }));

    harness->listener.close();
    EXPECT_TRUE(harness->listener.closed());
    EXPECT_EQ(harness->live(), 0u);
    EXPECT_EQ(harness->listener.port(), 0);
    // With the accept loop over, the loop runs out of work.
    harness->io.restart();
    harness->io.run_for(std::chrono::seconds(5));
    EXPECT_TRUE(harness->io.stopped());
    // The connection already admitted is the server's to end; the listener left it open.
    EXPECT_TRUE(harness->admitted.front()->socket.is_open());
}

TEST(LoginGate, ReportsAnAddressOnceWhenItStartsBeingSlowed) {
    std::vector<std::string> reported;
    LoginGate gate([&reported](const std::string& address) { reported.push_back(address); },
                   LoginThrottle(16, 3, std::chrono::milliseconds(1), std::chrono::milliseconds(2)));
    struct Step {
        const char* address;
        bool loggedIn;
        std::size_t reportsAfter;
    };
    const Step steps[] = {
        {"10.0.0.1", false, 0}, {"10.0.0.1", false, 0},
        {"10.0.0.2", false, 0},  // another address keeps its own count
        {"10.0.0.1", false, 1},  // the third failure in a row starts the slowing
        {"10.0.0.1", false, 1}, {"10.0.0.1", false, 1},  // told once only
        {"10.0.0.1", true, 1},   // a success clears the address ...
        {"10.0.0.1", false, 1}, {"10.0.0.1", false, 1},
        {"10.0.0.1", false, 2},  // ... so a new run is told again
    };
    for (const auto& step : steps) {
        gate.settle(step.address, step.loggedIn);
        EXPECT_EQ(reported.size(), step.reportsAfter) << step.address;
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"10.0.0.1", "10.0.0.1"}));
}

TEST(LoginGate, HoldsBackOnlyAnAddressThatIsSlowed) {
    asio::io_context io;
    LoginGate gate(nullptr, LoginThrottle(16, 2, std::chrono::milliseconds(1), std::chrono::milliseconds(2)));
    const auto held = [&](const std::string& address) {
        std::optional<bool> result;
        asio::co_spawn(io, gate.holdBack(address), [&result](std::exception_ptr, bool waited) { result = waited; });
        io.restart();
        io.run_for(std::chrono::seconds(5));
        return result;
    };
    EXPECT_EQ(held("10.0.0.1"), false);
    gate.settle("10.0.0.1", false);
    EXPECT_EQ(held("10.0.0.1"), false);
    gate.settle("10.0.0.1", false);  // no report function: nothing to tell
    EXPECT_EQ(held("10.0.0.1"), true);
    EXPECT_EQ(held("10.0.0.2"), false);
    gate.settle("10.0.0.1", true);
    EXPECT_EQ(held("10.0.0.1"), false);
}
