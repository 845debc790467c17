// The listener and the login gate that the HTTP and the FTP server share, on real sockets.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <atomic>
#include <chrono>
#include <thread>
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

tcp::socket connectTo(asio::io_context& io, unsigned short port, const char* from = nullptr) {
    tcp::socket client(io);
    if (from) {
        client.open(tcp::v4());
        client.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    }
    client.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    return client;
}

struct Served {
    explicit Served(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    bool busy = false;
    bool evicted = false;
};

// A listener whose admitted connections the test holds, so it decides when they are gone.
struct ListenerHarness {
    explicit ListenerHarness(std::size_t cap, std::size_t perDevice = 0) : listener(io.get_executor()) {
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
            .perDevice = perDevice,
            .idle = [](const Served& connection) { return !connection.busy; },
            .evict = [](Served& connection) { connection.evicted = true; },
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

TEST(TcpListener, ADeviceAtItsBoundReplacesItsOldestIdleConnectionOrIsTurnedAway) {
    ListenerHarness harness(8, 2);
    const unsigned short port = harness.listener.port();
    std::vector<tcp::socket> clients;
    clients.push_back(connectTo(harness.io, port, "127.0.0.1"));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.admitted.size() == 1; }));
    clients.push_back(connectTo(harness.io, port, "127.0.0.1"));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.admitted.size() == 2; }));

    // A third from the same address takes the place of the oldest, which is idle.
    clients.push_back(connectTo(harness.io, port, "127.0.0.1"));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.admitted.size() == 3; }));
    EXPECT_TRUE(harness.admitted[0]->evicted);
    EXPECT_FALSE(harness.admitted[1]->evicted);
    EXPECT_EQ(harness.live(), 2u);

    // With both of its connections busy, the next one is turned away ...
    harness.admitted[1]->busy = harness.admitted[2]->busy = true;
    clients.push_back(connectTo(harness.io, port, "127.0.0.1"));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.turnedAway == 1; }));
    EXPECT_EQ(harness.admitted.size(), 3u);
    // ... while another address has room of its own.
    clients.push_back(connectTo(harness.io, port, "127.0.0.2"));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.admitted.size() == 4; }));
    EXPECT_EQ(harness.turnedAway, 1);

    // An idle one again is replaced, the newer busy one kept.
    harness.admitted[2]->busy = false;
    clients.push_back(connectTo(harness.io, port, "127.0.0.1"));
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.admitted.size() == 5; }));
    EXPECT_FALSE(harness.admitted[1]->evicted);
    EXPECT_TRUE(harness.admitted[2]->evicted);
}

namespace {

// Attempts at a gate, each run on `io` as a coroutine of its own; what became of each is kept.
struct Attempts {
    struct Attempt {
        std::optional<LoginGate::Pass> pass;
        bool done = false;
    };
    Attempts(LoginGate& g, asio::io_context& context) : gate(g), io(context) {}

    std::size_t start(const std::string& address, bool right) {
        const std::size_t index = made.size();
        made.push_back(std::make_shared<Attempt>());
        asio::co_spawn(io, gate.enter(address, right), [attempt = made.back()](std::exception_ptr, LoginGate::Pass pass) {
            attempt->pass = std::move(pass);
            attempt->done = true;
        });
        return index;
    }
    void run(std::chrono::milliseconds time = std::chrono::milliseconds(50)) {
        io.restart();
        io.run_for(time);
    }
    bool answered(std::size_t index) const { return made[index]->done && made[index]->pass->admitted(); }
    bool refused(std::size_t index) const { return made[index]->done && !made[index]->pass->admitted(); }
    bool waiting(std::size_t index) const { return !made[index]->done; }
    bool settle(std::size_t index, bool loggedIn) { return gate.settle(*made[index]->pass, loggedIn); }

    LoginGate& gate;
    asio::io_context& io;
    std::vector<std::shared_ptr<Attempt>> made;
};

}  // namespace

TEST(LoginGate, ReportsAnAddressOnceWhenItStartsBeingSlowed) {
    LoginGate gate(LoginThrottle(16, 3, std::chrono::milliseconds(1), std::chrono::milliseconds(2)));
    asio::io_context io;  // after the gate: the attempts still on it go first
    Attempts attempts(gate, io);
    struct Step {
        const char* address;
        bool loggedIn;
        bool startsSlowing;
    };
    const Step steps[] = {
        {"10.0.0.1", false, false}, {"10.0.0.1", false, false},
        {"10.0.0.2", false, false},  // another address keeps its own count
        {"10.0.0.1", false, true},   // the third failure in a row starts the slowing
        {"10.0.0.1", false, false}, {"10.0.0.1", false, false},  // told once only
        {"10.0.0.1", true, false},   // a success clears the address ...
        {"10.0.0.1", false, false}, {"10.0.0.1", false, false},
        {"10.0.0.1", false, true},   // ... so a new run is told again
    };
    for (const auto& step : steps) {
        const auto attempt = attempts.start(step.address, step.loggedIn);
        attempts.run();
        ASSERT_TRUE(attempts.answered(attempt)) << step.address;
        EXPECT_EQ(attempts.settle(attempt, step.loggedIn), step.startsSlowing) << step.address;
    }
    EXPECT_EQ(gate.busyDevices(), 0u);
}

