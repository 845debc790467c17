/*
 * Runs a real FTP worker through its link and checks the log entries, alerts, client addresses and
 * port reclaims that come back. LinkHarness owns the loop, a recording reclaimer and the link, and
 * the link's callbacks append to plain vectors that the tests compare. Awaitable steps go through
 * run, while start is a plain call whose events have to be awaited with waitForEntries. One test
 * leaves the link out and sends raw commands to a worker, and two others hand event texts straight
 * to handleEvent with no server started.
 */
#include <gtest/gtest.h>

#include "free_port.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ftp_worker_link.hpp"
#include "ftp/ftp_worker.hpp"

using namespace tessaline;
using namespace tessaline::ftp;

namespace {

namespace asio = boost::asio;

// Remembers the ports it was asked to reclaim instead of ending any process.
class RecordingReclaimer : public winshell::PortReclaimer {
public:
    // Nothing is recorded until the returned awaitable is awaited. The list keeps order and
    // duplicates, so a test can tell two reclaims of one port from a single one.
    asio::awaitable<void> killProcessOnPort(unsigned short port) override {
        reclaimed.push_back(port);
        co_return;
    }
    std::vector<unsigned short> reclaimed;
};

// A link to a real FTP worker, driven on a local app loop; it gathers what reaches the log.
class LinkHarness {
public:
    // The defaulted comparison lets a test compare whole vectors, which checks order, level and
    // text in one go.
    struct Entry {
        LogLevel level;
        std::string message;
        bool operator==(const Entry&) const = default;
    };

    // The callbacks capture this, so the harness has to stay where it was built. The three vectors
    // are declared before link_, so they exist before it and outlive it.
    LinkHarness()
        : link_(io_, reclaimer_, nullptr,
                {[this](std::string message, LogLevel level) { entries.push_back({level, std::move(message)}); },
                 [this](const std::string& text) { alerts.push_back(text); },
                 [this](const std::string& address) { clients.push_back(address); }}) {}

    // Runs one step of the link to its end on the app loop.
    void run(asio::awaitable<void> step) {
        bool done = false;
        // The handler runs inside the loop, so an exception rethrown here leaves through run_for
        // and run and ends the calling test as a failure.
        asio::co_spawn(io_, std::move(step), [&](std::exception_ptr failure) {
            done = true;
            if (failure) std::rethrow_exception(failure);
        });
        runUntil([&] { return done; });
        // A missed deadline ends only this function, not the test that called it, which goes on
        // with its next line.
        ASSERT_TRUE(done);
    }

    // Lets the worker's events arrive until `count` entries are in the log.
    void waitForEntries(std::size_t count) {
        // The wait ends without a failure at the deadline too, so the caller has to check the
        // entries itself. The count is a minimum, since one turn of the loop can deliver several
        // entries.
        runUntil([&] { return entries.size() >= count; });
    }

    FtpWorkerLink& link() { return link_; }
    RecordingReclaimer& reclaimer() { return reclaimer_; }
    std::vector<Entry> entries;
    std::vector<std::string> alerts;
    std::vector<std::string> clients;

private:
    template <typename Done>
    void runUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // The condition is tested between short turns. When the loop runs out of work it
            // counts as stopped, and without the restart each later run_for would return at once
            // and run nothing.
            io_.run_for(std::chrono::milliseconds(10));
            io_.restart();
        }
    }

    // io_ and reclaimer_ stand before link_ because link_ is built from them; on destruction the
    // link goes first.
    asio::io_context io_;
    RecordingReclaimer reclaimer_;
    FtpWorkerLink link_;
};

// The user name is the one the expected log spells out, and sharedDirectory is set here, so the
// tests may dereference it.
SharingConfig configOn(unsigned short port) {
    SharingConfig config;
    config.ftpPort = port;
    config.username = "alice";
    config.password = "pw";
    config.sharedDirectory = std::filesystem::temp_directory_path().string();
    return config;
}

// The first line a client reads from the FTP port.
std::string greeting(unsigned short port) {
    // These calls block the test thread, so the harness loop stands still meanwhile and the server
    // has to answer without it. A refused connection throws boost::system::system_error, which the
    // stop test relies on.
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::streambuf line;
    asio::read_until(socket, line, "\r\n");
    std::string text(asio::buffers_begin(line.data()), asio::buffers_end(line.data()));
    // read_until may buffer bytes beyond the line end, so the text is cut at the first one.
    return text.substr(0, text.find("\r\n"));
}

}  // namespace

