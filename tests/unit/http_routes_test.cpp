// The route table of the HTTP handler, called in process: each request goes to handleRequest and
// its Reply is read as the server would send it, over a real folder in the temporary directory.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/base64.hpp"
#include "base/embedded_assets.hpp"
#include "base/file_access.hpp"
#include "http/assets.hpp"
#include "http/file_validators.hpp"
#include "http/request_handler.hpp"
#include "reply_reading.hpp"
#include "zip_reading.hpp"

using namespace tessaline;
using namespace tessaline::http;
namespace fs = std::filesystem;

namespace {

// Mixed case, so that "ab3x" can serve as a wrong password that differs in case alone.
constexpr const char* password = "Ab3x";
const std::string plainText = "text/plain; charset=utf-8";
// "café menu üml.pdf"
const std::string unicodeName = "caf\xC3\xA9 menu \xC3\xBCml.pdf";
// The UTF-8 bytes of the name above in percent form, with the space as %20 and not "+". It serves
// both as a request path and as the expected file name in headers.
const std::string unicodeEncoded = "caf%C3%A9%20menu%20%C3%BCml.pdf";

std::string basic(const std::string& credentials) {
    return "Basic " + base64Encode({reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size()});
}

// Built from the password above, so the header and the access settings cannot drift apart.
const std::string goodAuth = basic(std::string("user:") + password);

// Going through u8string makes the path read the bytes as UTF-8 on each platform; a plain string
// would be read in the system code page on Windows.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The inverse of pathOf, used to hand the share's path to the handler as UTF-8 text.
std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Stands in for the running application: it answers with a fixed snapshot and keeps what the
// handler logs or reports, so that a test can look at it afterwards.
class RecordingContext final : public RequestContext {
public:
    explicit RecordingContext(SharingSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
    void logRequest(std::string message) override { logged.push_back(std::move(message)); }
    SharingSnapshot sharing() override { return snapshot_; }
    void reportError(std::string message) override { errors.push_back(std::move(message)); }

    std::vector<std::string> logged;
    std::vector<std::string> errors;

private:
    SharingSnapshot snapshot_;
};

// The request as the connection loop hands it over; header values are kept here so the views in
// `Request` stay valid.
struct Ask {
    // The fields have to stay in this order: tests fill them with designated initialisers, and C++
    // accepts those in declaration order only, such as .range before .ifNoneMatch.
    std::string method = "GET";
    std::string target{};
    std::vector<std::string> authorization{};
    std::optional<std::string> range{};
    std::optional<std::string> ifRange{};
    std::optional<std::string> ifNoneMatch{};
};

// The result points into the given string, so the optional passed in must outlive the request that
// uses the view.
std::optional<std::string_view> view(const std::optional<std::string>& value) {
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

// Added to the folder name beside the clock, so two fixtures set up within one clock tick still
// get different folders.
std::atomic<int> fixtureCount{0};

// Gives each test its own folder tree, with the share one level down, and turns a request into a
// reply without a socket. Requests go through send(), which adds nothing, or get(), which supplies
// the right credentials.
class HttpRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("tessaline-routes-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                 "-" + std::to_string(fixtureCount++));
        share_ = base_ / "share";
        // The map is both the recipe for the share and the expected content: tests compare bodies
        // and sizes with it, so a file added here also changes the listing and archive
        // expectations.
        files_ = {
            {"a.txt", "hello\n"},
            {"docs/readme.txt", "read me"},
            {"docs/deeper/deep.bin", bytesUpTo256(4)},
            {unicodeName, "non-ascii \xC3\xA9"},
            {"REPORT.PDF", "%PDF-1.4"},
            {"PHOTO.JPG", "\xFF\xD8\xFF"},
            {"noext", "x"},
            {"pic.svg", "<svg/>"},
            {".hidden", "h"},
            {"plus+sign.txt", "plus"},
            {"data.bin", bytesUpTo256(40)},
            {"empty.txt", ""},
        };
        for (const auto& [name, content] : files_) write(share_ / pathOf(name), content);
        // A folder with no files in it, for the empty listing and for its own member in the
        // archive.
        fs::create_directories(share_ / "empty");
        // These two lie beside the share, not in it. Path tests try to reach them and must be
        // turned away.
        write(base_ / "data2" / "secret.txt", "secret");
        write(base_ / "outside.txt", "outside");
    }

    void TearDown() override {
        // The error_code form does not throw, so a folder that cannot be removed does not turn a
        // passed test into a failure.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Byte k has the value k modulo 256, so a slice taken at a wrong offset usually differs in
    // content. With 40 rounds the file has 10240 bytes; with 4 it has 1024.
    static std::string bytesUpTo256(int times) {
        std::string bytes;
        for (int t = 0; t < times; ++t)
            for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
        return bytes;
    }

    // Creates missing parent folders and replaces an existing file. Binary mode keeps "\n" as one
    // byte on Windows, which the size checks need.
    static void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content;
        ASSERT_TRUE(out.good()) << path;
    }

    // Read again for each request, so setting anonymous_ in the middle of a test affects the next
    // request.
    AccessSettings access() const { return {anonymous_, "user", password}; }

    Received send(const Ask& ask) {
        // A new context per request keeps reported errors apart; its log lines are appended to
        // logged_, where tests look at the last one.
        RecordingContext context({utf8Of(share_), access()});
        Request request;
        request.method = ask.method;
        request.target = ask.target;
        for (const auto& value : ask.authorization) request.authorization.push_back(value);
        request.range = view(ask.range);
        request.ifRange = view(ask.ifRange);
        request.ifNoneMatch = view(ask.ifNoneMatch);
        // The reply is read to its end here, while the request and the strings behind its views
        // are still alive.
        Received received = receive(handleRequest(request, context));
        logged_.insert(logged_.end(), context.logged.begin(), context.logged.end());
        // This also covers the requests that are answered with status 500: the handler must not
        // report those as application errors.
        EXPECT_TRUE(context.errors.empty());
        return received;
    }

    // A request with the right credentials.
    Received get(const std::string& target, Ask ask = {}) {
        // The target argument replaces the one in ask. Credentials are added only if the caller
        // gave none, so a test can still send others.
        ask.target = target;
        if (ask.authorization.empty()) ask.authorization = {goodAuth};
        return send(ask);
    }

    std::pair<unsigned, std::string> statusAndBody(const std::string& target) {
        const Received r = get(target);
        return {r.status, r.body};
    }

    // Compares the complete header list, so a refusal that also set a cookie or hinted at the
    // reason would fail. The body has to be empty.
    static void expectChallenge(const Received& r, const std::string& what) {
        EXPECT_EQ(r.status, 401u) << what;
        EXPECT_EQ(r.headers, (HeaderList{{"WWW-Authenticate", "Basic realm=\"Duvuri Ravi Rarez\""},
                                         {"Content-Type", plainText}}))
            << what;
        EXPECT_EQ(r.body, "") << what;
    }

    // The header list is compared whole, so a plain answer with one header too many fails as well.
    static void expectText(const Received& r, unsigned status, const std::string& body, const std::string& what) {
        EXPECT_EQ(r.status, status) << what;
        EXPECT_EQ(r.headers, (HeaderList{{"Content-Type", plainText}})) << what;
        EXPECT_EQ(r.body, body) << what;
    }

    // The validators the file has now, read from the open file as a download reads them.
    std::pair<std::string, std::string> validators(const std::string& relative) const {
        // Size and time come from one open file, the same source a download uses, so that both
        // sides round the time in the same way.
        std::error_code error;
        const ReadOnlyFile file = ReadOnlyFile::open(utf8Of(share_ / pathOf(relative)), error);
        EXPECT_FALSE(error);
        return {fileEntityTag(file.size(), file.modified()), httpDate(file.modified())};
    }

    // The query includes its "?" or is empty. If the answer is no JSON array the failure is
    // recorded and an empty array returned, so the caller fails on its comparison and does not
    // crash.
    boost::json::array listing(const std::string& query) {
        const Received r = get("/api/list" + query);
        EXPECT_EQ(r.status, 200u) << query << ": " << r.body;
        EXPECT_EQ(r.headers, (HeaderList{{"Content-Type", "application/json; charset=utf-8"}})) << query;
        boost::system::error_code error;
        const boost::json::value parsed = boost::json::parse(r.body, error);
        EXPECT_FALSE(error) << query << ": " << r.body;
        return !error && parsed.is_array() ? parsed.as_array() : boost::json::array{};
    }

    static std::multiset<std::string> names(const boost::json::array& entries) {
        // A multiset ignores the order of the entries but still notices a name that is listed
        // twice.
        std::multiset<std::string> result;
        for (const auto& entry : entries) result.insert(std::string(entry.at("name").as_string()));
        return result;
    }

    fs::path base_;
    fs::path share_;
    std::map<std::string, std::string> files_;
    // Tests that set this should use send(), since get() would add credentials and hide a wrong
    // refusal.
    bool anonymous_ = false;
    std::vector<std::string> logged_;
};

// "/" has to stay first, because the credentials test expects it in the first log line. "/nothing"
// matches no route and shows that even unknown paths ask for credentials first.
const std::vector<std::string> everyRoute = {"/",         "/index.html",   "/server_file_manager.css", "/api/list",
                                             "/api/list?path=docs", "/files/a.txt", "/view/a.txt",
                                             "/api/zip?path=docs",  "/nothing"};

TEST_F(HttpRoutes, EveryRouteAsksForCredentialsUntilTheRightOnesComeInOneHeader) {
    const std::string encodedGood = goodAuth.substr(6);
    // Each entry is the list of Authorization headers of one request. Among them are the right
    // credentials under another scheme name, with one base64 character cut off, sent twice, and
    // sent after a wrong header.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {basic("user:wrong")},
        {basic(std::string("USER:") + password)},
        {basic("user:ab3x")},
        {basic("user")},
        {"Bearer " + encodedGood},
        {"basic " + encodedGood},
        {"Basic %%%"},
        {"Basic " + encodedGood.substr(0, encodedGood.size() - 1)},
        {goodAuth, goodAuth},
        {basic("user:wrong"), goodAuth},
    };
    for (const auto& route : everyRoute) {
        for (const auto& authorization : refused) {
            const std::string what = route + " with " + std::to_string(authorization.size()) + " header(s) " +
                                     (authorization.empty() ? "" : authorization.front());
            expectChallenge(send({.target = route, .authorization = authorization}), what);
        }
        // With the right credentials the answer may be anything but a challenge; "/nothing" is a
        // 404 here.
        EXPECT_NE(get(route).status, 401u) << route;
    }
    // Refused requests are still logged, by method and path only.
    EXPECT_EQ(logged_.front(), "HTTP Request: GET /");
    // logged_ holds the refused and the accepted requests alike, so neither kind may leave the
    // password in the log.
    for (const auto& line : logged_) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

TEST_F(HttpRoutes, LoginAnswersTheRightCredentialsWithAFreshCookieAndARedirect) {
    std::set<std::string> tokens;
    for (int i = 0; i < 3; ++i) {
        const Received r = get("/login");
        EXPECT_EQ(r.status, 302u);
        // Stops the test before the headers are read by index if one is missing.
        ASSERT_EQ(r.headers.size(), 3u);
        EXPECT_EQ(r.headers[0].first, "Set-Cookie");
        // Forty-three characters and one "=" make the 44-character token. The value must need no
        // quoting or escaping in a cookie.
        EXPECT_TRUE(std::regex_match(r.headers[0].second, std::regex("auth_token=[A-Za-z0-9_-]{43}=; HttpOnly")))
            << r.headers[0].second;
        EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Location", "/"}));
        EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>{"Content-Type", plainText}));
        EXPECT_EQ(r.body, "");
        tokens.insert(r.headers[0].second);
    }
    EXPECT_EQ(tokens.size(), 3u) << "each login gets its own token";
    // Compared with the full challenge, so a failed login can carry neither a cookie nor a
    // redirect.
    for (const auto& authorization :
         std::vector<std::vector<std::string>>{{}, {basic("user:nope")}, {"Basic !!"}, {goodAuth, goodAuth}})
        expectChallenge(send({.target = "/login", .authorization = authorization}), "/login");
}

