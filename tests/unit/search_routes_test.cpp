// Searching below a folder and downloading a selection of a folder's entries, asked of the
// request handler in process over a real folder in the temporary directory; and the walk itself,
// with limits small enough to reach.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/base64.hpp"
#include "base/percent_coding.hpp"
#include "http/routes/archive_route.hpp"
#include "share/folder_search.hpp"
#include "http/request_handler.hpp"
#include "http/routes/search_route.hpp"
#include "share/search_workers.hpp"
#include "share/upload_book.hpp"
#include "reply_reading.hpp"
#include "zip_reading.hpp"

using namespace tessaline;
using namespace tessaline::http;
using namespace tessaline::share;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 9 is the length of the credentials without the literal's closing NUL. They have to agree with
// the user and password in ShareFixture::sharing(), or the requests made with them would be
// answered with 401.
const std::string goodAuth = "Basic " + base64Encode({reinterpret_cast<const unsigned char*>("user:Ab3x"), 9});
const std::string plainText = "text/plain; charset=utf-8";

// Going through u8string makes the path read the bytes as UTF-8. A path built from a plain
// std::string would take them in the system's code page on Windows, and the accented and Greek
// names would come out wrong.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A reply's whole body, waiting for a paced one as the connection does: a body that stops
// coming for 20 s fails the test.
std::string bodyOf(Reply& reply) {
    if (auto* text = std::get_if<TextReply>(&reply)) return text->body;
    return readContinued(*std::get<ContinuedReply>(reply));
}

unsigned statusOf(const Reply& reply) {
    if (const auto* text = std::get_if<TextReply>(&reply)) return text->status;
    if (const auto* file = std::get_if<FileReply>(&reply)) return file->status;
    return std::get<ContinuedReply>(reply)->status();
}

const HeaderList& headersOf(const Reply& reply) {
    if (const auto* text = std::get_if<TextReply>(&reply)) return text->headers;
    if (const auto* file = std::get_if<FileReply>(&reply)) return file->headers;
    return std::get<ContinuedReply>(reply)->headers();
}

// Stands in for the server around the handler: it hands out one fixed sharing state and keeps the
// log lines, so that a test can look at both sides of a request.
class Context final : public RequestContext {
public:
    explicit Context(SharingSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
    void logRequest(std::string message) override { logged.push_back(std::move(message)); }
    SharingSnapshot sharing() override { return snapshot_; }
    std::vector<std::string> logged;

private:
    SharingSnapshot snapshot_;
};

// What a search answered: its match lines as JSON objects, and its last line.
struct Found {
    unsigned status = 0;
    std::string text;  // the body of a refusal
    std::vector<boost::json::object> matches;
    // Stays empty after a refusal, so a test checks the status before it reads a field of it.
    boost::json::object end;

    // A set, because the order in which the walk reports matches is not part of what is tested. It
    // also hides repeats, so tests that care compare matches.size() as well.
    std::set<std::string> paths() const {
        std::set<std::string> result;
        for (const auto& match : matches) result.insert(std::string(match.at("path").as_string()));
        return result;
    }
};

// Gives each test a real shared folder and ways to ask the handler about it. The share is a folder
// inside base_ and not base_ itself, so that a test can put things beside it that no request may
// reach.
class ShareFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter keeps two folders of one process apart even if the clock gives the same
        // reading twice; the clock keeps separate runs apart.
        static int count = 0;
        base_ = fs::temp_directory_path() /
                ("tessaline-search-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                 std::to_string(count++));
        share_ = base_ / "Shared";
        // Under Wine a fresh folder in the temp folder is now and then refused once ("Invalid
        // argument"); a second try makes it.
        std::error_code error;
        // create_directories also returns false without an error when the folder is already there,
        // so the loop goes on only after a real error, three attempts at most. Whether the folder
        // exists is then checked on its own, whatever the last error was.
        for (int attempt = 0; attempt < 3 && !fs::create_directories(share_, error) && error; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::is_directory(share_)) << share_ << ": " << error.message();
    }
    void TearDown() override {
        std::error_code ignored;
#ifndef _WIN32
        // A folder without permissions cannot be emptied, so remove_all would leave it and its
        // parents behind. The rights have to come back first.
        for (const auto& locked : locked_) fs::permissions(locked, fs::perms::owner_all, ignored);
#endif
        fs::remove_all(base_, ignored);
    }

