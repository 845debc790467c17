// The HTTP server's timeouts come from its options: with short ones, connections that stall are
// closed in a moment instead of the half minute the program waits.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/server/http_server.hpp"
#include "scratch_folder.hpp"

using namespace tessaline;
using namespace tessaline::http;
namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

class Context final : public RequestContext {
public:
    explicit Context(std::string share) : share_(std::move(share)) {}
    void logRequest(std::string) override {}
    SharingSnapshot sharing() override { return {share_, {true, "user", "pw"}, true}; }
    void reportError(std::string message) override {
        std::lock_guard lock(mutex);
        errors.push_back(std::move(message));
    }
    std::mutex mutex;
    std::vector<std::string> errors;

private:
    std::string share_;
};

// A server with short timeouts on its own thread, and plain blocking clients on 127.0.0.1.
class ShortTimeouts : public ::testing::Test {
protected:
    void SetUp() override {
        HttpServerOptions options;
        options.keepAliveTimeout = 300ms;
        options.headerTimeout = 300ms;
        options.uploadStallTimeout = 300ms;
        options.lingerTimeout = 100ms;
        boost::system::error_code error;
        server_ = HttpServer::bind(io_, 0, context_, error, options);
        ASSERT_TRUE(server_) << error.message();
        server_->serve();
        thread_ = std::thread([this] {
            io_.run();
            serverEnded_ = true;
        });
    }

    void TearDown() override {
        // The server is closed on its own thread and its connections end there; it is stopped
        // from outside only if they do not.
        asio::post(io_, [this] { server_->close(); });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!serverEnded_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(serverEnded_) << "the closed server still had work after five seconds";
        io_.stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    tcp::socket connect() {
        tcp::socket socket(client_);
        socket.connect({asio::ip::address_v4::loopback(), server_->port()});
        return socket;
    }

    // Everything the server sends until it closes the connection; "timed out" when it does not
    // close it within five seconds (the defaults would keep it for half a minute or more).
    std::string readUntilClosed(tcp::socket& socket) {
        std::string received;
        std::array<char, 4096> buffer{};
        bool closed = false;
        std::function<void()> readMore = [&] {
            socket.async_read_some(asio::buffer(buffer), [&](boost::system::error_code error, std::size_t n) {
                received.append(buffer.data(), n);
                if (error) {
                    closed = true;
                    return;
                }
                readMore();
            });
        };
        readMore();
        client_.restart();
        client_.run_for(5s);
        if (closed) return received;
        socket.close();
        client_.restart();
        client_.run();
        return received + "timed out";
    }

    ScratchFolder share_;
    Context context_{share_.path()};
    asio::io_context io_;
    asio::io_context client_;
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
    std::atomic<bool> serverEnded_ = false;
};

TEST_F(ShortTimeouts, IdleAndHalfSentRequestsAreClosed) {
    tcp::socket idle = connect();
    EXPECT_EQ(readUntilClosed(idle), "");

    tcp::socket halfSent = connect();
    asio::write(halfSent, asio::buffer(std::string("GET /api/settings HTTP/1.1\r\nHost: x\r\n")));
    EXPECT_EQ(readUntilClosed(halfSent), "");

    // Between two requests the connection stays for the keep-alive time, then goes.
    tcp::socket kept = connect();
    asio::write(kept, asio::buffer(std::string("GET /api/settings HTTP/1.1\r\nHost: x\r\n\r\n")));
    const std::string answered = readUntilClosed(kept);
    EXPECT_TRUE(answered.starts_with("HTTP/1.1 200 OK")) << answered;
    EXPECT_FALSE(answered.ends_with("timed out")) << answered;
}

TEST_F(ShortTimeouts, AnUploadWhoseBodyStopsComingIsCutAndLeavesNothing) {
#ifdef _WIN32
    // The stall is noticed by cancelling the pending read, which Wine, where this build's tests
    // run, does not always carry out (about one run in five here).
    GTEST_SKIP() << "a pending read is not reliably cancelled under Wine";
#endif
    tcp::socket upload = connect();
    asio::write(upload, asio::buffer(std::string("PUT /files/stalled.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"
                                                 "only ten b")));
    const std::string answered = readUntilClosed(upload);
    EXPECT_FALSE(answered.ends_with("timed out")) << answered;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(share_.path("stalled.bin"))));
    std::lock_guard lock(context_.mutex);
    ASSERT_EQ(context_.errors.size(), 1u);
    EXPECT_EQ(context_.errors[0], "HTTP upload failed: stalled.bin: the connection ended before the whole file arrived");
}

}  // namespace
