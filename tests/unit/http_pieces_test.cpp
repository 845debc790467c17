/*
 * Checks a set of independent HTTP helpers, mostly with tables of inputs and expected results:
 * credentials and tokens, MIME types, listing JSON, the embedded page, cross-site requests, upload
 * headers and user agent summaries. The tests share no changing state, only the basic helper that
 * builds Authorization values, so they can run in any order. The header parsers report refusal
 * with an empty optional, which keeps it apart from valid results such as zero or an empty map.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/base64.hpp"
#include "http/assets.hpp"
#include "http/auth.hpp"
#include "http/cross_site.hpp"
#include "share/listing.hpp"
#include "http/mime_types.hpp"
#include "http/user_agent_summary.hpp"
#include "http/tus_headers.hpp"

using namespace tessaline;
using namespace tessaline::http;
using namespace tessaline::share;

namespace {
std::string basic(const std::string& credentials) {
    // The encoder takes unsigned bytes, hence the cast. For example, user:pass gives "Basic
    // dXNlcjpwYXNz".
    return "Basic " + base64Encode({reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size()});
}
}  // namespace

TEST(Auth, ParsesBasicValues) {
    struct Case {
        std::string header;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // The split is at the first colon, so a password may contain more of them, and both parts may
    // be empty. Taking substr(6) cuts off "Basic " and keeps the valid Base64, so those two rows
    // fail only for the lower-case scheme and the second space.
    const Case cases[] = {
        {basic("user:pass"), std::pair{"user", "pass"}},
        {basic("user:pa:ss:"), std::pair{"user", "pa:ss:"}},
        {basic(":"), std::pair{"", ""}},
        {basic("caf\xC3\xA9:x"), std::pair{"caf\xC3\xA9", "x"}},
        {basic("nocolon"), std::nullopt},
        {basic("bad\xFFutf8:x"), std::nullopt},
        {"basic " + basic("user:pass").substr(6), std::nullopt},
        {"Basic  " + basic("user:pass").substr(6), std::nullopt},
        {"Bearer abc", std::nullopt},
        {"Basic not*base64", std::nullopt},
        {"Basic", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseAuthHeader(c.header);
        // Both sides must agree on having a value before either is dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.header;
        if (parsed) {
            EXPECT_EQ(parsed->username, c.expected->first);
            EXPECT_EQ(parsed->password, c.expected->second);
        }
    }
}

TEST(Auth, AdmitsOnlyTheExactCredentialsFromOneHeader) {
    const AccessSettings settings{false, "user", "Ab3x"};
    const std::string good = basic("user:Ab3x");
    const std::string wrongCase = basic("USER:Ab3x");
    const std::string wrongPassword = basic("user:ab3x");
    EXPECT_TRUE(isAuthenticated(settings, {good}));
    EXPECT_FALSE(isAuthenticated(settings, {}));
    EXPECT_FALSE(isAuthenticated(settings, {wrongCase}));
    EXPECT_FALSE(isAuthenticated(settings, {wrongPassword}));
    // Two headers are refused even though each one alone would be admitted.
    EXPECT_FALSE(isAuthenticated(settings, {good, good}));
    // With the first setting true, a request without any header is admitted.
    EXPECT_TRUE(isAuthenticated({true, "user", "Ab3x"}, {}));
    const std::string empty = basic(":");
    // Empty credentials are compared like others: they pass when the settings are empty too and
    // fail against real ones.
    EXPECT_TRUE(isAuthenticated({false, "", ""}, {empty}));
    EXPECT_FALSE(isAuthenticated(settings, {empty}));
}

TEST(Auth, TokensAreFreshUrlSafe44CharacterTexts) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = generateAuthToken();
        // Padded Base64 turns 32 bytes into 44 characters: eleven groups of four, the last holding
        // two bytes and one equals sign.
        ASSERT_EQ(token.size(), 44u);
        EXPECT_EQ(token.back(), '=');
        // The URL-safe alphabet has - and _ where plain Base64 has + and /, which would need
        // escaping in a URL.
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
                  std::string::npos);
        seen.insert(token);
    }
    // A set drops duplicates, so its size shows that no token came twice.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(MimeTypes, TableAndExtensionRule) {
    // The lookup is exact: .JPG and html without its dot both fall back to the general type, so
    // callers have to lower the case first.
    const std::pair<const char*, const char*> table[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css"},                  {".js", "application/javascript"},
        {".json", "application/json; charset=utf-8"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
        {".pdf", "application/pdf"},           {".zip", "application/zip"},
        {".txt", "text/plain; charset=utf-8"}, {".JPG", "application/octet-stream"},
        {"", "application/octet-stream"},      {".svg", "application/octet-stream"},
        {"html", "application/octet-stream"},
    };
    for (const auto& [extension, type] : table) EXPECT_EQ(getMimeType(extension), type) << extension;
    // The case is kept and the last dot counts. A leading dot alone starts a hidden file's name,
    // not an extension, while a final dot gives an extension of just the dot.
    EXPECT_EQ(fileExtension("REPORT.PDF"), ".PDF");
    EXPECT_EQ(fileExtension("archive.tar.gz"), ".gz");
    EXPECT_EQ(fileExtension(".bashrc"), "");
    EXPECT_EQ(fileExtension(".config.json"), ".json");
    EXPECT_EQ(fileExtension("README"), "");
    EXPECT_EQ(fileExtension("trailing."), ".");
    // This is the full chain: PHOTO.JPG gives .JPG, then .jpg, then image/jpeg.
    EXPECT_EQ(getMimeType(toLowerAscii(fileExtension("PHOTO.JPG"))), "image/jpeg");
}

TEST(Listing, EntryJsonHasTheFourKeysInOrder) {
    using namespace std::chrono;
    // This instant is 14:07:09 UTC and the expected text says 19:37:09, so the time is written in
    // a zone 5:30 ahead of UTC, with no offset in the text. The milliseconds are kept.
    const SystemTime modified{seconds(1709647629) + milliseconds(123)};
    EXPECT_EQ(listingEntryJson({"a \"b\"\\\n.txt", false, 42, modified}),
              R"({"name":"a \"b\"\\\n.txt","isDirectory":false,"size":42,"lastModified":"2024-03-05T19:37:09.123"})");
    // A directory without a size keeps the key and gets null, so every entry has the same four
    // keys.
    EXPECT_EQ(listingEntryJson({"Ünï", true, std::nullopt, modified}),
              R"({"name":"Ünï","isDirectory":true,"size":null,"lastModified":"2024-03-05T19:37:09.123"})");
    // A byte that is not valid UTF-8 becomes U+FFFD, the three bytes EF BF BD, so the JSON stays
    // valid. A raw string could not hold these escapes, hence the plain literal.
    EXPECT_EQ(listingEntryJson({"bad\xFF", false, 0, modified}),
              "{\"name\":\"bad\xEF\xBF\xBD\",\"isDirectory\":false,\"size\":0,\"lastModified\":\"2024-03-05T19:37:09.123\"}");
}

TEST(Assets, PagePathDependsOnTheExecutableName) {
#ifdef _WIN32
    // An executable ending in .exe, in whatever case, has its assets under data and app_assets;
    // without that ending they lie in lib beside it.
    EXPECT_EQ(assetPathForExecutable("C:\\Apps\\Tess\\TESSALINE.EXE", "C:\\Users\\u"),
              "C:\\Apps\\Tess\\data\\app_assets\\lib\\assets\\server_file_manager.html");
    EXPECT_EQ(assetPathForExecutable("C:\\Apps\\tessaline", "C:\\Users\\u"),
              "C:\\Apps\\lib\\assets\\server_file_manager.html");
    // The expectations below use POSIX paths and are not meant for Windows.
    return;
#endif
    EXPECT_EQ(assetPathForExecutable("/opt/tessaline/bin/tessaline", "/home/u"),
              "/opt/tessaline/bin/lib/assets/server_file_manager.html");
    // The ending of the name decides here, not the platform.
    EXPECT_EQ(assetPathForExecutable("/opt/t/APP.EXE", "/home/u"), "/opt/t/data/app_assets/lib/assets/server_file_manager.html");
    // A relative path is resolved against the second argument, and bin/.. cancels out.
    EXPECT_EQ(assetPathForExecutable("bin/../tessaline", "/home/u"), "/home/u/lib/assets/server_file_manager.html");
}

TEST(Assets, EmbeddedPageAndItsFallback) {
    const auto page = findEmbeddedAsset(pageAssetKey);
    ASSERT_TRUE(page);
    // The page loads its two scripts, built in beside it; the modules they are made of are not served.
    EXPECT_NE(page->find("/page/app.js"), std::string_view::npos);
    EXPECT_TRUE(embeddedPageModule("app.js"));
    EXPECT_TRUE(embeddedPageModule("early.js"));
    EXPECT_FALSE(embeddedPageModule("main.js"));
    EXPECT_EQ(getEmbeddedHtml(), *page);
    // A missing page and one that is not valid UTF-8 both give the same short error page.
    EXPECT_EQ(embeddedHtmlFrom(std::nullopt), "<h1>Error loading file manager</h1>");
    EXPECT_EQ(embeddedHtmlFrom(std::string_view("<p>\xFF</p>")), "<h1>Error loading file manager</h1>");
    ASSERT_TRUE(findEmbeddedAsset(iconAssetKey));
    // The length is given because the text holds NUL bytes; measured as a C string it would be
    // empty.
    EXPECT_EQ(findEmbeddedAsset(iconAssetKey)->substr(0, 4), std::string_view("\0\0\1\0", 4));
    EXPECT_FALSE(findEmbeddedAsset("assets/missing"));
}

TEST(CrossSite, OnlyTheServersOwnPagesAndPlainClientsMayWrite) {
    struct Case {
        RequestSource source;
        bool refused;
    };
    // The three texts are Origin, Sec-Fetch-Site and Host, and an empty one stands for a missing
    // header. Either of the first two can refuse alone, so a matching Origin does not outweigh
    // cross-site. An Origin of null is let through only with same-origin beside it.
    const Case cases[] = {
        {{"", "", "192.168.1.20:8080"}, false},                                   // curl: no browser headers
        {{"http://192.168.1.20:8080", "same-origin", "192.168.1.20:8080"}, false},
        {{"HTTP://192.168.1.20:8080", "", "192.168.1.20:8080"}, false},            // case does not matter
        {{"http://pc.local", "", "PC.local:80"}, false},                           // port 80 either way
        {{"http://[fd00::2]:8080", "", "[fd00::2]:8080"}, false},
        {{"", "none", "192.168.1.20:8080"}, false},                               // typed by the user
        {{"https://evil.example", "cross-site", "192.168.1.20:8080"}, true},
        {{"http://evil.example", "", "192.168.1.20:8080"}, true},
        {{"http://192.168.1.20:9090", "same-site", "192.168.1.20:8080"}, true},    // another port
        {{"", "cross-site", "192.168.1.20:8080"}, true},
        {{"", "same-site", "192.168.1.20:8080"}, true},
        {{"null", "", "192.168.1.20:8080"}, true},                                // sandboxed page, file://
        {{"null", "same-origin", "192.168.1.20:8080"}, false},                    // our form, without referrer
        {{"http://192.168.1.20:8080", "cross-site", "192.168.1.20:8080"}, true},  // either header refuses
        {{"http://192.168.1.20:8080", "", ""}, true},                             // nothing to compare with
        {{"http://192.168.1.20:8080/page", "", "192.168.1.20:8080"}, true},       // not an origin
        {{"https://192.168.1.20:8080", "", "192.168.1.20:8080"}, true},           // another scheme
    };
    for (const auto& [source, refused] : cases)
        EXPECT_EQ(comesFromAnotherSite(source), refused)
            << "Origin " << source.origin << ", Sec-Fetch-Site " << source.fetchSite << ", Host " << source.host;
}

TEST(TusHeaders, UploadNumbersAreBareDecimalsThatFit64Bits) {
    EXPECT_EQ(parseUploadNumber("0"), 0u);
    EXPECT_EQ(parseUploadNumber("1073741824"), 1073741824u);
    // This is the largest 64-bit value, and one more, in the list below, must be refused instead
    // of wrapping to zero.
    EXPECT_EQ(parseUploadNumber("18446744073709551615"), 18446744073709551615u);
    // The whole text has to be digits; spaces are not trimmed and signs are not taken.
    for (const std::string_view bad : {"", "-1", "+1", " 1", "1 ", "1.5", "0x10", "18446744073709551616", "1e9", "abc"})
        EXPECT_FALSE(parseUploadNumber(bad)) << bad;
}

TEST(TusHeaders, MetadataPairsDecodeOrTheWholeHeaderIsRefused) {
    using Pairs = std::map<std::string, std::string>;
    // Each pair is a plain key, a space and a Base64 value, with commas between pairs.
    EXPECT_EQ(parseUploadMetadata("filename cGhvdG8uanBn,folder L1BpY3R1cmVz"),
              (Pairs{{"filename", "photo.jpg"}, {"folder", "/Pictures"}}));
    // A space after the comma is allowed, and a key without a value decodes to an empty text.
    EXPECT_EQ(parseUploadMetadata("filename cGhvdG8uanBn, draft"), (Pairs{{"filename", "photo.jpg"}, {"draft", ""}}));
    EXPECT_EQ(parseUploadMetadata("filename cmFzc3VyYW5jZcOp"), (Pairs{{"filename", "rassurance\xC3\xA9"}}));
    EXPECT_EQ(parseUploadMetadata("filename Li4vLi4vZXRjL3Bhc3N3ZA=="), (Pairs{{"filename", "../../etc/passwd"}}))
        << "decoded as sent: the name rules judge it afterwards";
    // An empty header is valid and gives an empty map.
    EXPECT_EQ(parseUploadMetadata(""), Pairs{});
    // One bad pair refuses the whole header: a repeated key, broken Base64, an empty pair, a
    // doubled space or a third word. The value cGhvd has five characters, which is no whole number
    // of Base64 groups.
    for (const std::string_view bad : {"filename cGhvdG8uanBn,filename eA==", "filename not*base64", "filename cGhvd",
                                       ",filename eA==", "filename eA==,", "filename  eA==", "a b c"})
        EXPECT_FALSE(parseUploadMetadata(bad)) << bad;
}

TEST(UserAgentSummary, SaysWhatSentTheRequestInAFewWords) {
    // Agents name several products at once, so the more specific has to win: the Edge text also
    // holds Chrome and Safari, and the iPhone text also says Mac OS X. Mobile tells an Android
    // phone from a tablet. In the last row the known words come after 8192 other characters and do
    // not count.
    const std::pair<std::string, std::string> cases[] = {
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Mobile Safari/537.36",
         "Android phone, Chrome"},
        {"Mozilla/5.0 (Linux; Android 13; SM-X710) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/25.0 Chrome/121.0.0.0 Safari/537.36",
         "Android tablet, Samsung Internet"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1",
         "iPhone, Safari"},
        {"Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/126.0 Mobile/15E148 Safari/604.1",
         "iPad, Chrome"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36 Edg/126.0.0.0",
         "Windows PC, Edge"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:127.0) Gecko/20100101 Firefox/127.0", "Mac, Firefox"},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/156.0.0.0 Safari/537.36",
         "Linux PC, Chrome"},
        {"curl/7.88.1", "curl"},
        {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36",
         "Chromebook, Chrome"},
        {"Mozilla/5.0 (Windows NT 10.0; Microsoft Windows 10.0.22631; en-US) PowerShell/7.4.1", "PowerShell"},
        {"Microsoft-WebDAV-MiniRedir/10.0.22631", "Windows Explorer"},
        {"Python-urllib/3.11", "Python"},
        {"Wget/1.21.3", "Wget"},
        {"", "no browser named"},
        {"\x1b[31m\x01\x02 whatever", "unknown browser"},
        {std::string(8192, 'A') + "Android Mobile Chrome/1", "unknown browser"},
    };
    for (const auto& [agent, expected] : cases) {
        const std::string summary = summarizeUserAgent(agent);
        // The agent is cut to 80 characters to keep a failure message readable despite the very
        // long row.
        EXPECT_EQ(summary, expected) << agent.substr(0, 80);
        // The summary stays short however long the agent is, and none of the expected texts
        // repeats raw input.
        EXPECT_LE(summary.size(), 40u);
    }
}