TEST(FtpWorkerLink, StartServesStopEndsAndEachIsLogged) {
    LinkHarness harness;
    const unsigned short port = freePort();
    const SharingConfig config = configOn(port);
    using Entry = LinkHarness::Entry;
    const std::vector<Entry> started = {
        {LogLevel::success, "Server started on port " + std::to_string(port)},
        {LogLevel::info, "FTP Server is ready for connections"},
        {LogLevel::info, "Shared directory: " + *config.sharedDirectory},
        {LogLevel::info, "Username: alice"}};

    EXPECT_FALSE(harness.link().isRunning());
    harness.run(harness.link().setup(port));
    harness.link().start(config, *config.sharedDirectory);
    // Checked before the loop turns again, so this holds without waiting for the worker's events.
    EXPECT_TRUE(harness.link().isRunning());
    harness.waitForEntries(4);
    EXPECT_EQ(harness.entries, started);
    // Only the reply code is fixed. The space after it marks a one-line reply, where a dash would
    // announce further lines.
    EXPECT_EQ(greeting(port).substr(0, 4), "220 ");

    // A second start replaces the server without stop entries.
    harness.entries.clear();
    harness.link().start(config, *config.sharedDirectory);
    // The log was cleared, so the count starts from zero, and a stop entry arriving among the
    // first four would break the comparison.
    harness.waitForEntries(4);
    EXPECT_EQ(harness.entries, started);

    harness.entries.clear();
    harness.run(harness.link().stop());
    harness.waitForEntries(2);
    EXPECT_EQ(harness.entries, (std::vector<Entry>{{LogLevel::info, "Server stopped"},
                                                   {LogLevel::info, "All connections closed"}}));
    EXPECT_THROW(greeting(port), boost::system::system_error) << "nothing listens after the stop";

    harness.entries.clear();
    harness.run(harness.link().cleanup(port));
    EXPECT_FALSE(harness.link().isRunning());
    // No wait precedes this, so cleanup must have logged its entry by the time its step ends.
    EXPECT_EQ(harness.entries, (std::vector<Entry>{{LogLevel::info, "FTP worker event port closed"}}));
    EXPECT_EQ(harness.reclaimer().reclaimed, (std::vector<unsigned short>{port, port}))
        << "reclaimed before the worker was made and after it ended";
    EXPECT_TRUE(harness.alerts.empty());
}

TEST(FtpWorkerLink, StopWithoutAStartSendsNothingAndCleanupSkipsInvalidPorts) {
    LinkHarness harness;
    harness.run(harness.link().setup(0));
    harness.run(harness.link().stop());
    // Narrowed to an unsigned short, 70000 would become 4464 and -5 would become 65531. The empty
    // reclaim list shows that neither was passed on.
    harness.run(harness.link().cleanup(70000));
    harness.run(harness.link().cleanup(-5));
    EXPECT_TRUE(harness.reclaimer().reclaimed.empty());
    // Two cleanups leave one entry, so a repeated cleanup logs nothing more.
    EXPECT_EQ(harness.entries, (std::vector<LinkHarness::Entry>{{LogLevel::info, "FTP worker event port closed"}}))
        << "no stop entries: no server had started";
}

TEST(FtpWorkerLink, TakenPortIsLoggedAndAlertedOnce) {
    asio::io_context io;
    // Port 0 lets the system choose a free port, and the acceptor keeps it taken until the test
    // ends. The recording reclaimer does not touch the holder, so the port is still in use when
    // the server starts.
    asio::ip::tcp::acceptor holder(io, {asio::ip::address_v4::any(), 0});
    const unsigned short port = holder.local_endpoint().port();
    LinkHarness harness;
    harness.run(harness.link().setup(port));
    const SharingConfig config = configOn(port);
    harness.link().start(config, *config.sharedDirectory);
    harness.waitForEntries(1);
    ASSERT_EQ(harness.entries.size(), 1u);
    EXPECT_EQ(harness.entries[0].level, LogLevel::error);
#ifdef _WIN32
    // A search with rfind from position 0 can match only at the very start, so a result of 0 means
    // the message has this prefix.
    EXPECT_EQ(harness.entries[0].message.rfind("FTP Server error: ", 0), 0u) << harness.entries[0].message;
    EXPECT_NE(harness.entries[0].message.find("(port " + std::to_string(port) + ")"), std::string::npos);
#else
    EXPECT_EQ(harness.entries[0].message.rfind("FTP Server error: Address already in use", 0), 0u)
        << harness.entries[0].message;
#endif
    EXPECT_EQ(harness.alerts, std::vector<std::string>{harness.entries[0].message});
}