TEST(LoginGate, WrongAttemptsTakeTurnsInOrderAndOnesBeyondTheWaitingBoundAreRefused) {
    LoginGate gate(LoginThrottle(16, 100), {.verdictsInFlight = 2, .waiting = 3});
    asio::io_context io;  // after the gate: the attempts still on it go first
    Attempts attempts(gate, io);
    std::vector<std::size_t> wrong;
    for (int i = 0; i < 7; ++i) wrong.push_back(attempts.start("10.0.0.1", false));
    attempts.run();
    EXPECT_TRUE(attempts.answered(wrong[0]));
    EXPECT_TRUE(attempts.answered(wrong[1]));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(attempts.waiting(wrong[i])) << i;
    EXPECT_TRUE(attempts.refused(wrong[5]));
    EXPECT_TRUE(attempts.refused(wrong[6]));

    // Right credentials of an address that is not slowed go through at once, queue or not ...
    const auto right = attempts.start("10.0.0.1", true);
    // ... and so does any attempt of another address.
    const auto other = attempts.start("10.0.0.2", false);
    attempts.run();
    EXPECT_TRUE(attempts.answered(right));
    EXPECT_TRUE(attempts.answered(other));

    // Each verdict given hands its turn to the next in line, in order.
    attempts.settle(wrong[1], false);
    attempts.run();
    EXPECT_TRUE(attempts.answered(wrong[2]));
    EXPECT_TRUE(attempts.waiting(wrong[3]));
    attempts.settle(wrong[0], false);
    attempts.settle(wrong[2], false);
    attempts.run();
    EXPECT_TRUE(attempts.answered(wrong[3]));
    EXPECT_TRUE(attempts.answered(wrong[4]));
    attempts.settle(wrong[3], false);
    attempts.settle(wrong[4], false);
    attempts.settle(right, true);
    attempts.settle(other, false);
    EXPECT_EQ(gate.busyDevices(), 0u);
}

TEST(LoginGate, RightCredentialsOfASlowedAddressWaitOnlyTheDelayNotTheQueue) {
    // Slowed from the first failure on, by 200 ms.
    LoginGate gate(LoginThrottle(16, 0, std::chrono::milliseconds(200), std::chrono::milliseconds(200)),
                   {.verdictsInFlight = 1, .waiting = 3});
    asio::io_context io;
    Attempts attempts(gate, io);
    const auto opener = attempts.start("10.0.0.1", false);
    attempts.run();
    attempts.settle(opener, false);
    const auto first = attempts.start("10.0.0.1", false);
    const auto second = attempts.start("10.0.0.1", false);
    const auto right = attempts.start("10.0.0.1", true);
    attempts.run(std::chrono::milliseconds(100));
    EXPECT_TRUE(attempts.waiting(right));  // its address is slowed ...
    attempts.run(std::chrono::milliseconds(300));
    ASSERT_TRUE(attempts.answered(first));
    EXPECT_TRUE(attempts.waiting(second));  // behind the first, whose verdict is not given yet
    EXPECT_TRUE(attempts.answered(right));  // the 200 ms of its address, not the line
    attempts.settle(right, true);           // and a success clears the address
    attempts.settle(first, false);
    attempts.run(std::chrono::milliseconds(400));
    EXPECT_TRUE(attempts.answered(second));
    attempts.settle(second, false);

    // A right attempt that must wait takes a place among the waiting: beyond them it is refused
    // like a wrong one, so that a refusal tells nothing.
    std::vector<std::size_t> crowd;
    for (int i = 0; i < 4; ++i) crowd.push_back(attempts.start("10.0.0.1", false));  // one turn, three waiting
    const auto late = attempts.start("10.0.0.1", true);
    attempts.run(std::chrono::milliseconds(20));
    EXPECT_TRUE(attempts.refused(late));
    for (auto index : crowd) EXPECT_FALSE(attempts.refused(index));
}

TEST(LoginGate, AnAttemptThatGoesAwayGivesUpItsPlace) {
    LoginGate gate(LoginThrottle(16, 100), {.verdictsInFlight = 1, .waiting = 2});
    auto io = std::make_unique<asio::io_context>();
    Attempts attempts(gate, *io);
    const auto holder = attempts.start("10.0.0.1", false);
    attempts.start("10.0.0.1", false);
    attempts.start("10.0.0.1", false);
    attempts.run();
    ASSERT_TRUE(attempts.answered(holder));
    // The loop of the two waiting ones ends (its server stopped, its thread ended).
    auto pass = std::move(*attempts.made[holder]->pass);
    attempts.made.clear();
    io.reset();
    EXPECT_EQ(gate.busyDevices(), 1u);
    // Ending the turn finds no one to hand it to.
    gate.settle(pass, false);
    EXPECT_EQ(gate.busyDevices(), 0u);

    asio::io_context again;
    Attempts next(gate, again);
    const auto one = next.start("10.0.0.1", false);
    next.run();
    EXPECT_TRUE(next.answered(one));
}

TEST(LoginGate, TwoThreadsShareTheTurnsOfOneAddress) {
    LoginGate gate(LoginThrottle(16, 1000), {.verdictsInFlight = 2, .waiting = 1000});
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::atomic<int> verdicts{0};
    const auto guessing = [&](int count) {
        asio::io_context io;
        for (int i = 0; i < count; ++i) {
            asio::co_spawn(io, [&]() -> asio::awaitable<void> {
                auto pass = co_await gate.enter("10.0.0.1", false);
                if (!pass.admitted()) co_return;
                const int now = ++inFlight;
                for (int most = mostInFlight; now > most && !mostInFlight.compare_exchange_weak(most, now);) {}
                asio::steady_timer hold(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
                co_await hold.async_wait(asio::as_tuple(asio::use_awaitable));
                --inFlight;
                ++verdicts;
                gate.settle(pass, false);
            }, asio::detached);
        }
        io.run_for(std::chrono::seconds(20));
    };
    std::thread other(guessing, 200);
    guessing(200);
    other.join();
    EXPECT_EQ(verdicts, 400);
    EXPECT_LE(mostInFlight, 2);
    EXPECT_EQ(gate.busyDevices(), 0u);
}