TEST_F(HttpRoutes, AnonymousSharingOpensEveryRouteAndHasNoLogin) {
    anonymous_ = true;
    // send() is used because it adds no Authorization header; get() would supply one.
    EXPECT_EQ(send({.target = "/files/a.txt"}).body, "hello\n");
    for (const auto& route : everyRoute) {
        const unsigned status = send({.target = route}).status;
        EXPECT_EQ(status, route == "/nothing" ? 404u : 200u) << route;
    }
    // With nobody to log in, the login path is treated as unknown, whether or not credentials come
    // along.
    expectText(send({.target = "/login"}), 404, "Not found", "/login");
    expectText(send({.target = "/login", .authorization = {goodAuth}}), 404, "Not found", "/login with credentials");
    // Anonymous access lifts the password check but not the limit to the share: "%2e%2e" is
    // decoded to ".." and refused.
    expectText(send({.target = "/files/%2e%2e/outside.txt"}), 403, "Access denied", "traversal");
    expectText(send({.target = "/api/list?path=.."}), 403, "Access denied", "traversal");
}

TEST_F(HttpRoutes, PageAndStylesheetAreTheBuiltInAssets) {
    // Nothing lies beside the test program, so the built-in copies are what is served.
    const auto page = findEmbeddedAsset(pageAssetKey);
    const auto stylesheet = findEmbeddedAsset(stylesheetAssetKey);
    // Both optionals have to hold a value before they are dereferenced below.
    ASSERT_TRUE(page && stylesheet);
    // "%69" is the letter i, so the third target is "/index.html" once decoded. The query on the
    // last one must not change the page.
    for (const std::string target : {"/", "/index.html", "/%69ndex.html", "/?path=docs"}) {
        const Received r = get(target);
        EXPECT_EQ(r.status, 200u) << target;
        EXPECT_EQ(r.headers, (HeaderList{{"Content-Type", "text/html; charset=utf-8"},
                                         {"Content-Security-Policy", "default-src 'self'; img-src 'self' blob: data:"},
                                         {"X-Content-Type-Options", "nosniff"}}))
            << target;
        EXPECT_EQ(r.body, *page) << target;
    }
    const Received css = get("/server_file_manager.css");
    EXPECT_EQ(css.status, 200u);
    EXPECT_EQ(css.headers, (HeaderList{{"Content-Type", "text/css"}}));
    EXPECT_EQ(css.body, *stylesheet);
}