    // Missing parent folders are made on the way, so a test names only its files. The stream is a
    // temporary and closes at the end of the statement, so the content is on disk before the next
    // request. Binary mode keeps the size equal to content.size() on Windows too.
    void write(const std::string& relative, const std::string& content = "x") {
        const fs::path path = share_ / pathOf(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void folder(const std::string& relative) { fs::create_directories(share_ / pathOf(relative)); }

    SharingSnapshot sharing() const { return {utf8Of(share_), {false, "user", "Ab3x"}, false}; }

    // The context and the request end with this call, while the body of a stream reply is read
    // later by the caller. A reply must therefore not lean on either of them.
    Reply ask(const std::string& target, std::vector<std::string> authorization = {goodAuth}, std::string method = "GET") {
        Context context(sharing());
        Request request;
        request.method = method;
        request.target = target;
        for (const auto& value : authorization) request.authorization.push_back(value);
        Reply reply = handleRequest(request, context);
        // The lines of successive requests are gathered in order, so logged_.back() belongs to the
        // latest one.
        logged_.insert(logged_.end(), context.logged.begin(), context.logged.end());
        return reply;
    }

    // The query is passed with its leading "?" and already percent-encoded. A refusal returns
    // early with its text; for an answer the headers, the form of each line and the final count
    // are checked here, so the tests need not repeat it.
    Found search(const std::string& query) {
        Reply reply = ask("/api/search" + query);
        Found found;
        found.status = statusOf(reply);
        const std::string body = bodyOf(reply);
        if (found.status != 200) {
            found.text = body;
            return found;
        }
        // HeaderList is compared as a sequence, so an added header or a changed order fails as
        // well.
        EXPECT_EQ(headersOf(reply), (HeaderList{{"Content-Type", "application/x-ndjson; charset=utf-8"},
                                                {"X-Content-Type-Options", "nosniff"},
                                                {"Cache-Control", "no-store"}}));
        EXPECT_TRUE(!body.empty() && body.back() == '\n') << body;
        std::size_t start = 0;
        std::vector<boost::json::object> lines;
        while (start < body.size()) {
            const std::size_t end = body.find('\n', start);
            boost::system::error_code error;
            const auto value = boost::json::parse(body.substr(start, end - start), error);
            EXPECT_FALSE(error) << body.substr(start, end - start);
            if (!error) lines.push_back(value.as_object());
            start = end + 1;
        }
        if (lines.empty()) return found;
        // The last line sums up the search and is no match. It is taken off before the rest
        // becomes the matches; otherwise the count below would be one too high and paths() would
        // look for a "path" it does not have.
        found.end = lines.back();
        lines.pop_back();
        found.matches = std::move(lines);
        EXPECT_EQ(found.end.at("matches").as_int64(), static_cast<std::int64_t>(found.matches.size()));
        return found;
    }

    fs::path base_;
    fs::path share_;
    // Folders whose permissions a test took away. A test has to enter them here itself, since
    // TearDown restores only these.
    std::vector<fs::path> locked_;
    std::vector<std::string> logged_;
};

class Search : public ShareFixture {
protected:
    // The base class has to run first: it makes share_, under which the files below are written.
    void SetUp() override {
        ShareFixture::SetUp();
        write("Docs/2025/tax 2025.pdf", "1234");
        write("Docs/2025/Receipts/bakery.jpg");
        write("Docs/2024/Tax return 2024.PDF", "12");
        write("Docs/Résumé.pdf", "cv");                      // composed
        write("Docs/Old/Re\xCC\x81sume\xCC\x81 2019.pdf", "old");  // decomposed
        folder("Docs/Taxes");
        write("Docs/Ελληνικά/Ταξίδι.txt");
        write("Docs/Ёлка.jpg");
        write("Photos/tax receipt.jpg");
        // Both upload folders, at the top of the share and further down, hold names with "tax" in
        // them. A search for tax that showed either would fail the exact comparison of paths, and
        // so would one that reached the file outside the share.
        write(".tessaline-uploads/tax unfinished.pdf");
        write("Docs/.tessaline-uploads/tax hidden.pdf");
        std::ofstream(base_ / "tax outside.pdf") << "outside";
    }
};

TEST_F(Search, FindsNamesByAnyPartWordsInAnyOrderAndWithoutAccents) {
    // Names are compared and not paths: "receipts" finds the folder Receipts but not bakery.jpg
    // inside it. Reported paths start at the share and are normalised, so Docs/../Photos gives
    // Photos/tax receipt.jpg. A plus sign in the address has become a space by the time the query
    // is parsed, which makes TAX+2025 two words.
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {"?path=Docs&q=tax", {"Docs/2025/tax 2025.pdf", "Docs/2024/Tax return 2024.PDF", "Docs/Taxes"}},
        {"?path=Docs&q=TAX+2025", {"Docs/2025/tax 2025.pdf"}},
        {"?path=Docs&q=2024%20tax", {"Docs/2024/Tax return 2024.PDF"}},
        {"?path=Docs&q=ax+ret", {"Docs/2024/Tax return 2024.PDF"}},
        {"?path=Docs&q=resume", {"Docs/Résumé.pdf", "Docs/Old/Re\xCC\x81sume\xCC\x81 2019.pdf"}},
        {"?path=Docs&q=R%C3%A9SUM%C3%89", {"Docs/Résumé.pdf", "Docs/Old/Re\xCC\x81sume\xCC\x81 2019.pdf"}},
        {"?path=Docs&q=%CE%B5%CE%BB%CE%BB%CE%B7%CE%BD%CE%B9%CE%BA%CE%B1", {"Docs/Ελληνικά"}},  // ελληνικα
        {"?path=Docs&q=%D0%B5%D0%BB%D0%BA%D0%B0", {"Docs/Ёлка.jpg"}},                           // елка
        {"?path=Docs&q=receipts", {"Docs/2025/Receipts"}},
        {"?path=Docs/2025&q=.jpg", {"Docs/2025/Receipts/bakery.jpg"}},
        {"?path=Docs%2F2025%2F&q=bakery", {"Docs/2025/Receipts/bakery.jpg"}},
        {"?path=Docs/../Photos&q=tax", {"Photos/tax receipt.jpg"}},
        {"?q=tax",
         {"Docs/2025/tax 2025.pdf", "Docs/2024/Tax return 2024.PDF", "Docs/Taxes", "Photos/tax receipt.jpg"}},
        {"?path=&q=receipt", {"Docs/2025/Receipts", "Photos/tax receipt.jpg"}},
        {"?path=Docs&q=nothing+like+this", {}},
    };
    for (const auto& [query, paths] : cases) {
        const Found found = search(query);
        ASSERT_EQ(found.status, 200u) << query << ": " << found.text;
        EXPECT_EQ(found.paths(), paths) << query;
        // The set above would swallow an entry that came twice; the plain count does not.
        EXPECT_EQ(found.matches.size(), paths.size()) << query << ": each entry once";
        // Boost.JSON compares objects without regard to the order of their keys, and integers by
        // value whether signed or not, so the unsigned size here may meet a signed number from the
        // parser. The comparison is of whole objects, so a complete search must not carry a
        // "reason".
        EXPECT_EQ(found.end, (boost::json::object{{"done", true}, {"matches", paths.size()}, {"cut", false}})) << query;
        // The log line holds the path of the address without its query, so what people search for
        // does not end up in it.
        EXPECT_EQ(logged_.back(), "HTTP Request: GET /api/search");
    }
}

TEST_F(Search, EachMatchCarriesTheListingsFieldsUnderItsPath) {
    // "2025" is in the name of a folder and of the file inside it, so one search gives a match of
    // each kind.
    const Found found = search("?path=Docs&q=2025");
    std::map<std::string, boost::json::object> byPath;
    for (const auto& match : found.matches) {
        std::vector<std::string> keys;
        for (const auto& field : match) keys.emplace_back(field.key());
        // The keys are gathered in the order they were written, because comparing JSON objects
        // would not notice a different order.
        EXPECT_EQ(keys, (std::vector<std::string>{"path", "isDirectory", "size", "lastModified"}));
        byPath[std::string(match.at("path").as_string())] = match;
    }
    ASSERT_EQ(byPath.size(), 2u);
    const auto& file = byPath.at("Docs/2025/tax 2025.pdf");
    EXPECT_EQ(file.at("isDirectory"), false);
    // The file was written with the content "1234", hence 4 bytes. A folder has no size of its own
    // and carries null instead.
    EXPECT_EQ(file.at("size").to_number<std::uint64_t>(), 4u);
    const auto& directory = byPath.at("Docs/2025");
    EXPECT_EQ(directory.at("isDirectory"), true);
    EXPECT_TRUE(directory.at("size").is_null());

    // The same date as the listing of its folder gives.
    Reply listing = ask("/api/list?path=Docs%2F2025");
    const auto entries = boost::json::parse(bodyOf(listing)).as_array();
    for (const auto& entry : entries)
        if (entry.at("name") == "tax 2025.pdf") {
            EXPECT_EQ(entry.at("lastModified"), file.at("lastModified"));
        }
}

TEST_F(Search, RefusesLikeTheListingAndRefusesQueriesItCannotTake) {
    // Leaving the share gives 403, and a place that is missing or is a file gives 404, so nothing
    // is said about what exists outside. A NUL is looked at before that: "..%00" gives 400 and not
    // 403. A backslash after ".." is refused on POSIX systems too, where it would be an ordinary
    // character. Three plus signs decode to three spaces and so count as an empty search.
    const std::vector<std::tuple<std::string, unsigned, std::string>> cases = {
        {"?path=..&q=tax", 403, "Access denied"},
        {"?path=%2e%2e&q=tax", 403, "Access denied"},
        {"?path=Docs%2F..%2F..&q=tax", 403, "Access denied"},
        {"?path=..%5C&q=tax", 403, "Access denied"},
        {"?path=%2F&q=tax", 403, "Access denied"},
        {"?path=" + percentEncodeComponent(utf8Of(base_)) + "&q=tax", 403, "Access denied"},
        {"?path=.tessaline-uploads&q=tax", 403, "Access denied"},
        {"?path=missing&q=tax", 404, "Directory not found"},
        {"?path=Docs%2FR%C3%A9sum%C3%A9.pdf&q=tax", 404, "Directory not found"},
        {"?path=..%00&q=tax", 400, "The path may not hold a NUL character"},
        {"?path=Docs%00&q=tax", 400, "The path may not hold a NUL character"},
        {"?path=Docs", 400, "Empty search: give a part of a name to look for"},
        {"?path=Docs&q=", 400, "Empty search: give a part of a name to look for"},
        {"?path=Docs&q=+++", 400, "Empty search: give a part of a name to look for"},
        {"?path=Docs&q=" + std::string(257, 'a'), 400, "The search is too long: at most 256 characters"},
        {"?path=Docs&q=tax%00", 400, "The search may not hold control characters"},
        {"?path=Docs&q=tax%0A2025", 400, "The search may not hold control characters"},
        {"?path=Docs&q=tax%FF", 400, "The search must be UTF-8 text"},
    };
    for (const auto& [query, status, text] : cases) {
        Reply reply = ask("/api/search" + query);
        EXPECT_EQ(statusOf(reply), status) << query;
        EXPECT_EQ(headersOf(reply), (HeaderList{{"Content-Type", plainText}})) << query;
        EXPECT_EQ(bodyOf(reply), text) << query;
    }
    // Once without credentials and once with ones that differ from goodAuth. The request is logged
    // even though it is refused.
    for (const auto& authorization : std::vector<std::vector<std::string>>{{}, {"Basic dXNlcjp3cm9uZw=="}}) {
        const Reply reply = ask("/api/search?path=Docs&q=tax", authorization);
        EXPECT_EQ(statusOf(reply), 401u);
        EXPECT_EQ(logged_.back(), "HTTP Request: GET /api/search");
    }
}

TEST_F(Search, StopsAtAThousandMatchesAndSaysSo) {
    // 1100 names match, 100 more than are given out, so the search has to stop early and say which
    // limit stopped it. The "reason" field is there only when "cut" is true.
    for (int i = 0; i < 1100; ++i) write("Many/match " + std::to_string(i) + ".txt");
    const Found found = search("?path=Many&q=match");
    EXPECT_EQ(found.matches.size(), 1000u);
    EXPECT_EQ(found.end,
              (boost::json::object{{"done", true}, {"matches", 1000}, {"cut", true}, {"reason", "matches"}}));
}

#ifndef _WIN32
TEST_F(Search, LinksAreReportedButNeverWalkedIntoSoALoopEnds) {
    // A relative link is resolved from the folder that holds it, so ../.. in Docs/2025 is the
    // share itself. Walking into it would lead back to Docs/2025 and round again without end.
    fs::create_symlink("../..", share_ / "Docs" / "2025" / "up tax loop");
    fs::create_symlink(share_ / "Photos", share_ / "Docs" / "photos link");
    fs::create_symlink(share_ / "Docs" / "2025" / "tax 2025.pdf", share_ / "Docs" / "tax shortcut.pdf");
    fs::create_symlink(share_ / "gone", share_ / "Docs" / "tax dangling");
    const Found found = search("?path=Docs&q=tax");
    // "photos link" is missing here because its name lacks "tax". It is there for the last check
    // of this test, where a walk through it would turn up "tax receipt.jpg".
    EXPECT_EQ(found.paths(), (std::set<std::string>{"Docs/2025/tax 2025.pdf", "Docs/2024/Tax return 2024.PDF",
                                                     "Docs/Taxes", "Docs/2025/up tax loop", "Docs/tax shortcut.pdf",
                                                     "Docs/tax dangling"}));
    std::map<std::string, boost::json::object> byPath;
    for (const auto& match : found.matches) byPath[std::string(match.at("path").as_string())] = match;
    // A link is described by what it points to: a folder for the loop, and 4 bytes for the
    // shortcut, the size of the target file. The dangling one has no target, so its size is null,
    // but its name is still found.
    EXPECT_EQ(byPath.at("Docs/2025/up tax loop").at("isDirectory"), true);
    EXPECT_EQ(byPath.at("Docs/tax shortcut.pdf").at("size").to_number<std::uint64_t>(), 4u);
    EXPECT_TRUE(byPath.at("Docs/tax dangling").at("size").is_null());
    // Photos is reached only through the link: not walked.
    EXPECT_TRUE(search("?path=Docs&q=receipt").paths() == (std::set<std::string>{"Docs/2025/Receipts"}));
}

TEST_F(Search, FoldersThatCannotBeReadArePassedOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder; the end-to-end test drops that power";
    write("Docs/Locked/tax locked.pdf");
    fs::permissions(share_ / "Docs" / "Locked", fs::perms::none);
    // Noted at once, before any check can end the test, so that TearDown can open the folder again
    // and delete it.
    locked_.push_back(share_ / "Docs" / "Locked");
    const Found found = search("?path=Docs&q=tax");
    EXPECT_EQ(found.paths(), (std::set<std::string>{"Docs/2025/tax 2025.pdf", "Docs/2024/Tax return 2024.PDF",
                                                     "Docs/Taxes"}));
    // An unreadable folder does not count as a limit: the search still calls itself complete.
    EXPECT_EQ(found.end.at("cut"), false);
}
#endif

// Lines go to a vector; `wantedLines` lines are wanted, then the client "leaves".
class Collect final : public SearchSink {
public:
    // Without an argument the sink never has enough, as no vector reaches SIZE_MAX lines. The time
    // point that comes with a line is ignored, so the walk runs without pacing.
    explicit Collect(std::size_t wantedLines = SIZE_MAX) : wantedLines_(wantedLines) {}
    void deliver(std::string line, std::chrono::steady_clock::time_point) override { lines.push_back(std::move(line)); }
    // The walk asks this to learn whether somebody still reads. With 3 wanted lines the answer
    // turns to false as soon as the third has been stored.
    bool wanted() const override { return lines.size() < wantedLines_; }
    std::vector<std::string> lines;

private:
    std::size_t wantedLines_;
};

// Only for texts that parse accepts; for a refused one std::get throws.
SearchQuery queryOf(const std::string& text) { return std::get<SearchQuery>(SearchQuery::parse(text)); }

TEST_F(ShareFixture, TheWalkEndsAtEachOfItsLimitsAndWhenNobodyWantsMore) {
    // 20 folders with 5 folders each and one file in each of those: 100 matches, spread so that
    // many folders have to wait while others are read.
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 5; ++b) write("F" + std::to_string(a) + "/G" + std::to_string(b) + "/hit.txt");
    const std::string root = utf8Of(share_);
    struct Case {
        std::string what;
        SearchLimits limits;
        std::size_t wantedLines;
        SearchEnd end;
        std::size_t matches;
        std::string lastLine;
    };
    // A limit that is not named keeps its default, so each row tightens one limit alone. The size
    // for the waiting folders is worked out from sizeof(std::string), which differs between
    // standard libraries: with 32 bytes it is 3 * 40 = 120. An empty lastLine means that the line
    // is not compared for that row.
    const Case cases[] = {
        {"all of it", {}, SIZE_MAX, SearchEnd::complete, 100, "{\"done\":true,\"matches\":100,\"cut\":false}\n"},
        {"matches", {.matches = 7}, SIZE_MAX, SearchEnd::matches, 7,
         "{\"done\":true,\"matches\":7,\"cut\":true,\"reason\":\"matches\"}\n"},
        {"time", {.time = 0s}, SIZE_MAX, SearchEnd::time, 0, "{\"done\":true,\"matches\":0,\"cut\":true,\"reason\":\"time\"}\n"},
        {"waiting folders", {.waitingFolderBytes = 3 * (sizeof(std::string) + 8)}, SIZE_MAX, SearchEnd::folders, 0, ""},
        {"client gone", {}, 3, SearchEnd::abandoned, 3, ""},
    };
    for (const auto& c : cases) {
        Collect sink(c.wantedLines);
        const SearchOutcome outcome = FolderSearch(root, "", queryOf("hit"), c.limits).run(sink);
        EXPECT_EQ(outcome.end, c.end) << c.what;
        // How many matches come before the list of folders is full depends on the order in which
        // the file system gives the folders, so no fixed number is expected there.
        if (c.end != SearchEnd::folders) {
            EXPECT_EQ(outcome.matches, c.matches) << c.what;
        }
        // The sink gets one line for each match and nothing else. The closing line is not
        // delivered by run; searchEndLine makes it from the outcome.
        EXPECT_EQ(sink.lines.size(), outcome.matches) << c.what;
        if (!c.lastLine.empty()) {
            EXPECT_EQ(searchEndLine(outcome), c.lastLine) << c.what;
        }
    }
    // Taken deepest first, the same folders fit in a list that nearest first would overflow.
    Collect deepestFirst;
    // Deepest first, at most 19 outer folders and the 5 inner ones of the folder just read wait
    // together. Nearest first reads the 20 outer folders before the inner ones, and up to 100
    // inner ones pile up. 1200 bytes lie between the two needs, so a change to what a waiting
    // folder costs may call for another number.
    const SearchOutcome narrowList =
        FolderSearch(root, "", queryOf("hit"), {.nearestFirstBytes = 0, .waitingFolderBytes = 1200}).run(deepestFirst);
    EXPECT_EQ(narrowList.end, SearchEnd::complete);
    EXPECT_EQ(narrowList.matches, 100u);
    Collect nearestFirst;
    EXPECT_EQ(FolderSearch(root, "", queryOf("hit"), {.waitingFolderBytes = 1200}).run(nearestFirst).end,
              SearchEnd::folders);

