// The sharing state on its own app loop, with the real servers on this machine: what it runs with
// stays what it was started with until the stop, whatever the configuration says meanwhile.

#include <gtest/gtest.h>

#include "free_port.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <span>
#include <thread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "core/home_screen_state.hpp"
#include "scratch_folder.hpp"

using namespace tessaline;

namespace {

namespace asio = boost::asio;

// Remembers the ports it was asked to reclaim instead of ending any process.
class RecordingReclaimer : public os::PortReclaimer {
public:
    // As a coroutine the body runs only once it is awaited, so the list holds the ports in the
    // order the start or stop sequence really reached them.
    asio::awaitable<void> killProcessOnPort(unsigned short port) override {
        reclaimed->push_back(port);
        co_return;
    }
    // Held by shared pointer because the reclaimer itself is moved into the state; the fixture
    // keeps a second owner and can go on reading the list.
    std::shared_ptr<std::vector<unsigned short>> reclaimed = std::make_shared<std::vector<unsigned short>>();
};

class SharingStateTest : public ::testing::Test {
protected:
    SharingStateTest() {
        auto reclaimer = std::make_unique<RecordingReclaimer>();
        // Must come before the move below, which leaves reclaimer null.
        reclaimed_ = reclaimer->reclaimed;
        SharingConfig config;
        config.sharedDirectory = share_.path();
        // 0 lets the system choose the HTTP port, which the tests then read from running(). The
        // FTP port is fixed up front, so that they can compare it with links, log lines and
        // reclaimed ports.
        config.httpPort = 0;
        config.ftpPort = ftpPort_;
        config.username = "alice";
        config.password = "first secret";
        state_ = std::make_unique<HomeScreenState>(io_, config, std::move(reclaimer));
    }

    // The state goes first, while the loop it refers to still exists. The loop then gets up to 50
    // ms to run handlers left behind before the members are destroyed.
    ~SharingStateTest() override {
        state_.reset();
        io_.run_for(std::chrono::milliseconds(50));
    }