// Routes match exactly: upper case, a missing letter or a trailing slash makes another path. The
// built-in files are not reachable under their asset paths either.
TEST_F(HttpRoutes, NamesCloseToARouteAreNotFound) {
    for (const std::string target : {"/INDEX.HTML", "/index.htm", "/login/", "/files", "/view", "/api/list/", "/api",
                                     "/api/zip/", "/api/LIST", "/server_file_manager.CSS", "/assets/server_file_manager.css",
                                     "/lib/assets/server_file_manager.html", "/ftp.ico", "/nothing?x=1"})
        expectText(get(target), 404, "Not found", target);
}

TEST_F(HttpRoutes, ATargetThatIsNoUriIsABadRequestAndStillLogged) {
    // A raw space, a broken percent escape, a quote and a backslash are not allowed in a URI. No
    // path can be taken from such a target, so the log shows it as it was sent.
    for (const std::string target : {"/a b", "/%zz", "/a\"b", "/files/..\\outside.txt"}) {
        expectText(get(target), 400, "Bad request", target);
        EXPECT_EQ(logged_.back(), "HTTP Request: GET " + target);
    }
}

TEST_F(HttpRoutes, TheLogLineNamesTheMethodAndTheNormalisedPathWithoutTheQuery) {
    // An escape that was not needed is decoded, as "%69" to "i". One that is needed stays, with
    // its hex digits in upper case, as "%c3" to "%C3".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/api/list?path=docs", "/api/list"},
        {"/%69ndex.html", "/index.html"},
        {"/files/caf%c3%a9", "/files/caf%C3%A9"},
        {"/nothing?x=1", "/nothing"},
    };
    for (const auto& [target, path] : cases) {
        get(target);
        EXPECT_EQ(logged_.back(), "HTTP Request: GET " + path);
    }
}

TEST_F(HttpRoutes, TheMethodDoesNotChangeTheRoute) {
    // The GET reply is the yardstick for the headers of the other methods.
    const Received byGet = get("/files/a.txt");
    // PUT under /files/ is the upload route, tested with the uploads.
    for (const std::string method : {"POST", "DELETE", "OPTIONS", "HEAD", "PATCH", "BREW"}) {
        // The made-up method "BREW" is served like the rest. The handler returns the body for HEAD
        // too, so this test fixes what the handler returns, not what goes over the wire.
        const Received r = get("/files/a.txt", {.method = method});
        EXPECT_EQ(r.status, 200u) << method;
        EXPECT_EQ(r.headers, byGet.headers) << method;
        EXPECT_EQ(r.body, "hello\n") << method;
        EXPECT_EQ(logged_.back(), "HTTP Request: " + method + " /files/a.txt");
        // Goes through send() without credentials, so the challenge does not depend on the method
        // either.
        expectChallenge(send({.method = method, .target = "/files/a.txt"}), method);
    }
}

