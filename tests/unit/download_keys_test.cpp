// Download keys: the HMAC they stand on, what one key opens and what it does not, and their end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/message_authentication.hpp"
#include "http/download_keys.hpp"

using namespace tessaline;
using namespace tessaline::http;
using namespace std::chrono_literals;

namespace {

std::string hex(const Sha256Mac& mac) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : mac) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::vector<unsigned char> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A clock the test moves.
struct TestClock {
    // 1'800'000'000 seconds are 500,000 whole hours, so the clock starts 1234 seconds into an
    // hour. Ten minutes more make 1834, still short of 3600, which the same-hour check below
    // depends on.
    DownloadKeys::Clock::time_point now = DownloadKeys::Clock::time_point(std::chrono::seconds(1'800'000'000 + 1234));
};

const AccessSettings login{false, "user", "Ab3x"};

}  // namespace

// RFC 4231, test cases 1, 2 and 6 (a key longer than the hash's block).
TEST(MessageAuthentication, GivesTheHmacSha256OfTheStandardsTestCases) {
    EXPECT_EQ(hex(hmacSha256(std::vector<unsigned char>(20, 0x0b), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hex(hmacSha256(bytes("Jefe"), "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hex(hmacSha256(std::vector<unsigned char>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_TRUE(equalInConstantTime(bytes("same"), bytes("same")));
    EXPECT_FALSE(equalInConstantTime(bytes("same"), bytes("samf")));
    EXPECT_FALSE(equalInConstantTime(bytes("same"), bytes("sam")));
}

TEST(DownloadKeys, AKeyOpensOnlyWhatItWasMadeForUnderTheLoginItWasMadeUnder) {
    TestClock clock;
    // The lambda holds a reference, so a later change to clock.now reaches keys; clock has to be
    // declared first and outlive it.
    const DownloadKeys keys([&clock] { return clock.now; });
    const std::string key = keys.make(KeyScope::file, "Docs/a.pdf", login);
    EXPECT_LE(key.size(), DownloadKeys::longestKey);
    // The alphabet of URL-safe Base64 without '=' padding, so a key can stand in a URL unescaped.
    EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    EXPECT_TRUE(keys.opens(key, KeyScope::file, "Docs/a.pdf", login));

    std::string altered = key;
    altered[10] = altered[10] == 'A' ? 'B' : 'A';
    std::string alteredExpiry = key;
    alteredExpiry[2] = alteredExpiry[2] == 'A' ? 'B' : 'A';
    // Clock, login and path are the same as for keys, so a refusal can only come from something
    // each object holds for itself: a key ends with the object that made it.
    const DownloadKeys nextRun([&clock] { return clock.now; });
    // The cut and the lengthened key differ by four characters, a whole Base64 group of three
    // bytes. The length keeps its remainder by four, so an uneven length cannot be what gets them
    // refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"another file", keys.opens(key, KeyScope::file, "Docs/b.pdf", login)},
        {"the file's folder", keys.opens(key, KeyScope::folderEntries, "Docs", login)},
        {"a ZIP", keys.opens(key, KeyScope::archive, "Docs/a.pdf", login)},
        {"another password", keys.opens(key, KeyScope::file, "Docs/a.pdf", {false, "user", "Ab3y"})},
        {"another user name", keys.opens(key, KeyScope::file, "Docs/a.pdf", {false, "other", "Ab3x"})},
        {"the next run", nextRun.opens(key, KeyScope::file, "Docs/a.pdf", login)},
        {"an altered key", keys.opens(altered, KeyScope::file, "Docs/a.pdf", login)},
        {"an altered expiry", keys.opens(alteredExpiry, KeyScope::file, "Docs/a.pdf", login)},
        {"a cut key", keys.opens(key.substr(0, key.size() - 4), KeyScope::file, "Docs/a.pdf", login)},
        {"a longer key", keys.opens(key + "AAAA", KeyScope::file, "Docs/a.pdf", login)},
        {"an empty key", keys.opens("", KeyScope::file, "Docs/a.pdf", login)},
        {"not Base64", keys.opens(std::string(key.size(), '*'), KeyScope::file, "Docs/a.pdf", login)},
        {"standard Base64", keys.opens(std::string(key.size() - 1, 'A') + "+", KeyScope::file, "Docs/a.pdf", login)},
    };
    for (const auto& [what, opened] : cases) EXPECT_FALSE(opened) << what;
}

TEST(DownloadKeys, KeysLastADayAtMostAndStayTheSameWithinTheHour) {
    TestClock clock;
    const DownloadKeys keys([&clock] { return clock.now; });
    const std::string key = keys.make(KeyScope::folderEntries, "Docs", login);
    clock.now += 10min;
    EXPECT_EQ(keys.make(KeyScope::folderEntries, "Docs", login), key) << "made in the same hour";
    clock.now += 22h;
    EXPECT_TRUE(keys.opens(key, KeyScope::folderEntries, "Docs", login)) << "22 hours on";
    // This makes 24 h 10 min since the key was made. The check before it stood at 22 h 10 min, so
    // the two bracket the moment the key ends.
    clock.now += 2h;
    EXPECT_FALSE(keys.opens(key, KeyScope::folderEntries, "Docs", login)) << "a day on";
    EXPECT_NE(keys.make(KeyScope::folderEntries, "Docs", login), key);

    // A clock set back by more than a key's life makes every key look too long-lived.
    TestClock later;
    const DownloadKeys moved([&later] { return later.now; });
    const std::string fresh = moved.make(KeyScope::file, "a.txt", login);
    // At this earlier time the key has not expired, so the refusal has to come from a limit on how
    // far ahead an expiry may lie.
    later.now -= 25h;
    EXPECT_FALSE(moved.opens(fresh, KeyScope::file, "a.txt", login));
}

TEST(DownloadKeys, NamesArePathsOfTheShareAndZipsSetsOfNames) {
    EXPECT_EQ(sharePathOf("Docs//Sub/"), "Docs/Sub");
    EXPECT_EQ(sharePathOf("/a.txt"), "a.txt");
    // The empty path is a valid name and comes back as an empty string, unlike the refused names
    // below, which give no value.
    EXPECT_EQ(sharePathOf(""), "");
    // "Docs/../x" is refused rather than resolved to "x". The explicit length 3 keeps the NUL and
    // the "b" after it; without it the string would end at "a".
    for (const std::string& refused : std::vector<std::string>{"..", "Docs/../x", "./a", "Docs\\Sub", std::string("a\0b", 3)})
        EXPECT_FALSE(sharePathOf(refused)) << refused;

    // Order and repeats of the names do not count, and the folder is normalised, so one selection
    // has one name however it is written.
    EXPECT_EQ(archiveNamed("Docs", {"b", "a", "b"}, true), archiveNamed("/Docs/", {"a", "b"}, true));
    EXPECT_NE(archiveNamed("Docs", {"a"}, true), archiveNamed("Docs", {"a", "b"}, true));
    EXPECT_NE(archiveNamed("Docs", {}, false), archiveNamed("Docs", {}, true));
    // The single name holds a, 0, 0, 0, 1, b: what "a" and "b" would look like if joined by a
    // four-byte length of 1. It must not pass for the two names.
    EXPECT_NE(archiveNamed("Docs", {std::string("a\0\0\0\1b", 6)}, true), archiveNamed("Docs", {"a", "b"}, true));
    EXPECT_FALSE(archiveNamed("..", {}, false));
}