TEST(FtpWorker, MalformedCommandsAreAnsweredWithAnErrorEvent) {
    // The worker's own port, without the link: commands the link never sends.
    asio::io_context io;
    std::optional<CommandPort> commands;
    std::vector<std::string> events;
    const auto port = std::make_shared<EventPort>(
        io.get_executor(),
        [&](WorkerMessage message) {
            // The worker's command port arrives as a message of its own; anything else must be a
            // text, or std::get throws.
            if (auto* command = std::get_if<CommandPort>(&message))
                commands = *command;
            else
                events.push_back(std::get<std::string>(message));
        },
        nullptr);
    FtpWorker worker(port->sender());
    const auto runFor = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io.run_for(std::chrono::milliseconds(10));
            io.restart();
        }
    };
    // Commands can be sent only once the worker has handed over its port.
    runFor([&] { return commands.has_value(); });
    ASSERT_TRUE(commands);
    commands->send({"restart", {}});
    // This start has a port but no user name; the next has a user name but a port above 65535.
    // Each must draw its own error event.
    commands->send({"start", {{"port", std::int64_t{freePort()}}}});
    commands->send({"start", {{"port", std::int64_t{70000}}, {"username", std::string("u")}}});
    runFor([&] { return events.size() >= 2; });
    // The wait above ends at two events, so the loop turns a little longer to let a wrongly sent
    // third one show up.
    io.run_for(std::chrono::milliseconds(100));
    ASSERT_EQ(events.size(), 2u) << "an unknown command is ignored";
    for (const auto& event : events) EXPECT_EQ(event.rfind("EVENT:ERROR:", 0), 0u) << event;
}

TEST(FtpWorkerLink, EventTextsBecomeLogEntries) {
    LinkHarness harness;
    struct Case {
        const char* text;
        std::optional<LinkHarness::Entry> entry;
    };
    // Only the first two colons separate, so the rest stays whole, as in a:b:c. The row order
    // matters because one harness serves them all: the START rows come before the ERROR rows,
    // which is why no alert is raised, and the STOP rows in between do not bring alerts back.
    const Case cases[] = {
        {"EVENT:START:Server started on port 2121", LinkHarness::Entry{LogLevel::success, "Server started on port 2121"}},
        {"EVENT:START", LinkHarness::Entry{LogLevel::success, "FTP Server started"}},
        {"EVENT:START:", LinkHarness::Entry{LogLevel::success, "FTP Server started"}},
        {"EVENT:STOP", LinkHarness::Entry{LogLevel::info, "FTP Server stopped"}},
        {"EVENT:STOP:Server stopped", LinkHarness::Entry{LogLevel::info, "Server stopped"}},
        {"EVENT:INFO", LinkHarness::Entry{LogLevel::info, ""}},
        {"EVENT:INFO:a:b:c", LinkHarness::Entry{LogLevel::info, "a:b:c"}},
        {"EVENT:INFO:Shared directory: C:\\data", LinkHarness::Entry{LogLevel::info, "Shared directory: C:\\data"}},
        {"EVENT:ERROR", LinkHarness::Entry{LogLevel::error, "FTP Server error: "}},
        {"EVENT:ERROR:boom", LinkHarness::Entry{LogLevel::error, "FTP Server error: boom"}},
        {"EVENT:", std::nullopt},
        {"EVENT:start:x", std::nullopt},
        {"EVENT:DEBUG:x", std::nullopt},
    };
    for (const auto& c : cases) {
        harness.entries.clear();
        harness.link().handleEvent(c.text);
        if (!c.entry) {
            EXPECT_TRUE(harness.entries.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(harness.entries.size(), 1u) << c.text;
        EXPECT_EQ(harness.entries[0], *c.entry) << c.text;
    }
    EXPECT_TRUE(harness.alerts.empty()) << "errors after a start are only logged";
    // A client's address is passed on, not logged here.
    harness.entries.clear();
    harness.link().handleEvent("EVENT:CLIENT:192.0.2.23");
    // The colons inside an IPv6 address must survive the split.
    harness.link().handleEvent("EVENT:CLIENT:2001:db8::23");
    EXPECT_TRUE(harness.entries.empty());
    EXPECT_EQ(harness.clients, (std::vector<std::string>{"192.0.2.23", "2001:db8::23"}));
}

TEST(FtpWorkerLink, ErrorsAreAlertedUntilTheServerHasStarted) {
    LinkHarness harness;
    harness.link().handleEvent("EVENT:ERROR:early");
    harness.link().handleEvent("EVENT:START:Server started on port 2121");
    harness.link().handleEvent("EVENT:ERROR:late");
    EXPECT_EQ(harness.alerts, std::vector<std::string>{"FTP Server error: early"});
    // Both errors and the start are logged; being alerted or not makes no difference to the log.
    EXPECT_EQ(harness.entries.size(), 3u);
}