TEST_F(HttpRoutes, ListingGivesEachEntryItsFourFieldsInOrder) {
    const auto entries = listing("");
    EXPECT_EQ(names(entries), (std::multiset<std::string>{"a.txt", "docs", unicodeName, "REPORT.PDF", "PHOTO.JPG",
                                                         "noext", "pic.svg", ".hidden", "plus+sign.txt", "data.bin",
                                                         "empty.txt", "empty"}));
    for (const auto& value : entries) {
        const auto& entry = value.as_object();
        // Collects the keys in the order of the JSON text, which Boost.JSON objects keep.
        std::vector<std::string> keys;
        for (const auto& field : entry) keys.emplace_back(field.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "isDirectory", "size", "lastModified"}));
        const std::string name(entry.at("name").as_string());
        if (name == "docs" || name == "empty") {
            EXPECT_TRUE(entry.at("isDirectory").as_bool()) << name;
            EXPECT_TRUE(entry.at("size").is_null()) << name;
        } else {
            EXPECT_FALSE(entry.at("isDirectory").as_bool()) << name;
            // The expected size is the byte length of the content written in SetUp; "hello\n"
            // gives 6.
            EXPECT_EQ(entry.at("size").to_number<std::uint64_t>(), files_.at(name).size()) << name;
        }
        // Accepts no fraction, three digits or six, since the precision of a file's time depends
        // on the file system.
        EXPECT_TRUE(std::regex_match(std::string(entry.at("lastModified").as_string()),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6})?)")))
            << entry.at("lastModified");
    }
    // An empty path means the share itself, and the entries must come back the same, order
    // included.
    EXPECT_EQ(listing("?path="), entries);
    EXPECT_EQ(get("/api/list?path=empty").body, "[]");
    // Escaped slashes, backslashes, "." steps, doubled and trailing separators all lead to the
    // same folder.
    for (const std::string query :
         {"?path=docs%2Fdeeper", "?path=docs%5Cdeeper", "?path=docs/./deeper/", "?path=docs//deeper", "?path=docs/deeper"})
        EXPECT_EQ(names(listing(query)), (std::multiset<std::string>{"deep.bin"})) << query;
    // ".." is allowed as long as the result stays inside the share: this one ends at docs.
    EXPECT_EQ(names(listing("?path=docs/deeper/..")), (std::multiset<std::string>{"deeper", "readme.txt"}));
    // The second path would lead out of the share and give 403, so a handler that took the last
    // one would fail here.
    EXPECT_EQ(names(listing("?path=docs&path=..")), names(listing("?path=docs"))) << "the first path parameter counts";
}

// Sets a file's modification time to the nanosecond where the system keeps that much (100 ns on
// Windows, whose C runtime, under std::filesystem, would keep whole seconds only).
void setModifiedTime(const fs::path& file, std::int64_t nanosecondsSince1970) {
#ifdef _WIN32
    // FILETIME counts steps of 100 ns, so the division drops the last two digits. The constant
    // moves the start of the count from 1970 to the 1601 used by FILETIME.
    const std::uint64_t ticks = static_cast<std::uint64_t>(nanosecondsSince1970 / 100) + 116444736000000000ull;
    // FILETIME takes the 64-bit count as two halves, the low 32 bits first.
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const HANDLE h = ::CreateFileW(file.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The two null arguments leave the creation and access times as they are.
    EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &time));
    ::CloseHandle(h);
#else
    // The file clock's epoch is not fixed by the standard, so the time has to be converted from
    // system time with from_sys.
    const std::chrono::sys_time<std::chrono::nanoseconds> time{std::chrono::nanoseconds(nanosecondsSince1970)};
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(time));
#endif
}