    // Folders left unread are said to be, and fewer matches come.
    Collect sink;
    const SearchOutcome narrow =
        FolderSearch(root, "", queryOf("hit"), {.waitingFolderBytes = 3 * (sizeof(std::string) + 8)}).run(sink);
    // Some matches may still come, but not all of them. The closing line is built with the count
    // that was reached, since that can differ from run to run.
    EXPECT_LT(narrow.matches, 100u);
    EXPECT_EQ(searchEndLine(narrow),
              "{\"done\":true,\"matches\":" + std::to_string(narrow.matches) + ",\"cut\":true,\"reason\":\"folders\"}\n");
}

TEST_F(ShareFixture, ATreeDeeperThanAThousandFoldersIsWalkedToItsBottom) {
#ifdef _WIN32
    GTEST_SKIP() << "a path through 1,100 folders is longer than the Windows calls the tests make take";
#endif
    fs::path deep = share_;
    // Each step adds one "d" and creates just that folder, so deep ends up naming the lowest of
    // the 1100.
    for (int level = 0; level < 1100; ++level) fs::create_directory(deep /= "d");
    std::ofstream(deep / "bottom treasure.txt") << "found";
    // The default limits are used here, so they too have to leave room for a tree this deep.
    Collect sink;
    const SearchOutcome outcome = FolderSearch(utf8Of(share_), "", queryOf("treasure")).run(sink);
    EXPECT_EQ(outcome.end, SearchEnd::complete);
    ASSERT_EQ(sink.lines.size(), 1u);
    // The search starts at the share itself, so the reported path has the 1100 folders and the
    // file name but nothing of the share's own location.
    std::string expected;
    for (int level = 0; level < 1100; ++level) expected += "d/";
    EXPECT_EQ(boost::json::parse(sink.lines.front()).at("path").as_string(), expected + "bottom treasure.txt");
}