    // Runs a start or a stop to its end on the app loop.
    void runSequence(const std::function<void(std::function<void()>)>& begin) {
        bool done = false;
        // The sequence only reports back through this callback, so the flag is the one sign that
        // it has finished.
        begin([&done] { done = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Runs the loop in 10 ms slices and looks at the flag between them; a sequence that never
        // reports back fails after 20 seconds instead of hanging the test.
        while (!done && std::chrono::steady_clock::now() < deadline) {
            io_.run_for(std::chrono::milliseconds(10));
            // run_for leaves the context stopped when it runs out of work, and a stopped context
            // returns from the next run_for at once without running anything.
            io_.restart();
        }
        ASSERT_TRUE(done);
    }

    // Matches any substring of any entry and says nothing about when it was logged, so text left
    // by an earlier step counts too.
    bool logHolds(const std::string& part) const {
        for (const auto& entry : state_->log().entries())
            if (entry.message.find(part) != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order: the loop is declared first and the state last, so
    // the loop and both folders outlive whatever uses them.
    asio::io_context io_;
    ScratchFolder share_;
    ScratchFolder elsewhere_;
    const unsigned short ftpPort_ = freePort();
    std::shared_ptr<std::vector<unsigned short>> reclaimed_;
    std::unique_ptr<HomeScreenState> state_;
};

TEST_F(SharingStateTest, WhatRunsIsWhatWasStartedUntilTheStopWhichFreesThePortThatWasInUse) {
    runSequence([&](auto done) { state_->startServers(done); });
    if (!state_->snapshot().isRunning && logHolds("Could not determine local IP address"))
        GTEST_SKIP() << "this machine has no LAN IPv4 address, so sharing cannot start";
    ASSERT_TRUE(state_->snapshot().isRunning);
    const HomeScreenSnapshot started = state_->snapshot();
    ASSERT_TRUE(started.running);
    EXPECT_EQ(started.running->ftpPort, ftpPort_);
    EXPECT_NE(started.running->httpPort, 0) << "the port the server got, not the 0 that asked for any";
    const std::string ftpLink = started.ftpLink;
    EXPECT_NE(ftpLink.find(":" + std::to_string(ftpPort_)), std::string::npos) << ftpLink;

    // The window locks these fields while sharing; an edit that gets through changes uploads only.
    const unsigned short otherPort = ftpPort_ == 65535 ? ftpPort_ - 1 : ftpPort_ + 1;
    state_->editConfig([&](SharingConfig& config) {
        config.ftpPort = otherPort;
        config.username = "mallory";
        config.password = "other secret";
        config.allowAnonymous = true;
        config.sharedDirectory = elsewhere_.path();
        config.allowUploads = true;
        config.allowChanges = true;
    });
    const SharingConfig kept = state_->snapshot().config;
    EXPECT_EQ(kept.ftpPort, ftpPort_);
    EXPECT_EQ(kept.username, "alice");
    EXPECT_EQ(kept.password, "first secret");
    EXPECT_FALSE(kept.allowAnonymous);
    EXPECT_EQ(kept.sharedDirectory, share_.path());
    EXPECT_TRUE(kept.allowUploads);
    EXPECT_TRUE(logHolds("Browser uploads enabled"));
    EXPECT_TRUE(kept.allowChanges);
    EXPECT_TRUE(logHolds("Browser changes enabled"));

    // Even a configuration changed behind the window's back leaves the servers as they started.
    state_->arrangeConfig([&](SharingConfig& config) {
        config.ftpPort = otherPort;
        config.sharedDirectory = elsewhere_.path();
        config.password = "changed directly";
    });
    const http::SharingSnapshot served = state_->requestContext().sharing();
    EXPECT_EQ(served.sharedDirectory, share_.path());
    EXPECT_EQ(served.access.username, "alice");
    EXPECT_EQ(served.access.password, "first secret");
    EXPECT_FALSE(served.access.allowAnonymous);
    EXPECT_TRUE(served.uploadsAllowed) << "uploads follow the switch from the very next request";
    state_->setUploadsAllowed(false);
    EXPECT_FALSE(state_->requestContext().sharing().uploadsAllowed);
    EXPECT_TRUE(state_->requestContext().sharing().changesAllowed) << "a switch of its own";
    state_->setChangesAllowed(false);
    EXPECT_FALSE(state_->requestContext().sharing().changesAllowed);
    EXPECT_TRUE(logHolds("Browser changes disabled"));
    EXPECT_EQ(state_->snapshot().ftpLink, ftpLink);

    reclaimed_->clear();
    runSequence([&](auto done) { state_->stopServers(done); });
    EXPECT_FALSE(state_->snapshot().isRunning);
    EXPECT_FALSE(state_->snapshot().running);
    EXPECT_EQ(*reclaimed_, std::vector<unsigned short>{ftpPort_}) << "the port in use, not the one configured now";

    // Stopped, an edit is taken whole and is what the next start uses.
    state_->editConfig([&](SharingConfig& config) { config.ftpPort = 2222; });
    EXPECT_EQ(state_->snapshot().config.ftpPort, 2222);
}

}  // namespace

namespace {

TEST_F(SharingStateTest, AnEditMadeWhileAStartIsUnderWayWaitsForTheNextStart) {
    bool done = false;
    state_->startServers([&done] { done = true; });
    // The start first stops what runs and pauses; the window's fields are not locked yet.
    io_.run_for(std::chrono::milliseconds(50));
    io_.restart();
    ASSERT_FALSE(done);
    const unsigned short otherPort = ftpPort_ == 65535 ? ftpPort_ - 1 : ftpPort_ + 1;
    state_->editConfig([&](SharingConfig& config) { config.ftpPort = otherPort; });
    EXPECT_EQ(state_->snapshot().config.ftpPort, otherPort) << "stopped, the edit is taken for the next start";
    runSequence([&](auto finished) { state_->stopServers(finished); });  // queued behind the start
    ASSERT_TRUE(done);
    if (logHolds("Could not determine local IP address"))
        GTEST_SKIP() << "this machine has no LAN IPv4 address, so sharing cannot start";
    EXPECT_TRUE(logHolds("Server started on port " + std::to_string(ftpPort_)))
        << "the start binds the port it checked, not the one edited meanwhile";
    EXPECT_FALSE(logHolds("Server started on port " + std::to_string(otherPort)));
    ASSERT_FALSE(reclaimed_->empty());
    for (const unsigned short port : *reclaimed_)
        EXPECT_EQ(port, ftpPort_) << "the start frees the port it binds, the stop the port that was in use";
}

}  // namespace

namespace {

// A page's event stream of the PC's texts, read on a thread of its own while the app loop runs.
class StreamReader {
public:
    // Connects and sends the request with blocking calls on the test's thread. Neither needs the
    // app loop: the system completes the connection to a listening port and buffers the request.
    // The login is "user:password", as Basic authentication encodes it.
    StreamReader(unsigned short port, const std::string& login) : socket_(io_) {
        socket_.connect({asio::ip::address_v4::loopback(), port});
        const std::string credentials = login;
        const std::string request = "GET /api/text/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                                    base64Encode(std::span(reinterpret_cast<const unsigned char*>(credentials.data()),
                                                           credentials.size())) +
                                    "\r\n\r\n";
        asio::write(socket_, asio::buffer(request));
        // Started in the body, not in the initializer list, because the thread uses the mutex, the
        // text and the flag, which are declared after reader_ and so constructed later.
        reader_ = std::thread([this] {
            char buffer[4096];
            boost::system::error_code error;
            while (!error) {
                // Blocks without holding the mutex, so received() and ended() can answer while the
                // stream is silent. On an error n is 0, nothing is appended and the loop ends.
                const std::size_t n = socket_.read_some(asio::buffer(buffer), error);
                const std::lock_guard lock(mutex_);
                received_.append(buffer, n);
            }
            const std::lock_guard lock(mutex_);
            ended_ = true;
        });
    }
    // The shutdown makes a read blocked in the other thread return, and the join then waits for
    // that thread before the members it uses go. Destroying a thread still joinable would end the
    // program.
    ~StreamReader() {
        boost::system::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        reader_.join();
    }
    // Returns a copy made under the lock, as the reader thread may be appending. Two calls can
    // give different texts.
    std::string received() const {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    bool ended() const {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    // Never run: all calls on the socket are blocking ones, and the context exists only because a
    // socket needs one.
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string received_;
    bool ended_ = false;
};

TEST_F(SharingStateTest, ATextSentFromThePcReachesEveryOpenPageAtOnceAndPagesOpenedLater) {
    runSequence([&](auto done) { state_->startServers(done); });
    if (!state_->snapshot().isRunning && logHolds("Could not determine local IP address"))
        GTEST_SKIP() << "this machine has no LAN IPv4 address, so sharing cannot start";
    ASSERT_TRUE(state_->snapshot().isRunning);
    const unsigned short port = state_->snapshot().running->httpPort;
    const auto runUntil = [&](const std::function<bool()>& reached, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!reached() && std::chrono::steady_clock::now() < deadline) {
            io_.run_for(std::chrono::milliseconds(5));
            io_.restart();
        }
        return reached();
    };
    std::vector<std::unique_ptr<StreamReader>> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(std::make_unique<StreamReader>(port, "alice:first secret"));
    ASSERT_TRUE(runUntil([&] {
        for (const auto& page : pages)
            if (page->received().find("retry: 3000\n\n") == std::string::npos) return false;
        return true;
    }, std::chrono::seconds(10)));
    for (const auto& page : pages) {
        EXPECT_EQ(page->received().find("HTTP/1.1 200 OK\r\n"), 0u);
        EXPECT_EQ(page->received().find("event: text"), std::string::npos) << "no text yet";
    }

    const std::string text = "Tracking <b>1Z999</b> & \"more\"\nsecond line \xC3\xA9";
    EXPECT_EQ(state_->sendTextToPages(text), std::nullopt);
    const std::string expected =
        "event: text\nid: 1\ndata: {\"id\":1,\"text\":\"Tracking <b>1Z999</b> & \\\"more\\\"\\nsecond line \xC3\xA9\",\"sent\":\"";
    EXPECT_TRUE(runUntil([&] {
        for (const auto& page : pages)
            if (page->received().find(expected) == std::string::npos) return false;
        return true;
    }, std::chrono::seconds(1))) << pages[0]->received();
    EXPECT_TRUE(logHolds("Text sent to the open pages (44 characters)"));

    // A page opened later gets the latest text at once.
    StreamReader later(port, "alice:first secret");
    EXPECT_TRUE(runUntil([&] { return later.received().find(expected) != std::string::npos; }, std::chrono::seconds(5)));
    StreamReader stranger(port, "alice:wrong");
    EXPECT_TRUE(runUntil([&] { return stranger.received().find("\r\n\r\n") != std::string::npos; }, std::chrono::seconds(5)));
    EXPECT_EQ(stranger.received().find("HTTP/1.1 401"), 0u);
    EXPECT_EQ(stranger.received().find("1Z999"), std::string::npos);

    // What cannot be sent is refused with a reason, and nothing reaches the pages.
    for (const std::string& refused : {std::string(" \n"), std::string(64 * 1024 + 1, 'x'), std::string("caf\xE9")})
        EXPECT_NE(state_->sendTextToPages(refused), std::nullopt);
    EXPECT_EQ(state_->texts().sentToPages()->id, 1u);

    // Stopping the servers ends the streams.
    runSequence([&](auto done) { state_->stopServers(done); });
    EXPECT_TRUE(runUntil([&] {
        for (const auto& page : pages)
            if (!page->ended()) return false;
        return later.ended();
    }, std::chrono::seconds(5)));
}

}  // namespace