TEST_F(HttpRoutes, ListingTimesAreLocalWithTheirFractionOfASecond) {
    // The unit tests run with TZ=IST-5:30, so a UTC mix-up shows as a shift of 5:30.
    const fs::path file = share_ / "docs" / "readme.txt";
    // Sets the time, lists the folder again and returns the text for that file. If the file is
    // missing, the marker string makes the comparison fail with a clear message.
    const auto at = [&](std::int64_t nanoseconds) {
        setModifiedTime(file, nanoseconds);
        for (const auto& entry : listing("?path=docs"))
            if (entry.at("name").as_string() == "readme.txt") return std::string(entry.at("lastModified").as_string());
        return std::string("not listed");
    };
    // The instant is 14:07:09 in UTC, and 5:30 more gives 19:37:09. Whole milliseconds are written
    // with three digits, and the next check, with microseconds, needs six.
    EXPECT_EQ(at(1709647629'123000000), "2024-03-05T19:37:09.123");
    EXPECT_EQ(at(1709647629'123456000), "2024-03-05T19:37:09.123456");
}

TEST_F(HttpRoutes, ListingAndArchiveRefuseTheSamePlaces) {
    // The absolute path of the folder above the share, with its separators escaped so that it
    // travels as one query value.
    const std::string baseEncoded = [&] {
        std::string text = utf8Of(base_);
        std::string out;
        for (char c : text) out += c == '/' ? std::string("%2F") : c == '\\' ? std::string("%5C") : std::string(1, c);
        return out;
    }();
    // Leaving the share is 403, whether by "..", by escaped or backslash separators, or by an
    // absolute path, even though data2 does exist. A missing name and a name that is a file, not a
    // folder, share one 404 text.
    const std::vector<std::tuple<std::string, unsigned, std::string>> cases = {
        {"..", 403, "Access denied"},
        {"%2e%2e", 403, "Access denied"},
        {"%2E%2E", 403, "Access denied"},
        {"../..", 403, "Access denied"},
        {"..%2Fdata2", 403, "Access denied"},
        {"..%5Cdata2", 403, "Access denied"},
        {"docs/../../data2", 403, "Access denied"},
        {"docs%2F..%2F..%2Fdata2", 403, "Access denied"},
        {"/etc", 403, "Access denied"},
        {"%2Fetc", 403, "Access denied"},
        {baseEncoded + "%2Fdata2", 403, "Access denied"},
        {"missing", 404, "Directory not found"},
        {"a.txt", 404, "Directory not found"},
#ifndef _WIN32
        // Windows finds names whatever their case.
        {"DOCS", 404, "Directory not found"},
#endif
    };
    // Both routes get the same path, so neither can come to accept a place that the other refuses.
    for (const auto& [path, status, body] : cases) {
        expectText(get("/api/list?path=" + path), status, body, "list " + path);
        expectText(get("/api/zip?path=" + path), status, body, "zip " + path);
    }
}

TEST_F(HttpRoutes, DownloadsCarryTheirTypeNameValidatorsAndNoCaching) {
    struct Case {
        std::string target, file, type, encodedName;
    };
    // Several spellings of one path must give the same file, and the name in the header is the
    // file's own, not the requested path. The extension is matched without regard to case. A "+"
    // in a path is a plain plus and comes back as "%2B".
    const Case cases[] = {
        {"/files/a.txt", "a.txt", plainText, "a.txt"},
        {"/files/docs/deeper/deep.bin", "docs/deeper/deep.bin", "application/octet-stream", "deep.bin"},
        {"/files/docs%2Fdeeper%2Fdeep.bin", "docs/deeper/deep.bin", "application/octet-stream", "deep.bin"},
        {"/files/docs%5Cdeeper%5Cdeep.bin", "docs/deeper/deep.bin", "application/octet-stream", "deep.bin"},
        {"/files/docs/./deeper//deep.bin", "docs/deeper/deep.bin", "application/octet-stream", "deep.bin"},
        {"/files/docs/deeper/../readme.txt", "docs/readme.txt", plainText, "readme.txt"},
        {"/files/" + unicodeEncoded, unicodeName, "application/pdf", unicodeEncoded},
        {"/files/REPORT.PDF", "REPORT.PDF", "application/pdf", "REPORT.PDF"},
        {"/files/PHOTO.JPG", "PHOTO.JPG", "image/jpeg", "PHOTO.JPG"},
        {"/files/noext", "noext", "application/octet-stream", "noext"},
        {"/files/pic.svg", "pic.svg", "application/octet-stream", "pic.svg"},
        {"/files/.hidden", ".hidden", "application/octet-stream", ".hidden"},
        {"/files/plus+sign.txt", "plus+sign.txt", plainText, "plus%2Bsign.txt"},
        {"/files/empty.txt", "empty.txt", plainText, "empty.txt"},
    };
    for (const auto& c : cases) {
        const Received r = get(c.target);
        // Read from the file after the request; the file is not changed in between, so both must
        // agree.
        const auto [tag, date] = validators(c.file);
        EXPECT_EQ(r.status, 200u) << c.target;
        EXPECT_EQ(r.body, files_.at(c.file)) << c.target;
        EXPECT_FALSE(r.part) << c.target;
        // The whole list is compared in order, so a header that is added, dropped or moved has to
        // be changed here too.
        EXPECT_EQ(r.headers,
                  (HeaderList{
                      {"Content-Type", c.type},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Content-Security-Policy", "default-src 'self'"},
                      {"X-Frame-Options", "SAMEORIGIN"},
                      {"Content-Disposition",
                       "attachment; filename=\"" + c.encodedName + "\"; filename*=UTF-8''" + c.encodedName},
                      {"Cache-Control", "private, no-cache, no-store, must-revalidate"},
                      {"Pragma", "no-cache"},
                      {"Expires", "0"},
                      {"Accept-Ranges", "bytes"},
                      {"ETag", tag},
                      {"Last-Modified", date},
                  }))
            << c.target;
        // The tag is two hex numbers joined by a dash, inside the quotes that belong to its value.
        EXPECT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f]+-[0-9a-f]+\""))) << tag;
        EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")))
            << date;
    }
}

TEST_F(HttpRoutes, DownloadsAndViewsRefuseWhatIsNotAFileInTheShare) {
    // "%FF" and "a%C3" do not decode to valid UTF-8, the second because a two-byte character is
    // cut short, and they give 500. The empty rest names the share itself, which is a folder and
    // so 404.
    const std::vector<std::tuple<std::string, unsigned, std::string>> cases = {
        {"%FF", 500, "Error serving file"},
        {"a%C3", 500, "Error serving file"},
        {"", 404, "File not found"},
        {"docs", 404, "File not found"},
        {"docs/", 404, "File not found"},
        {"empty", 404, "File not found"},
        {"missing.txt", 404, "File not found"},
#ifndef _WIN32
        {"A.TXT", 404, "File not found"},  // Windows finds names whatever their case
#endif
        {"../outside.txt", 403, "Access denied"},
        {"%2e%2e/outside.txt", 403, "Access denied"},
        {"%2E%2E%2Foutside.txt", 403, "Access denied"},
        {"..%2Foutside.txt", 403, "Access denied"},
        {"..%5Coutside.txt", 403, "Access denied"},
        {"docs/../../data2/secret.txt", 403, "Access denied"},
        {"..%2Fdata2%2Fsecret.txt", 403, "Access denied"},
        {"/etc/passwd", 403, "Access denied"},
        {"%2Fetc%2Fpasswd", 403, "Access denied"},
        {"%5Cetc%5Cpasswd", 403, "Access denied"},
    };
    // Downloading and viewing must refuse in exactly the same way, so both routes run through one
    // table.
    for (const std::string route : {"/files/", "/view/"})
        for (const auto& [rest, status, body] : cases) expectText(get(route + rest), status, body, route + rest);
}

// The system calls read a path up to its first NUL: "share/..<NUL>" would name the folder above
// the share, after the check that it lies inside.
TEST_F(HttpRoutes, ANulCharacterNeverCutsARequestedPathShort) {
    // "%00" decodes to NUL. The paths that would stay inside the share if cut there, such as
    // "docs%00", are refused as well.
    for (const std::string target :
         {"/api/list?path=..%00", "/api/zip?path=..%00", "/api/list?path=docs%2F..%00", "/api/zip?path=..%00%2Fdocs",
          "/api/list?path=docs%00", "/files/a.txt%00.jpg", "/view/a.txt%00.html", "/files/..%00/outside.txt",
          "/view/docs%00/readme.txt"}) {
        const Received r = get(target);
        expectText(r, 403, "Access denied", target);
        // outside.txt lies in the folder above the share, so its name in an answer would mean that
        // folder had been listed.
        EXPECT_EQ(r.body.find("outside.txt"), std::string::npos) << target;
    }
}

