#include <gtest/gtest.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ftp/command_parser.hpp"
#include "core/home_screen_state.hpp"
#include "ftp/ftp_worker.hpp"

using namespace tessaline;
using namespace tessaline::ftp;

namespace {

// Runs a worker and gathers its event texts on a local loop.
class WorkerHarness {
public:
    WorkerHarness()
        : port_(std::make_shared<EventPort>(
              io_.get_executor(),
              [this](WorkerMessage message) {
                  if (auto* commands = std::get_if<CommandPort>(&message))
                      commands_ = *commands;
                  else
                      events_.push_back(std::get<std::string>(message));
              },
              nullptr)),
          worker_(port_->sender()) {
        runUntil([this] { return commands_.has_value(); });
    }

    // Sends a command and collects the events that follow until `count` have arrived (or a
    // short quiet spell when none are expected).
    std::vector<std::string> send(FtpMessage message, std::size_t count) {
        events_.clear();
        commands_->send(std::move(message));
        runUntil([&] { return events_.size() >= count; });
        if (count == 0) io_.run_for(std::chrono::milliseconds(200));
        io_.restart();
        return events_;
    }

private:
    template <typename Done>
    void runUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io_.run_for(std::chrono::milliseconds(10));
            io_.restart();
        }
    }

    boost::asio::io_context io_;
    std::vector<std::string> events_;
    std::optional<CommandPort> commands_;
    std::shared_ptr<EventPort> port_;
    FtpWorker worker_;
};

FtpMessage startMessage(unsigned short port) {
    return {"start",
            {{"port", std::int64_t{port}},
             {"username", std::string("user")},
             {"password", std::string("pw")},
             {"directory", std::filesystem::temp_directory_path().string()}}};
}

unsigned short freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

}  // namespace

TEST(FtpWorker, StartRestartAndStopSendTheirEventsInOrder) {
    WorkerHarness worker;
    const unsigned short port = freePort();
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::vector<std::string> started = {
        "EVENT:START:Server started on port " + std::to_string(port), "EVENT:INFO:FTP Server is ready for connections",
        "EVENT:INFO:Shared directory: " + dir, "EVENT:INFO:Username: user"};
    EXPECT_EQ(worker.send({"stop", {}}, 0), std::vector<std::string>{}) << "stop without a server says nothing";
    EXPECT_EQ(worker.send(startMessage(port), 4), started);
    EXPECT_EQ(worker.send(startMessage(port), 4), started) << "a second start gives no STOP events";
    EXPECT_EQ(worker.send({"stop", {}}, 2),
              (std::vector<std::string>{"EVENT:STOP:Server stopped", "EVENT:INFO:All connections closed"}));
    EXPECT_EQ(worker.send({"stop", {}}, 0), std::vector<std::string>{});
    EXPECT_EQ(worker.send({"restart", {}}, 0), std::vector<std::string>{});
    const auto missing = worker.send({"start", {{"port", std::int64_t{port}}}}, 1);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("EVENT:ERROR:", 0), 0u);
}

TEST(FtpWorker, TakenPortGivesOneErrorAndTheServerStaysCurrent) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::address_v4::any(), 0});
    const unsigned short port = holder.local_endpoint().port();
    WorkerHarness worker;
    const auto events = worker.send(startMessage(port), 1);
    ASSERT_EQ(events.size(), 1u);
#ifdef _WIN32
    EXPECT_EQ(events[0].rfind("EVENT:ERROR:", 0), 0u) << events[0];
    EXPECT_NE(events[0].find("(port " + std::to_string(port) + ")"), std::string::npos) << events[0];
#else
    EXPECT_EQ(events[0].rfind("EVENT:ERROR:Address already in use", 0), 0u) << events[0];
#endif
    EXPECT_EQ(worker.send({"stop", {}}, 2),
              (std::vector<std::string>{"EVENT:STOP:Server stopped", "EVENT:INFO:All connections closed"}));
}