TEST_F(ShareFixture, SearchesBeyondTheLimitsPerAddressAndInAllAreRefusedUntilOneEnds) {
    // Enough folders that a search whose client does not read is still under way.
    for (int i = 0; i < 50; ++i) write("Tree/" + std::to_string(i) + "/hit.txt");
    SearchWorkers workers({.perAddress = 2, .total = 3});
    Context context(sharing());
    const auto start = [&](const std::string& address) {
        Request request;
        request.peer = address;
        const auto url = boost::urls::parse_uri_reference("/api/search?path=Tree&q=hit").value();
        const std::string path = "/api/search";
        const SharingSnapshot snapshot = sharing();
        UploadBook uploads;
        RouteState state{.uploads = uploads, .searches = workers};
        return std::get<Reply>(serveSearch(RouteCall{request, path, url, snapshot, context, state}));
    };
    std::vector<Reply> running;
    running.push_back(start("10.0.0.1"));
    running.push_back(start("10.0.0.1"));
    running.push_back(start("10.0.0.2"));
    for (const auto& reply : running) EXPECT_EQ(statusOf(reply), 200u);
    Reply fromFirst = start("10.0.0.1");
    EXPECT_EQ(statusOf(fromFirst), 429u);
    EXPECT_EQ(bodyOf(fromFirst), "Too many searches at once from this device: wait for one to finish");
    Reply fromThird = start("10.0.0.3");
    EXPECT_EQ(statusOf(fromThird), 503u);
    EXPECT_EQ(bodyOf(fromThird), "Too many searches at once: try again in a moment");
    EXPECT_EQ(headersOf(fromThird).back(), (std::pair<std::string, std::string>{"Retry-After", "1"}));

    // One read to its end gives its place back once its walker has ended too.
    EXPECT_EQ(bodyOf(running.front()).substr(0, 9), "{\"path\":\"");
    running.erase(running.begin());
    unsigned status = 0;
    for (int attempt = 0; attempt < 200 && status != 200; ++attempt) {
        Reply again = start("10.0.0.3");
        status = statusOf(again);
        if (status != 200) std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(status, 200u);
}

class Selection : public ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        write("Photos/a.jpg", "A");
        write("Photos/b.jpg", "BB");
        write("Photos/c.jpg", "CCC");
        write("Photos/Trip/day 1.jpg", "day");
        write("Photos/Trip/night/moon.jpg", "moon");
        // An empty folder can reach the archive only through an entry of its own, since no file
        // path would mention it.
        folder("Photos/Empty");
        write("Photos/Caf\xC3\xA9 au lait.png", "cafe");
        write("top.txt", "top");
        write(".tessaline-uploads/half.bin", "half");
    }

    // Reads the reply to its end, so it can be called only once for a reply. A map would silently
    // keep one of two members with the same name, which is why repeats are reported here.
    std::map<std::string, std::string> members(Reply& reply) {
        std::map<std::string, std::string> result;
        for (const auto& member : unzip(bodyOf(reply))) {
            EXPECT_FALSE(result.contains(member.name)) << member.name << " twice";
            result[member.name] = member.data;
        }
        return result;
    }

    // A POST of the form, its body given piece by piece as the connection does.
    Reply post(const std::string& body, HeaderList extra = {}, std::string contentType = "application/x-www-form-urlencoded") {
        Context context(sharing());
        Request request;
        request.method = "POST";
        request.target = "/api/zip";
        request.authorization.push_back(goodAuth);
        HeaderList fields = {{"Content-Type", contentType}, {"Host", "127.0.0.1:8080"}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        for (const auto& [name, value] : fields) request.fields.emplace_back(name, value);
        UploadBook uploads;
        RouteState state{.uploads = uploads};
        RequestStart start = startRequest(request, context, state);
        auto* writer = std::get_if<std::unique_ptr<BodyWriter>>(&start);
        if (!writer) return std::move(std::get<Reply>(start));
        bool taken = true;
        for (std::size_t at = 0; at < body.size() && taken; at += 64 * 1024)
            taken = (*writer)->write(std::span<const char>(body.data() + at, std::min<std::size_t>(64 * 1024, body.size() - at)));
        return (*writer)->finish(taken);
    }
};

