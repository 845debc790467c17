#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/thumbnail_protocol.hpp"
#include "base/time_format.hpp"
#include "base/percent_coding.hpp"
#include "base/utf8.hpp"

using namespace tessaline;

namespace {
std::span<const unsigned char> bytesOf(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}
}  // namespace

TEST(Base64, RoundTripsEveryLengthInBothAlphabets) {
    std::string data;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(base64Decode(base64Encode(bytesOf(data))), data) << "length " << i;
        const std::string urlSafe = base64Encode(bytesOf(data), Base64Alphabet::urlSafe);
        EXPECT_EQ(urlSafe.find_first_of("+/"), std::string::npos);
        data += static_cast<char>(0xF8 + i % 8);  // bytes that need '+' and '/' in the standard alphabet
    }
    EXPECT_EQ(base64Encode(bytesOf("user:pass")), "dXNlcjpwYXNz");
    EXPECT_EQ(base64Encode(bytesOf("\xfb\xff"), Base64Alphabet::urlSafe), "-_8=");
}

TEST(Base64, StrictDecodingRefusesMalformedText) {
    for (const char* bad : {"dXNlcjpwYXNz=", "dXNlcjpwYXN", "dX=lcjpw", "dXNl cjpw", "dXNl*jpw", "YR==", "-_8=", "===="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
    EXPECT_EQ(base64Decode(""), "");
    EXPECT_EQ(base64Decode("YQ=="), "a");
}

TEST(PercentCoding, ComponentEncodingKeepsOnlyTheUnreservedMarks) {
    EXPECT_EQ(percentEncodeComponent("a b-c_d.e!f~g*h'i(j)k"), "a%20b-c_d.e!f~g*h'i(j)k");
    EXPECT_EQ(percentEncodeComponent("résumé/x?y#z&+"), "r%C3%A9sum%C3%A9%2Fx%3Fy%23z%26%2B");
    EXPECT_EQ(percentEncodeUserInfo("p@ss:w!rd~.-_"), "p%40ss%3Aw%21rd~.-_");
    EXPECT_EQ(percentEncodeUserInfo("Ab3x"), "Ab3x");
}

TEST(PercentCoding, DecodingIsStrictUtf8AndKeepsPlus) {
    EXPECT_EQ(percentDecodeUtf8("a%20b+c%2Fd"), "a b+c/d");
    EXPECT_EQ(percentDecodeUtf8("caf%C3%A9"), "caf\xC3\xA9");
    for (const char* bad : {"%FF", "%C3", "%", "%2", "%G0", "a%zz"}) EXPECT_FALSE(percentDecodeUtf8(bad)) << bad;
}

TEST(PercentCoding, PathNormalisationDecodesOnlyUnreservedEscapes) {
    EXPECT_EQ(normalizeEncodedPath("/%69ndex%2Ehtml"), "/index.html");
    EXPECT_EQ(normalizeEncodedPath("/files/a%2fb%20c%2e%2E"), "/files/a%2Fb%20c..");
    EXPECT_EQ(normalizeEncodedPath("/files/%FF%"), "/files/%FF%");
}

TEST(Utf8, ValidatesAndSanitises) {
    EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
    EXPECT_EQ(sanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    const std::string text = "\xC3\xA9\xF0\x9F\x98\x80z";
    EXPECT_EQ(utf8ToUtf16(text), (std::u16string{0xE9, 0xD83D, 0xDE00, u'z'}));
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
}

TEST(LocalTime, FormatsInTheLocalZoneWithMillisecondsOrMicroseconds) {
    // The test runs with TZ=IST-5:30, so local time is UTC + 5:30.
    using namespace std::chrono;
    const SystemTime base{seconds(1709647629)};  // 2024-03-05T14:07:09Z
    EXPECT_EQ(formatIsoLocal(base + milliseconds(123)), "2024-03-05T19:37:09.123");
    EXPECT_EQ(formatIsoLocal(base), "2024-03-05T19:37:09.000");
    EXPECT_EQ(formatIsoLocal(base + microseconds(123456)), "2024-03-05T19:37:09.123456");
    EXPECT_EQ(formatIsoLocal(base + microseconds(1)), "2024-03-05T19:37:09.000001");
    EXPECT_EQ(formatClockLocal(base), "19:37:09");
}

TEST(ThumbnailProtocol, AsksAndAnswersGoThroughOneLineEachWhateverThePathOrReason) {
    const std::string path = "/home/u/Trip 2026/\xC3\xA9t\xC3\xA9\nnight.jpg";
    const std::string line = thumbnailAskLine({128, path});
    ASSERT_TRUE(line.ends_with("\n"));
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "a newline in the path must not split the ask";
    const auto ask = parseThumbnailAsk(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->edge, 128);
    EXPECT_EQ(ask->path, path);
    for (const std::string_view bad : {"", "128", "0 %2Fa.jpg", "-4 %2Fa.jpg", "12x %2Fa.jpg", "128 %ZZ", "128 %FF"})
        EXPECT_FALSE(parseThumbnailAsk(bad)) << bad;

    const auto made = parseThumbnailAnswer("ok 13600");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->made);
    EXPECT_EQ(made->jpegBytes, 13600u);
    const std::string failed = thumbnailFailedLine(true, "too big\nto decode");
    EXPECT_EQ(failed, "fail too-large too big to decode\n");
    const auto refused = parseThumbnailAnswer(std::string_view(failed).substr(0, failed.size() - 1));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->made);
    EXPECT_EQ(refused->reason, "too big to decode");
    EXPECT_EQ(thumbnailMadeLine(42), "ok 42\n");
    for (const std::string_view bad : {"", "ok", "ok -1", "ok 12 extra", "okay 12", "done"})
        EXPECT_FALSE(parseThumbnailAnswer(bad)) << bad;
}