TEST_F(HttpRoutes, EachFormOfRangeAnswersThoseBytesWithTheDownloadHeadersFirst) {
    const std::string& data = files_.at("data.bin");
    // data.bin has 10240 bytes, so its last byte is number 10239.
    const std::uint64_t size = data.size();
    const std::string total = std::to_string(size);
    const Received whole = get("/files/data.bin");
    struct Case {
        std::string range;
        std::uint64_t first, last;
    };
    // Both ends are inclusive. "bytes=-100" means the last 100 bytes, 10140 to 10239. An end past
    // the file is clamped to 10239, and a suffix longer than the file gives the whole of it. The
    // last row shows that case and spaces are tolerated.
    const Case cases[] = {
        {"bytes=0-0", 0, 0},
        {"bytes=100-199", 100, 199},
        {"bytes=-100", size - 100, size - 1},
        {"bytes=1000-", 1000, size - 1},
        {"bytes=0-", 0, size - 1},
        {"bytes=" + std::to_string(size - 1) + "-" + std::to_string(size * 5), size - 1, size - 1},
        {"bytes=-" + std::to_string(size * 3), 0, size - 1},
        {"Bytes = 5 - 9", 5, 9},
    };
    for (const auto& c : cases) {
        const Received r = get("/files/data.bin", {.range = c.range});
        EXPECT_EQ(r.status, 206u) << c.range;
        ASSERT_TRUE(r.part) << c.range;
        EXPECT_EQ(r.part->first, c.first) << c.range;
        // With inclusive ends, 100 to 199 is 100 bytes, hence the added one.
        EXPECT_EQ(r.part->length, c.last - c.first + 1) << c.range;
        EXPECT_EQ(r.body, data.substr(c.first, c.last - c.first + 1)) << c.range;
        // A partial reply repeats the headers of the full download in the same order and puts
        // Content-Range after them.
        HeaderList expected = whole.headers;
        expected.emplace_back("Content-Range",
                              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" + total);
        EXPECT_EQ(r.headers, expected) << c.range;
    }
}

TEST_F(HttpRoutes, RangesBeyondTheEndAre416AndMalformedOnesGetTheWholeFile) {
    const std::string& data = files_.at("data.bin");
    const std::string total = std::to_string(data.size());
    // A range that starts at byte 10240 or later has nothing to send, and neither has "bytes=-0",
    // which asks for the last zero bytes.
    for (const std::string& range :
         std::vector<std::string>{"bytes=" + total + "-", "bytes=" + total + "-" + total, "bytes=99999999-", "bytes=-0"}) {
        const Received r = get("/files/data.bin", {.range = range});
        EXPECT_EQ(r.status, 416u) << range;
        EXPECT_EQ(r.headers, (HeaderList{{"Content-Range", "bytes */" + total},
                                         {"Accept-Ranges", "bytes"},
                                         {"Content-Type", plainText}}))
            << range;
        EXPECT_EQ(r.body, "Range not satisfiable") << range;
    }
    // An empty file has no first byte, so even "bytes=0-" cannot be met.
    const Received emptyFile = get("/files/empty.txt", {.range = "bytes=0-"});
    EXPECT_EQ(emptyFile.status, 416u);
    EXPECT_EQ(emptyFile.header("Content-Range"), "bytes */0");

    // Builds "bytes=0-0,1-1,..." with 1000 ranges, to show that a long list is ignored just like a
    // short one.
    std::string many = "bytes=";
    for (int i = 0; i < 1000; ++i) many += (i ? "," : "") + std::to_string(i) + "-" + std::to_string(i);
    // These are ignored, not refused: reversed ends, several ranges, other units, stray signs, and
    // numbers too large for 64 bits. The client gets status 200 with the full file.
    for (const std::string& range : std::vector<std::string>{"bytes=9-3", "bytes=0-1,5-6", "bytes=abc", "lines=1-2", "bytes=-1-5", "bytes=1--2",
                                    "bytes 0-1", "bytes=99999999999999999999999-", "bytes=0-99999999999999999999999",
                                    "", many}) {
        const Received r = get("/files/data.bin", {.range = range});
        // The message is cut to 40 characters because the range list built above is thousands
        // long.
        EXPECT_EQ(r.status, 200u) << range.substr(0, 40);
        EXPECT_FALSE(r.part) << range.substr(0, 40);
        EXPECT_EQ(r.body, data) << range.substr(0, 40);
        EXPECT_FALSE(r.has("Content-Range")) << range.substr(0, 40);
    }
}

TEST_F(HttpRoutes, IfRangeKeepsThePartOnlyWhileTheFileIsUnchanged) {
    write(share_ / "changing.txt", "first version of the file");
    const Received first = get("/files/changing.txt");
    const std::string tag = first.header("ETag");
    const std::string date = first.header("Last-Modified");
    // Either validator keeps the range, and spaces around it do not matter. Byte 6 is where
    // "version" starts, after the six characters of "first ".
    for (const std::string& validator : {tag, date, " " + tag + " "}) {
        const Received r = get("/files/changing.txt", {.range = "bytes=6-", .ifRange = validator});
        EXPECT_EQ(r.status, 206u) << validator;
        EXPECT_EQ(r.body, "version of the file") << validator;
    }
    // A validator that does not match drops the range and sends the whole file. The weak form of
    // the right tag counts as no match, and so does an empty value.
    for (const std::string& validator :
         std::vector<std::string>{"W/" + tag, "\"other\"", "Thu, 01 Jan 1970 00:00:00 GMT", ""}) {
        const Received r = get("/files/changing.txt", {.range = "bytes=6-", .ifRange = validator});
        EXPECT_EQ(r.status, 200u) << validator;
        EXPECT_EQ(r.body, "first version of the file") << validator;
    }

    write(share_ / "changing.txt", "second version, longer than the first");
    // Last-Modified has whole seconds, and the rewrite may fall in the same second as the first
    // write. Moving the time five seconds on makes the old date certain to differ.
    fs::last_write_time(share_ / "changing.txt", fs::last_write_time(share_ / "changing.txt") + std::chrono::seconds(5));
    for (const std::string& validator : {tag, date}) {
        const Received r = get("/files/changing.txt", {.range = "bytes=6-", .ifRange = validator});
        EXPECT_EQ(r.status, 200u) << validator;
        EXPECT_EQ(r.body, "second version, longer than the first") << validator;
        EXPECT_NE(r.header("ETag"), tag);
        EXPECT_NE(r.header("Last-Modified"), date);
    }
}

TEST_F(HttpRoutes, ViewingShowsMediaInlineButNeverMarkup) {
    struct Case {
        std::string name, type, disposition;
    };
    // HTML is shown inline, but as plain text, so the browser does not run it. SVG and JavaScript
    // keep their own types and are sent as attachments instead. The type is found whatever the
    // case of the extension.
    const Case cases[] = {
        {"clip.mp4", "video/mp4", "inline"},
        {"clip.webm", "video/webm", "inline"},
        {"song.mp3", "audio/mpeg", "inline"},
        {"song.FLAC", "audio/flac", "inline"},
        {"photo.JPG", "image/jpeg", "inline"},
        {"photo.webp", "image/webp", "inline"},
        {"paper.pdf", "application/pdf", "inline"},
        {"notes.txt", plainText, "inline"},
        {"readme.md", plainText, "inline"},
        {"page.html", plainText, "inline"},
        {"drawing.svg", "image/svg+xml", "attachment"},
        {"tool.exe", "application/octet-stream", "attachment"},
        {"script.js", "application/javascript", "attachment"},
    };
    for (const auto& c : cases) {
        // Each file holds script text whatever its extension, so the table also shows that the
        // type follows the name and not the content.
        const std::string content = "<script>alert(1)</script>" + c.name;
        write(share_ / "view" / c.name, content);
        const Received r = get("/view/view/" + c.name);
        const auto [tag, date] = validators("view/" + c.name);
        EXPECT_EQ(r.status, 200u) << c.name;
        EXPECT_EQ(r.body, content) << c.name;
        EXPECT_EQ(r.headers, (HeaderList{
                                 {"Content-Type", c.type},
                                 {"X-Content-Type-Options", "nosniff"},
                                 {"Content-Security-Policy", "default-src 'self'"},
                                 {"X-Frame-Options", "SAMEORIGIN"},
                                 {"Content-Disposition",
                                  c.disposition + "; filename=\"" + c.name + "\"; filename*=UTF-8''" + c.name},
                                 {"Cache-Control", "private, no-cache"},
                                 {"Pragma", "no-cache"},
                                 {"Expires", "0"},
                                 {"Accept-Ranges", "bytes"},
                                 {"ETag", tag},
                                 {"Last-Modified", date},
                             }))
            << c.name;
    }
    // The download route keeps its own table: a video is still a download of octet-stream.
    const Received download = get("/files/view/clip.mp4");
    EXPECT_EQ(download.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(download.header("Content-Disposition").substr(0, 11), "attachment;");
    // A view takes ranges too: the last ten bytes are 10230 to 10239.
    const Received range = get("/view/data.bin", {.range = "bytes=-10"});
    EXPECT_EQ(range.status, 206u);
    EXPECT_EQ(range.body, files_.at("data.bin").substr(files_.at("data.bin").size() - 10));
}

TEST_F(HttpRoutes, AViewedFileTheBrowserStillHasIsNotSentAgain) {
    const auto [tag, date] = validators("a.txt");
    const std::string weak = "W/" + tag;
    // "*" matches whatever the file is, a list matches if one of its tags does, and here the weak
    // form counts as equal, unlike with If-Range.
    for (const std::string& ifNoneMatch : {tag, weak, std::string("*"), "\"other\", " + tag, " " + tag + " ,\"x\""}) {
        const Received r = get("/view/a.txt", {.ifNoneMatch = ifNoneMatch});
        EXPECT_EQ(r.status, 304u) << ifNoneMatch;
        // A 304 carries just the validators and the caching rule, without Content-Type or
        // disposition, because the browser keeps its copy.
        EXPECT_EQ(r.headers, (HeaderList{{"ETag", tag}, {"Last-Modified", date}, {"Cache-Control", "private, no-cache"}}))
            << ifNoneMatch;
        EXPECT_EQ(r.body, "") << ifNoneMatch;
    }
    // The second value lacks the closing quote and so is no tag, although the rest of it is right.
    // An empty value matches nothing.
    for (const std::string& ifNoneMatch : {std::string("\"other\""), tag.substr(0, tag.size() - 1), std::string("")}) {
        const Received r = get("/view/a.txt", {.ifNoneMatch = ifNoneMatch});
        EXPECT_EQ(r.status, 200u) << ifNoneMatch;
        EXPECT_EQ(r.body, "hello\n") << ifNoneMatch;
    }
    // A match wins over a range; a download is always sent.
    EXPECT_EQ(get("/view/a.txt", {.range = "bytes=0-1", .ifNoneMatch = tag}).status, 304u);
    const Received download = get("/files/a.txt", {.ifNoneMatch = tag});
    EXPECT_EQ(download.status, 200u);
    EXPECT_EQ(download.body, "hello\n");
}

TEST_F(HttpRoutes, AFolderComesAsAStoredZipNamedAfterIt) {
    const Received r = get("/api/zip?path=docs");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.headers, (HeaderList{{"Content-Type", "application/zip"},
                                     {"X-Content-Type-Options", "nosniff"},
                                     {"Content-Disposition", "attachment; filename=\"docs.zip\"; filename*=UTF-8''docs.zip"},
                                     {"Cache-Control", "private, no-store"}}));
    const auto members = unzip(r.body);
    std::map<std::string, std::string> contents;
    for (const auto& member : members) {
        EXPECT_TRUE(member.utf8Name) << member.name;
        // Method 0 means stored, that is, copied without compression.
        EXPECT_EQ(member.method, 0) << member.name;
        contents[member.name] = member.data;
    }
    EXPECT_EQ(contents, (std::map<std::string, std::string>{{"docs/", ""},
                                                            {"docs/readme.txt", files_.at("docs/readme.txt")},
                                                            {"docs/deeper/", ""},
                                                            {"docs/deeper/deep.bin", files_.at("docs/deeper/deep.bin")}}));
    // The map would merge two members of the same name; counting the list catches that.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members.front().name, "docs/");
    // Gives the place of a member in the archive, so that two places can be compared. Some
    // unpackers need the folder entry before the files in it.
    const auto position = [&](const std::string& name) {
        return std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.name == name; });
    };
    EXPECT_LT(position("docs/deeper/"), position("docs/deeper/deep.bin")) << "a folder comes before what it holds";

    // A folder with spaces and UTF-8 in its name; the whole share by an empty path.
    const std::string folder = "Reise nach K\xC3\xB6ln";
    write(share_ / pathOf(folder) / "notiz.txt", "hallo\n");
    const Received named = get("/api/zip?path=Reise%20nach%20K%C3%B6ln");
    EXPECT_EQ(named.header("Content-Disposition"),
              "attachment; filename=\"Reise%20nach%20K%C3%B6ln.zip\"; filename*=UTF-8''Reise%20nach%20K%C3%B6ln.zip");
    std::set<std::string> namedMembers;
    for (const auto& member : unzip(named.body)) namedMembers.insert(member.name);
    EXPECT_EQ(namedMembers, (std::set<std::string>{folder + "/", folder + "/notiz.txt"}));

    // No path, an empty one, "." and "docs/.." all mean the share itself, so the archive is named
    // after the share's own folder.
    for (const std::string query : {"", "?path=", "?path=.", "?path=docs/.."}) {
        const Received whole = get("/api/zip" + query);
        EXPECT_EQ(whole.status, 200u) << query;
        EXPECT_EQ(whole.header("Content-Disposition"), "attachment; filename=\"share.zip\"; filename*=UTF-8''share.zip")
            << query;
        std::map<std::string, std::string> all;
        for (const auto& member : unzip(whole.body)) all[member.name] = member.data;
        EXPECT_EQ(all.at("share/data.bin"), files_.at("data.bin")) << query;
        EXPECT_EQ(all.at("share/" + unicodeName), files_.at(unicodeName)) << query;
        EXPECT_EQ(all.at("share/empty/"), "") << query;
        // SetUp writes 12 files, so 18 members are expected. The folder added above counts with
        // two of them: itself and its file.
        EXPECT_EQ(all.size(), files_.size() + 6) << "the files, share/, docs/, docs/deeper/, empty/, the new folder and its file";
    }
}