TEST(SelectionNames, OnlyPlainNamesOfAFoldersOwnEntries) {
    // Only "." and ".." are special among the dots; "..." is an ordinary name. The backslash is
    // refused on each platform, not just on Windows. Names with a NUL are built with their length,
    // because a literal cut at the NUL would be the plain name "a".
    const std::pair<std::string, bool> cases[] = {
        {"a.jpg", true}, {"Trip", true}, {".hidden", true}, {"...", true}, {"a b", true}, {"Caf\xC3\xA9", true},
        {"", false},     {".", false},   {"..", false},     {"a/b", false}, {"/a", false}, {"a\\b", false},
        {"Trip/", false}, {std::string("a\0b", 3), false}, {std::string("\0", 1), false},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(isPlainEntryName(name), plain) << name;
}

TEST_F(Selection, OnlyTheChosenEntriesAtTheArchivesTopFoldersWithAllTheyHold) {
    Reply reply = ask("/api/zip?path=Photos&name=a.jpg&name=Trip&name=Empty&name=Caf%C3%A9%20au%20lait.png");
    // The text after << is evaluated only when the check fails. That matters here, as bodyOf uses
    // up the stream that members() reads below.
    ASSERT_EQ(statusOf(reply), 200u) << bodyOf(reply);
    EXPECT_EQ(headersOf(reply), (HeaderList{{"Content-Type", "application/zip"},
                                            {"X-Content-Type-Options", "nosniff"},
                                            {"Content-Disposition",
                                             "attachment; filename=\"Photos.zip\"; filename*=UTF-8''Photos.zip"},
                                            {"Cache-Control", "private, no-store"}}));
    // Chosen entries stand at the top of the archive, without "Photos/" before them. A folder is a
    // member with a trailing slash and no data, followed by what it holds.
    EXPECT_EQ(members(reply), (std::map<std::string, std::string>{{"a.jpg", "A"},
                                                                   {"Trip/", ""},
                                                                   {"Trip/day 1.jpg", "day"},
                                                                   {"Trip/night/", ""},
                                                                   {"Trip/night/moon.jpg", "moon"},
                                                                   {"Empty/", ""},
                                                                   {"Caf\xC3\xA9 au lait.png", "cafe"}}));
    EXPECT_EQ(logged_.back(), "HTTP Request: GET /api/zip");

    // A name given twice is packed once; the share itself is named after its folder.
    Reply twice = ask("/api/zip?path=Photos&name=b.jpg&name=c.jpg&name=b.jpg");
    EXPECT_EQ(members(twice), (std::map<std::string, std::string>{{"b.jpg", "BB"}, {"c.jpg", "CCC"}}));
    Reply top = ask("/api/zip?name=top.txt&name=Photos");
    // Index 2 is the Content-Disposition header, as in the full list above.
    EXPECT_EQ(headersOf(top)[2].second, "attachment; filename=\"Shared.zip\"; filename*=UTF-8''Shared.zip");
    EXPECT_EQ(members(top).size(), 11u) << "top.txt, Photos/ and the nine entries below it";

    // Without names, the whole folder under its own name, as always.
    Reply whole = ask("/api/zip?path=Photos%2FTrip");
    // Unlike a selection, a whole folder keeps its own name in front of each member.
    EXPECT_EQ(members(whole), (std::map<std::string, std::string>{{"Trip/", ""},
                                                                   {"Trip/day 1.jpg", "day"},
                                                                   {"Trip/night/", ""},
                                                                   {"Trip/night/moon.jpg", "moon"}}));
}

TEST_F(Selection, ANameThatIsNoEntryOfTheFolderIsRefusedBeforeAnythingIsSent) {
    // A name must be plain and must belong to an entry directly in the folder: "day 1.jpg" exists,
    // but in Trip, and is refused. One bad name refuses the whole selection, even after a good
    // one, so no archive arrives with something missing. A NUL is shown as "?" in the text of the
    // refusal.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"name=missing.jpg", "No entry \"missing.jpg\" in this folder"},
#ifndef _WIN32
        // Windows finds names whatever their case.
        {"name=a.jpg&name=A.JPG", "No entry \"A.JPG\" in this folder"},
#endif
        {"name=day%201.jpg", "No entry \"day 1.jpg\" in this folder"},
        {"name=", "Not the name of an entry: \"\""},
        {"name=a.jpg&name=", "Not the name of an entry: \"\""},
        {"name=.", "Not the name of an entry: \".\""},
        {"name=..", "Not the name of an entry: \"..\""},
        {"name=%2e%2e", "Not the name of an entry: \"..\""},
        {"name=Trip%2Fday%201.jpg", "Not the name of an entry: \"Trip/day 1.jpg\""},
        {"name=..%2Ftop.txt", "Not the name of an entry: \"../top.txt\""},
        {"name=Trip%5Cnight", "Not the name of an entry: \"Trip\\night\""},
        {"name=a.jpg%00", "Not the name of an entry: \"a.jpg?\""},
        {"name=%2Fetc", "Not the name of an entry: \"/etc\""},
    };
    for (const auto& [names, text] : cases) {
        Reply reply = ask("/api/zip?path=Photos&" + names);
        EXPECT_EQ(statusOf(reply), 400u) << names;
        EXPECT_EQ(bodyOf(reply), text) << names;
    }
    Reply hidden = ask("/api/zip?path=&name=.tessaline-uploads");
    // The upload folder does exist in the share, but it gets the same answer as a name that is not
    // there.
    EXPECT_EQ(bodyOf(hidden), "No entry \".tessaline-uploads\" in this folder");
    // The folder itself is refused as the folder download refuses it.
    Reply outside = ask("/api/zip?path=..&name=Shared");
    EXPECT_EQ(statusOf(outside), 403u);
    Reply missing = ask("/api/zip?path=Nowhere&name=a.jpg");
    EXPECT_EQ(statusOf(missing), 404u);
}

