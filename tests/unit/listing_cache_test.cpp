/*
 * Runs the listing cache against real folders on disk, first directly and then through the listing
 * route. The direct tests go through keepListing, which begins a reading, may change the folder
 * while that reading is open, and then hands over a body; find afterwards tells whether the entry
 * survived. Tests that expect an entry to be kept are skipped where folders are not watched. The
 * route test sends the same request several times with one cache and compares status, headers and
 * body as one string, so a kept answer that lost a header would fail too.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/url/parse.hpp>

#include "http/routes/listing_route.hpp"
#include "share/listing_cache.hpp"
#include "share/upload_book.hpp"
#include "scratch_folder.hpp"

namespace tessaline::http {
namespace {

namespace fs = std::filesystem;
using share::ListingCache;

// The stream is a temporary, so the file is flushed and closed before the function returns and the
// cache meets a finished change. The default mode empties an existing file first, while
// std::ios::app keeps its bytes and writes after them.
void writeFile(const std::string& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(fs::path(path), std::ios::binary | std::ios::out | mode) << text;
}

// Reads `folder` into the cache as the listing route does, under the name `body`.
bool keepListing(ListingCache& cache, const std::string& folder, const std::string& body, bool byName = false,
                 const std::function<void()>& whileReading = {}) {
    // The reading has to begin before whileReading runs: that puts the change between beginReading
    // and keep, the gap in which a listing can go stale.
    auto reading = cache.beginReading(folder);
    // False means that no reading could begin. True does not promise that the body was kept: the
    // tests with a late change and with an oversized answer get true here and then find nothing.
    if (!reading) return false;
    if (whileReading) whileReading();
    cache.keep(*reading, byName, {body, std::nullopt});
    return true;
}

void setBothTimes(const std::string& path) {
#ifdef _WIN32
    (void)path;
#else
    // The first entry is the access time and the second the modification time, each as seconds and
    // nanoseconds. Giving both explicit values makes this a different change from the
    // last_write_time row.
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
}

// Settled at compile time. Tests that need a kept entry skip on false, since there beginReading
// gives nothing even for a folder that exists.
bool watchedHere() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

TEST(ListingCache, AKeptListingIsDroppedByEveryKindOfChangeInItsFolder) {
    if (!watchedHere()) GTEST_SKIP() << "folders are not watched on Windows";
    ScratchFolder scratch;
    const std::string folder = scratch.path("photos");
    // The rows run in order and build on each other: new.txt is made with "new", grows to
    // "newmore", is cut to "n", is renamed to renamed.txt, replaced, and removed at last. Moving
    // or dropping a row can leave a later one without its file.
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a new file", [&] { writeFile(folder + "/new.txt", "new"); }},
        {"bytes added to a file", [&] { writeFile(folder + "/new.txt", "more", std::ios::app); }},
        {"a file cut short", [&] { fs::resize_file(folder + "/new.txt", 1); }},
        {"a file's time", [&] { fs::last_write_time(folder + "/new.txt", fs::file_time_type::clock::now() - std::chrono::hours(5)); }},
        {"a file's times both set, as touch and copies do", [&] { setBothTimes(folder + "/new.txt"); }},
        {"a file renamed", [&] { fs::rename(folder + "/new.txt", folder + "/renamed.txt"); }},
        {"a file replaced from elsewhere", [&] {
             // The file is written outside the folder first, so the watched folder sees nothing
             // but a finished file moved over an existing name.
             writeFile(scratch.path("incoming.txt"), "replacement");
             fs::rename(scratch.path("incoming.txt"), folder + "/renamed.txt");
         }},
        {"a new subfolder", [&] { fs::create_directory(folder + "/sub"); }},
        {"a subfolder removed", [&] { fs::remove(folder + "/sub"); }},
        {"a file removed", [&] { fs::remove(folder + "/renamed.txt"); }},
        {"the folder removed and made again", [&] {
             // The path is the same afterwards but the directory is a new one, so an entry tied to
             // the old directory must not answer for it.
             fs::remove_all(folder);
             fs::create_directory(folder);
         }},
        {"the folder moved away and another put in its place", [&] {
             fs::rename(folder, scratch.path("old photos"));
             fs::create_directory(folder);
         }},
        {"a folder above it moved away and another put in its place", [&] {
             // The loop has already made trip/day, so this first call changes nothing. Nothing
             // inside day changes either: its parent is renamed, and the path then leads to
             // another folder.
             fs::create_directories(scratch.path("trip/day"));
             fs::rename(scratch.path("trip"), scratch.path("trip before"));
             fs::create_directories(scratch.path("trip/day"));
         }},
    };
    fs::create_directories(folder);
    ListingCache cache;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // The row is recognised by the start of its label, so rewording "a folder above" would
        // make that row watch the wrong folder.
        const std::string watched = std::string(change.what).starts_with("a folder above") ? scratch.path("trip/day") : folder;
        if (watched != folder) fs::create_directories(watched);
        ASSERT_TRUE(keepListing(cache, watched, "[]"));
        // One folder holds two entries side by side, one for each order. Keeping the second must
        // not replace the first, and a change must drop both.
        ASSERT_TRUE(keepListing(cache, watched, "[name order]", true));
        ASSERT_TRUE(cache.find(watched, false));
        EXPECT_EQ(cache.find(watched, false)->body, "[]");
        EXPECT_EQ(cache.find(watched, true)->body, "[name order]");
        change.change();
        // There is no wait between the change and this call, so the cache has to notice the change
        // by the time find answers.
        EXPECT_FALSE(cache.find(watched, false));
        EXPECT_FALSE(cache.find(watched, true));
    }
    // A change in another folder, or in a subfolder's contents, leaves the listing where it is.
    fs::create_directories(folder + "/sub");
    // The subfolder is made before this reading begins; made later, it would itself be a change in
    // the folder and drop the entry.
    ASSERT_TRUE(keepListing(cache, folder, "[kept]"));
    writeFile(scratch.path("elsewhere.txt"), "x");
    writeFile(folder + "/sub/inner.txt", "x");
    ASSERT_TRUE(cache.find(folder, false));
}

TEST(ListingCache, AListingIsNotKeptWhenItsFolderChangedWhileItWasRead) {
    if (!watchedHere()) GTEST_SKIP() << "folders are not watched on Windows";
    ScratchFolder scratch;
    const std::string folder = scratch.path("docs");
    fs::create_directories(folder);
    ListingCache cache;
    // The "[old]" body may have been read before late.txt appeared, so keep has to discard it
    // although the reading began normally.
    ASSERT_TRUE(keepListing(cache, folder, "[old]", false, [&] { writeFile(folder + "/late.txt", "x"); }));
    EXPECT_FALSE(cache.find(folder, false));
    // A reading that is dropped without keeping anything leaves no hold behind: the next one keeps.
    { auto dropped = cache.beginReading(folder); }
    ASSERT_TRUE(keepListing(cache, folder, "[new]"));
    EXPECT_EQ(cache.find(folder, false)->body, "[new]");
}

TEST(ListingCache, KeptListingsAreBoundedInAgeSizeAndNumber) {
    if (!watchedHere()) GTEST_SKIP() << "folders are not watched on Windows";
    ScratchFolder scratch;
    std::vector<std::string> folders;
    // emplace_back returns the string just added, so each path is stored and its folder created in
    // one step.
    for (int i = 0; i < 4; ++i) fs::create_directories(folders.emplace_back(scratch.path("f" + std::to_string(i))));

    // Each cache sets one or two limits low and leaves the others out of reach, so a missing entry
    // points to one cause. Here 300 ms of sleep passes the 200 ms age.
    ListingCache aging({.folders = 8, .answerBytes = 100, .maxAge = std::chrono::milliseconds(200)});
    ASSERT_TRUE(keepListing(aging, folders[0], "[]"));
    ASSERT_TRUE(aging.find(folders[0], false));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(aging.find(folders[0], false)) << "kept longer than its age";
    // One byte over the limit of 100. The folder could be watched, so keepListing still returns
    // true, and the refusal shows up in find.
    ASSERT_TRUE(keepListing(aging, folders[0], std::string(101, 'x')));
    EXPECT_FALSE(aging.find(folders[0], false)) << "an answer over the size limit is not kept";

    ListingCache few({.folders = 2, .answerBytes = 100, .maxAge = std::chrono::minutes(1)});
    ASSERT_TRUE(keepListing(few, folders[0], "[0]"));
    ASSERT_TRUE(keepListing(few, folders[1], "[1]"));
    ASSERT_TRUE(few.find(folders[0], false));  // used last: kept when the third comes
    ASSERT_TRUE(keepListing(few, folders[2], "[2]"));
    // With room for two, keeping 0, keeping 1 and then finding 0 leaves folder 1 as the one unused
    // for longest, so it makes way for folder 2. Dropping by age of entry alone would have removed
    // folder 0.
    EXPECT_TRUE(few.find(folders[0], false));
    EXPECT_FALSE(few.find(folders[1], false));
    EXPECT_TRUE(few.find(folders[2], false));
    // Dropped ones let go of their watch: a change in folder 1 must not disturb the others.
    writeFile(folders[1] + "/x", "x");
    EXPECT_TRUE(few.find(folders[0], false));
}

TEST(ListingCache, NothingIsKeptWhereTheFolderCannotBeWatched) {
    ScratchFolder scratch;
    ListingCache cache;
    // This test runs on every platform: a missing folder and a plain file give no reading whether
    // or not folders are watched.
    EXPECT_FALSE(cache.beginReading(scratch.path("missing")));
    writeFile(scratch.path("file.txt"), "x");
    EXPECT_FALSE(cache.beginReading(scratch.path("file.txt")));
    if (!watchedHere()) {
        EXPECT_FALSE(cache.beginReading(scratch.path()));
    }
}

// A context that shows nothing: the request context's failures are silent by default.
class SilentContext final : public RequestContext {
public:
    void logRequest(std::string) override {}
    // The snapshot a test wants to serve travels in RouteCall instead, so this one can stay empty.
    SharingSnapshot sharing() override { return {}; }
};

// The listing route's answer to `target`, with `cache`, as the route table calls it.
Reply listingOf(const std::string& target, const SharingSnapshot& sharing, ListingCache& cache) {
    SilentContext context;
    const Request request;
    // The parsed view points into target, which outlives the call. A target that does not parse
    // makes value() throw and fails the test.
    const auto url = boost::urls::parse_uri_reference(target).value();
    const std::string path = "/api/list";
    share::UploadBook uploads;
    RouteState state{.uploads = uploads, .listings = &cache};
    // std::get throws if the route gives anything other than a finished Reply, so this helper
    // suits requests that are answered at once.
    return std::get<Reply>(serveListing(RouteCall{request, path, url, sharing, context, state}));
}

// The whole answer as the route gives it: status, headers and body.
std::string answerOf(const Reply& reply) {
    // A reply of another kind is reported as a failure and becomes an empty string, so the calling
    // test goes on to its own comparisons.
    const auto* text = std::get_if<TextReply>(&reply);
    EXPECT_TRUE(text) << "a small folder's listing is one piece";
    if (!text) return {};
    std::string all = std::to_string(text->status) + "\n";
    // Headers are joined in the order the reply holds them, so a kept answer must repeat their
    // order as well as their values.
    for (const auto& [name, value] : text->headers) all += name + ": " + value + "\n";
    return all + text->body;
}

TEST(ListingCache, TheRouteGivesAKeptAnswerByteForByteWithItsHeadersInBothOrders) {
    if (!watchedHere()) GTEST_SKIP() << "folders are not watched on Windows";
    ScratchFolder scratch;
    const std::string share = scratch.path("share");
    fs::create_directories(share + "/Trip");
    writeFile(scratch.path("outside.txt"), "short");
    // A file changed through a hard link in another folder: its folder gets no notice of it, so
    // only a kept answer can still show the old size.
    fs::create_hard_link(scratch.path("outside.txt"), share + "/Trip/notes.txt");
    writeFile(share + "/Trip/IMG 10.jpg", "x");
    ListingCache cache({.folders = 8, .answerBytes = 64 * 1024, .maxAge = std::chrono::milliseconds(300)});
    const SharingSnapshot sharing{share, AccessSettings{true, "", ""}, false};
    for (const std::string order : {"", "&order=name"}) {
        SCOPED_TRACE(order);
        const std::string target = "/api/list?path=Trip" + order;
        const std::string first = answerOf(listingOf(target, sharing, cache));
        // "short" has 5 bytes. The comma in the pattern ends the number, so a size such as 50
        // would not match.
        EXPECT_NE(first.find("\"size\":5,"), std::string::npos) << first;
        // Both sides are booleans: the count of the two files in Trip is expected in name order
        // and must be absent in the default order.
        EXPECT_EQ(first.find("X-Entry-Count: 2\n") != std::string::npos, !order.empty()) << first;
        // The file is rewritten in place, so both hard links now lead to 18 bytes. The listing
        // still saying 5 proves that it came from the cache.
        writeFile(scratch.path("outside.txt"), "a good deal longer");
        EXPECT_EQ(answerOf(listingOf(target, sharing, cache)), first) << "not answered from memory";
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const std::string fresh = answerOf(listingOf(target, sharing, cache));
        EXPECT_NE(fresh.find("\"size\":18,"), std::string::npos) << "kept past its age: " << fresh;
        // Puts the size back to 5 for the next order, then waits 400 ms so that the answer just
        // kept passes its 300 ms age.
        writeFile(scratch.path("outside.txt"), "short");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
}

}  // namespace
}  // namespace tessaline::http