#ifndef _WIN32
// Links inside the share are followed wherever they point: the share's owner put them there.
// Only the request's own path is kept inside the share.
TEST_F(HttpRoutes, LinksInTheShareAreFollowedDanglingOnesListedAndLoopsLeftOutOfArchives) {
    fs::create_symlink(base_ / "outside.txt", share_ / "link-out.txt");
    fs::create_symlink(base_ / "data2", share_ / "linked folder");
    // The target is not created anywhere, so the link leads nowhere.
    fs::create_symlink(share_ / "gone", share_ / "dangling");
    write(share_ / "trip" / "note.txt", "note");
    fs::create_directories(share_ / "trip" / "inner");
    // A relative link is resolved from the folder it lies in, so ".." inside trip/inner is trip
    // itself, and following it would never end.
    fs::create_symlink("..", share_ / "trip" / "inner" / "back up");

    EXPECT_EQ(statusAndBody("/files/link-out.txt"), (std::pair<unsigned, std::string>{200, "outside"}));
    EXPECT_EQ(statusAndBody("/files/linked%20folder/secret.txt"), (std::pair<unsigned, std::string>{200, "secret"}));
    EXPECT_EQ(names(listing("?path=linked%20folder")), (std::multiset<std::string>{"secret.txt"}));
    expectText(get("/files/dangling"), 404, "File not found", "dangling");
    expectText(get("/api/list?path=dangling"), 404, "Directory not found", "dangling");

    // Keyed by name, because the order of a listing is not something to rely on here.
    std::map<std::string, boost::json::object> byName;
    for (const auto& entry : listing("")) byName[std::string(entry.at("name").as_string())] = entry.as_object();
    // Seven bytes is the length of "outside", so the size is that of the target, not of the link.
    EXPECT_EQ(byName.at("link-out.txt").at("size").to_number<std::uint64_t>(), 7u);
    EXPECT_TRUE(byName.at("linked folder").at("isDirectory").as_bool());
    EXPECT_FALSE(byName.at("dangling").at("isDirectory").as_bool());
    // A link without a target is still listed, as a non-folder of unknown size; downloading it is
    // a 404.
    EXPECT_TRUE(byName.at("dangling").at("size").is_null());

    std::set<std::string> tripMembers;
    for (const auto& member : unzip(get("/api/zip?path=trip").body)) tripMembers.insert(member.name);
    // The inner folder keeps its own entry although its one content, the link, is dropped.
    EXPECT_EQ(tripMembers, (std::set<std::string>{"trip/", "trip/note.txt", "trip/inner/"}))
        << "the link back up to the archived folder is left out";
}
#endif

}  // namespace