TEST(FtpEvents, TextsBecomeLogEntries) {
    boost::asio::io_context io;
    HomeScreenState state(io, "pw");
    struct Case {
        const char* text;
        std::optional<std::pair<LogLevel, std::string>> entry;
    };
    const Case cases[] = {
        {"EVENT:START:Server started on port 2121", std::pair{LogLevel::success, "Server started on port 2121"}},
        {"EVENT:START", std::pair{LogLevel::success, "FTP Server started"}},
        {"EVENT:START:", std::pair{LogLevel::success, "FTP Server started"}},
        {"EVENT:STOP", std::pair{LogLevel::info, "FTP Server stopped"}},
        {"EVENT:STOP:Server stopped", std::pair{LogLevel::info, "Server stopped"}},
        {"EVENT:INFO", std::pair{LogLevel::info, ""}},
        {"EVENT:INFO:a:b:c", std::pair{LogLevel::info, "a:b:c"}},
        {"EVENT:INFO:Shared directory: C:\\data", std::pair{LogLevel::info, "Shared directory: C:\\data"}},
        {"EVENT:ERROR", std::pair{LogLevel::error, "FTP Server error: "}},
        {"EVENT:ERROR:boom", std::pair{LogLevel::error, "FTP Server error: boom"}},
        {"EVENT:", std::nullopt},
        {"EVENT:start:x", std::nullopt},
        {"EVENT:DEBUG:x", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::size_t before = state.log().entries().size();
        state.handleFtpEvent(c.text);
        if (!c.entry) {
            EXPECT_EQ(state.log().entries().size(), before) << c.text;
            continue;
        }
        ASSERT_EQ(state.log().entries().size(), before + 1) << c.text;
        EXPECT_EQ(state.log().entries().back().level, c.entry->first) << c.text;
        EXPECT_EQ(state.log().entries().back().message, c.entry->second) << c.text;
    }
}

TEST(ListingPath, SkipsOptionWordsSplitOnAnyWhiteSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"-la", ""},
        {"-la docs", "docs"},
        {"-l -a  docs/x y", "docs/x y"},
        {"\t-a\tdocs ", "docs"},
        {"docs -l", "docs -l"},
        {"-laC  -l\r\nE.T\n\n - \n\n-l .", "E.T\n\n - \n\n-l ."},  // found by the fuzzer
        {"-l\n-a", ""},
    };
    for (const auto& [argument, expected] : cases) EXPECT_EQ(tessaline::ftp::listingPath(argument), expected) << argument;
}

TEST(PortArgument, SixNumbersUpTo255GiveTheAddressAndPort) {
    using Address = std::array<unsigned char, 4>;
    const std::pair<std::string, PortArgument> good[] = {
        {"127,0,0,1,4,1", {Address{127, 0, 0, 1}, 1025}},
        {"192,168,1,20,255,255", {Address{192, 168, 1, 20}, 65535}},
        {" 10 , 0,0 ,1,\t0 ,21 ", {Address{10, 0, 0, 1}, 21}},
        {"001,002,003,004,000,010", {Address{1, 2, 3, 4}, 10}},
        {"255,255,255,255,0,255", {Address{255, 255, 255, 255}, 255}},
        {"1,2,3,4,0,0", {Address{1, 2, 3, 4}, 0}},  // parses; connecting to it then fails
    };
    for (const auto& [argument, expected] : good) {
        const auto parsed = parsePortArgument(argument);
        ASSERT_TRUE(parsed.has_value()) << argument;
        EXPECT_EQ(*parsed, expected) << argument;
    }
    const std::string bad[] = {
        "",
        " ",
        "127,0,0,1,4",            // too few
        "127,0,0,1",              // too few
        "127,0,0,1,4,1,7",        // too many
        "127,0,0,1,4,1,",         // empty seventh part
        ",127,0,0,1,4",           // empty first part
        "127,,0,1,4,1",           // empty part
        "127,0, ,1,4,1",          // blank part
        ",,,,,",                  // all parts empty
        "256,0,0,1,4,1",          // over 255
        "127,0,0,1,4,256",        // over 255
        "127,0,0,1,1000,1",       // over 255
        "127,0,0,1,4,4294967297",         // beyond 32 bits
        "127,0,0,1,4,99999999999999999999",  // beyond 64 bits
        "127,0,0,1,x,1",          // not a number
        "127,0,0,1,4,1x",         // trailing letter
        "127,0,0,1,0x4,1",        // hexadecimal
        "-1,0,0,1,4,1",           // sign
        "+1,0,0,1,4,1",           // sign
        "127,0,0,1,4 1,1",        // space inside a number
        "127.0.0.1,4,1",          // dots
        "127;0;0;1;4;1",          // other separator
        "\xd9\xa1,0,0,1,4,1",     // a digit from another script
    };
    for (const auto& argument : bad) EXPECT_FALSE(parsePortArgument(argument).has_value()) << argument;
}