TEST_F(Selection, AFormCarriesSelectionsTooLongForAnAddress) {
    for (int i = 0; i < 3000; ++i) write("Many/file number " + std::to_string(i) + ".txt", std::to_string(i));
    std::string form = "path=Many";
    // Every second file, so 1500 of the 3000, which lets the test see that the others stay out.
    // The form comes to about 38,000 characters, and plus signs stand for the spaces in the names.
    for (int i = 0; i < 3000; i += 2) form += "&name=file+number+" + std::to_string(i) + ".txt";
    ASSERT_GT(form.size(), 32000u);
    Reply reply = post(form);
    ASSERT_EQ(statusOf(reply), 200u) << bodyOf(reply);
    EXPECT_EQ(headersOf(reply)[2].second, "attachment; filename=\"Many.zip\"; filename*=UTF-8''Many.zip");
    const auto packed = members(reply);
    EXPECT_EQ(packed.size(), 1500u);
    EXPECT_EQ(packed.at("file number 2998.txt"), "2998");
    EXPECT_FALSE(packed.contains("file number 1.txt"));
    EXPECT_EQ(logged_.size(), 0u) << "the form's request is logged by the connection's own context";

    std::string tooMany = "path=Many";
    // From 0 to 10000 inclusive, that is 10001 names, one too many. Only 3000 of them are
    // different, so it is the names given that count and not the distinct ones. The form is about
    // 260 kB, well below 1 MiB, so the limit on its size does not answer first.
    for (int i = 0; i <= 10000; ++i) tooMany += "&name=file+number+" + std::to_string(i % 3000) + ".txt";
    Reply many = post(tooMany);
    EXPECT_EQ(statusOf(many), 400u);
    EXPECT_EQ(bodyOf(many), "Too many names: at most 10000");

    // The two cases for size differ in when they are caught. 1048577 is 1 MiB and one byte,
    // announced in a header while the real body is tiny; the last row announces nothing and goes
    // over the limit only as its body is written.
    const std::vector<std::tuple<std::string, HeaderList, std::string, unsigned, std::string>> refused = {
        {"path=Many&name=nothing", {}, "application/x-www-form-urlencoded", 400, "No entry \"nothing\" in this folder"},
        {"path=Many&name=%zz", {}, "application/x-www-form-urlencoded", 400, "The form cannot be read"},
        {"path=Many", {{"Origin", "http://evil.example"}}, "application/x-www-form-urlencoded", 403,
         "Requests from other sites cannot download from the shared folder"},
        {"path=Many", {{"Sec-Fetch-Site", "cross-site"}}, "application/x-www-form-urlencoded", 403,
         "Requests from other sites cannot download from the shared folder"},
        {"path=Many", {}, "multipart/form-data; boundary=x", 415,
         "Send the selection as a form: application/x-www-form-urlencoded"},
        {"path=Many", {{"Content-Length", "1048577"}}, "application/x-www-form-urlencoded", 413,
         "The form is too large: at most 1 MiB"},
        {"path=Many&name=" + std::string(archiveFormLimit, 'x'), {}, "application/x-www-form-urlencoded", 413,
         "The form is too large: at most 1 MiB"},
    };
    for (const auto& [body, headers, type, status, text] : refused) {
        Reply answer = post(body, headers, type);
        EXPECT_EQ(statusOf(answer), status) << text;
        EXPECT_EQ(bodyOf(answer), text);
    }
    // The page's own form, and one whose type names its character set.
    Reply own = post("path=Photos&name=a.jpg", {{"Origin", "http://127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-origin"}},
                     "application/x-www-form-urlencoded; charset=UTF-8");
    // The Origin matches the Host that post() sends, so the form counts as the page's own. The
    // parameter after the media type does not get in the way.
    EXPECT_EQ(members(own), (std::map<std::string, std::string>{{"a.jpg", "A"}}));
}

}  // namespace
