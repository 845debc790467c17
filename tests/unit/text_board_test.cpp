#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "share/text_board.hpp"

namespace tessaline::share {
namespace {

TEST(TextBoard, StreamsAreBoundedPerDeviceByEndingTheOldestAndInAllByRefusing) {
    TextBoard board({.streamsPerAddress = 2, .streams = 4});
    int wokenFirst = 0;
    const auto first = board.admitStream("192.168.1.5");
    const auto second = board.admitStream("192.168.1.5");
    ASSERT_TRUE(first && second);
    // Only the first stream has a callback, so the count shows that this one was woken, and just
    // once.
    board.setWake(*first, [&] { ++wokenFirst; });
    const auto third = board.admitStream("192.168.1.5");
    ASSERT_TRUE(third) << "a device at its bound still gets a new stream";
    EXPECT_TRUE(board.streamEnded(*first));
    EXPECT_EQ(wokenFirst, 1) << "the ended stream is woken to go";
    EXPECT_FALSE(board.streamEnded(*second));
    board.releaseStream(*first);
    // The second and third streams remain.
    EXPECT_EQ(board.openStreams(), 2u);

    // Other devices fill the rest; beyond the total a stream is refused, whoever asks.
    EXPECT_TRUE(board.admitStream("192.168.1.6"));
    // The fourth open stream, after second, third and the one from .6, so the next request meets
    // the total of 4 although its device has none.
    EXPECT_TRUE(board.admitStream("192.168.1.7"));
    EXPECT_FALSE(board.admitStream("192.168.1.8"));
    board.releaseStream(*second);
    EXPECT_TRUE(board.admitStream("192.168.1.8")) << "a released stream frees its place";
}

TEST(TextBoard, DevicesAreToldApartByIpv4AddressOrIpv6Slash64) {
    // An IPv4 address mapped into IPv6 must give the same device as its plain form, and text that
    // is no address stands for itself.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.168.1.23", "192.168.1.23"},
        {"::ffff:192.168.1.23", "192.168.1.23"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"fe80::1", "fe80::/64"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, device] : cases) EXPECT_EQ(deviceOf(address), device) << address;
    // So an IPv6 device cannot take a second bound by changing the end of its address.
    TextBoard board({.streamsPerAddress = 1, .streams = 8});
    const auto one = board.admitStream("2001:db8:1:2::1");
    // Same /64 as the first, so with a bound of one this admission ends the other stream.
    ASSERT_TRUE(board.admitStream("2001:db8:1:2::2"));
    EXPECT_TRUE(board.streamEnded(*one));
}

TEST(TextBoard, AnAddressMaySendAFewTextsASecond) {
    TextBoard board({.burst = 3, .perSecond = 2});
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(board.takeSendingTurn("10.0.0.2", start)) << i;
    EXPECT_FALSE(board.takeSendingTurn("10.0.0.2", start));
    EXPECT_TRUE(board.takeSendingTurn("10.0.0.3", start)) << "another device has its own turns";
    // At two a second, 400 ms earn 0.8 of a turn, which is not enough; by 600 ms it is 1.2 and one
    // text may go.
    EXPECT_FALSE(board.takeSendingTurn("10.0.0.2", start + std::chrono::milliseconds(400)));
    EXPECT_TRUE(board.takeSendingTurn("10.0.0.2", start + std::chrono::milliseconds(600)));
}

TEST(TextBoard, APostedTextWakesEveryStreamAndCarriesItsEventOnce) {
    TextBoard board;
    int woken = 0;
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) board.setWake(*board.admitStream(address), [&] { ++woken; });
    // The builder receives the text with its id already set, which is why the event can name it.
    const auto& posted = board.post("hello", std::chrono::system_clock::now(), [](const PostedText& t) {
        return "event for " + std::to_string(t.id);
    });
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(posted.id, 1u);
    EXPECT_EQ(*posted.event, "event for 1");
    EXPECT_EQ(board.post("again", std::chrono::system_clock::now(), [](const PostedText&) { return ""; }).id, 2u);
    // Six characters in ten bytes: the accented letter takes two and the emoji four.
    EXPECT_EQ(countCharacters("caf\xC3\xA9 \xF0\x9F\x98\x80"), 6u);
}

}  // namespace
}  // namespace tessaline::share
