// The routes that write (resumable uploads, PUT, new folders) and thumbnails, driven in process
// through handleRequest with a body and an upload book that lasts from one request to the next,
// over a real folder: what the server does between the socket and the disk, without the socket.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "http/request_handler.hpp"
#include "share/text_board.hpp"
#include "share/upload_book.hpp"
#include "reply_reading.hpp"
#include "scratch_folder.hpp"

using namespace tessaline;
using namespace tessaline::http;
using namespace tessaline::share;
namespace fs = std::filesystem;

namespace {

// Drives the handler for the writing and thumbnail routes by direct calls and checks both the
// replies and the files left on disk. A helper turns a method, target and headers into a request,
// hands it over with the context and the upload book, and reads the reply back into status,
// headers and body. The book and the context belong to the fixture, so an upload opened by one
// request can be continued, asked about or deleted by later ones in the same test. Tests steer the
// server's side by changing the context between requests: its sharing snapshot, its text board and
// the outcome of its thumbnail source.
const std::string tus = "1.0.0";

// Tus carries metadata values in base64, so file names pass through here before they go into
// Upload-Metadata. The view is built from pointer and size, so a zero byte in the text would not
// cut it short.
std::string b64(const std::string& text) {
    return base64Encode({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

// Goes through a u8string so that the path is read as UTF-8 whatever the platform's narrow
// encoding is, and opens in binary so that line ends are not translated. A missing file reads as
// an empty string, which fails a comparison with expected text just as wrong content would.
std::string contentOf(const std::string& path) {
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Made at once, or as the test says; counts what it was asked.
class FakeThumbnails final : public ThumbnailSource {
public:
    Known lookup(const ThumbnailKey&) override { return known; }
    // Calls `done` before it returns, so the outcome is there while the handler is still placing
    // its order and no loop or thread is needed to deliver it. The key is recorded first, which
    // lets a test count how often the source was really asked.
    Ticket order(const ThumbnailKey& key, std::function<void(ThumbnailOutcome)> done) override {
        ordered.push_back(key);
        done(outcome);
        return std::make_shared<int>(0);
    }
    // Nothing to undo: by the time a caller holds a ticket, `done` has already run.
    void cancel(const Ticket&) override {}

    Known known;
    // Read at the moment of each order, so a test changes the next answer by assigning here. The
    // space after \xD8 also ends that hex escape; a hex digit in its place would be taken into it.
    ThumbnailOutcome outcome{ThumbnailOutcome::Kind::made, "\xFF\xD8 small jpeg \xFF\xD9", {}};
    std::vector<ThumbnailKey> ordered;
};

// The server's side as the handler sees it, with each part open for a test to set or read. What
// the handler reports lands in `errors` and `infos`, which start empty for each test and are never
// cleared within one, so counts cover all requests made so far. `thumbnails()` lends a bare
// pointer while `thumbs` keeps ownership, so the source lives as long as the context.
class Context final : public RequestContext {
public:
    void logRequest(std::string) override {}
    SharingSnapshot sharing() override { return snapshot; }
    void reportError(std::string message) override { errors.push_back(std::move(message)); }
    void reportInfo(std::string message) override { infos.push_back(std::move(message)); }
    ThumbnailSource* thumbnails() override { return thumbs.get(); }
    std::shared_ptr<TextBoard> texts() override { return board; }

    SharingSnapshot snapshot;
    std::shared_ptr<TextBoard> board;  // none: the text routes are not there
    std::vector<std::string> errors;
    std::vector<std::string> infos;
    std::shared_ptr<FakeThumbnails> thumbs = std::make_shared<FakeThumbnails>();
};

class WritingRoutes : public ::testing::Test {
protected:
    // Starts each test with uploads on and anonymous access allowed, since `send` adds no
    // credentials of its own. The Photos folder has to be made before the file in it, because an
    // ofstream does not create folders. Both streams are temporaries, so their content is written
    // out and the files closed before the test body runs.
    WritingRoutes() {
        context_.snapshot = {share_.path(), {true, "user", "pw"}, true};
        fs::create_directories(fs::path(share_.path("Photos")));
        std::ofstream(fs::path(share_.path("Photos/a.jpg")), std::ios::binary) << "not decoded here";
        std::ofstream(fs::path(share_.path("notes.txt")), std::ios::binary) << "first";
    }

    using Fields = std::vector<std::pair<std::string, std::string>>;

    // The body travels beside the request, not in it, and no Content-Length is added: a test that
    // wants one passes it in `fields`. `peer` is the address an upload is counted under.
    Received send(const std::string& method, const std::string& target, Fields fields = {}, const std::string& body = {},
                  const std::string& peer = "192.0.2.7") {
        Request request;
        request.method = method;
        request.target = target;
        request.peer = peer;
        for (const auto& [name, value] : fields) {
            request.fields.emplace_back(name, value);
            // The request holds this header in a member of its own as well, and no parser runs
            // here to fill it. The name is compared exactly, so another spelling of its case would
            // leave the member unset.
            if (name == "If-None-Match") request.ifNoneMatch = value;
        }
        return receive(handleRequest(request, context_, uploads_, body));
    }

    // A new resumable upload of `length` bytes named `name`; its address.
    std::string create(std::uint64_t length, const std::string& name, const std::string& peer = "192.0.2.7") {
        const Received created = send("POST", "/api/upload",
                                      {{"Tus-Resumable", tus},
                                       {"Upload-Length", std::to_string(length)},
                                       {"Upload-Metadata", "filename " + b64(name)}},
                                      {}, peer);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failed creation returns an empty address instead, which the callers'
        // own checks can catch.
        EXPECT_EQ(created.status, 201u) << created.body;
        return created.status == 201 ? created.header("Location") : std::string();
    }

    // `offset` is what the client claims and is sent as given, so a test can claim a wrong one;
    // the length is taken from `bytes`.
    Received patch(const std::string& location, std::uint64_t offset, const std::string& bytes) {
        return send("PATCH", location,
                    {{"Tus-Resumable", tus},
                     {"Upload-Offset", std::to_string(offset)},
                     {"Content-Type", "application/offset+octet-stream"},
                     {"Content-Length", std::to_string(bytes.size())}},
                    bytes);
    }

    ScratchFolder share_;
    Context context_;
    UploadBook uploads_;
};

// Follows one upload of 11 bytes: "hello " brings it to 6, two bad chunks leave it there, and
// "world" adds the last 5.
TEST_F(WritingRoutes, AResumableUploadComesInChunksIsAskedWhereItIsAndLandsWhole) {
    const std::string location = create(11, "diary.txt");
    ASSERT_TRUE(location.starts_with("/api/upload/")) << location;

    const Received first = patch(location, 0, "hello ");
    EXPECT_EQ(first.status, 204u);
    EXPECT_EQ(first.header("Upload-Offset"), "6");
    EXPECT_EQ(first.header("Tus-Resumable"), tus);

    // Refused with the true offset in the reply, so a client can carry on from 6 without asking
    // first.
    const Received wrongOffset = patch(location, 2, "world");
    EXPECT_EQ(wrongOffset.status, 409u);
    EXPECT_EQ(wrongOffset.header("Upload-Offset"), "6");
    EXPECT_EQ(wrongOffset.body, "The upload is at byte 6, not 2");

    const Received where = send("HEAD", location, {{"Tus-Resumable", tus}});
    EXPECT_EQ(where.status, 200u);
    EXPECT_EQ(where.header("Upload-Offset"), "6");
    EXPECT_EQ(where.header("Upload-Length"), "11");

    // The offset is right this time, but 6 + 14 = 20 bytes would pass the declared 11. The chunk
    // is refused as a whole: the next one is again accepted at 6, so none of its bytes were
    // counted.
    const Received beyond = patch(location, 6, "world and more");
    EXPECT_EQ(beyond.status, 400u);
    EXPECT_EQ(beyond.body, "The data goes beyond the upload's length of 11 bytes");

    const Received last = patch(location, 6, "world");
    EXPECT_EQ(last.status, 204u);
    EXPECT_EQ(last.header("Upload-Offset"), "11");
    EXPECT_EQ(last.header("Upload-Saved-As"), "/files/diary.txt");
    EXPECT_EQ(contentOf(share_.path("diary.txt")), "hello world");
    // Fatal on purpose, since the next line reads element 0.
    ASSERT_EQ(context_.infos.size(), 1u);
    EXPECT_TRUE(context_.infos[0].starts_with("HTTP upload finished: diary.txt (11 bytes)")) << context_.infos[0];

    // A client that missed the last answer asks again: the book still knows the upload.
    const Received afterwards = send("HEAD", location, {{"Tus-Resumable", tus}});
    EXPECT_EQ(afterwards.status, 200u);
    EXPECT_EQ(afterwards.header("Upload-Offset"), "11");
    EXPECT_EQ(afterwards.header("Upload-Saved-As"), "/files/diary.txt");
    // The two refused chunks were the client's mistakes: they were answered, not reported as
    // errors.
    EXPECT_TRUE(context_.errors.empty());
}

TEST_F(WritingRoutes, ADeletedUploadIsGoneAndTheCapPerAddressCountsOnlyUnfinishedOnes) {
    const std::string cancelled = create(100, "big.bin");
    // Leaves the upload at 40 of 100 bytes, so what is deleted next is a partly received one.
    EXPECT_EQ(patch(cancelled, 0, std::string(40, 'x')).status, 204u);
    EXPECT_EQ(send("DELETE", cancelled, {{"Tus-Resumable", tus}}).status, 204u);
    EXPECT_EQ(send("HEAD", cancelled, {{"Tus-Resumable", tus}}).status, 404u);
    // 40 is where the upload stood, so the 404 comes from the upload being gone and not from a
    // wrong offset.
    EXPECT_EQ(patch(cancelled, 40, "more").status, 404u);
    EXPECT_FALSE(fs::exists(fs::path(share_.path("big.bin"))));

    std::vector<std::string> open;
    // Every one of these must succeed, which `create` checks itself: the upload deleted above no
    // longer takes a place.
    for (std::size_t i = 0; i < UploadBook::capPerAddress; ++i) open.push_back(create(5, "f" + std::to_string(i)));
    // Sent by hand because `create` would count anything but 201 as a failure.
    const Received refused = send("POST", "/api/upload",
                                  {{"Tus-Resumable", tus}, {"Upload-Length", "5"}, {"Upload-Metadata", "filename " + b64("g")}});
    EXPECT_EQ(refused.status, 429u);
    EXPECT_FALSE(create(5, "from another device", "192.0.2.8").empty());
    // One finished makes room for one more.
    EXPECT_EQ(patch(open.front(), 0, "12345").status, 204u);
    // The finished 5 of 5 bytes leave one unfinished upload fewer than the cap, so the same
    // address may open another.
    EXPECT_FALSE(create(5, "one more").empty());
}

TEST_F(WritingRoutes, PutNeverOverwritesAndNewFoldersAreMadeOnce) {
    const Received put = send("PUT", "/files/notes.txt", {{"Content-Length", "6"}}, "second");
    EXPECT_EQ(put.status, 201u);
    // The header is an address, so the space in the new name is escaped; the body below gives the
    // same name in plain text.
    EXPECT_EQ(put.header("Location"), "/files/notes%20(1).txt");
    EXPECT_EQ(put.body, "notes (1).txt\n");
    EXPECT_EQ(contentOf(share_.path("notes.txt")), "first");
    EXPECT_EQ(contentOf(share_.path("notes (1).txt")), "second");

    // The escaped slash is decoded into a separator, and Trips does not exist yet either, so one
    // request makes both levels.
    const Received made = send("POST", "/api/mkdir?path=Trips%2F2026");
    EXPECT_EQ(made.status, 201u);
    EXPECT_EQ(made.body, "Folder created: /Trips/2026\n");
    EXPECT_TRUE(fs::is_directory(fs::path(share_.path("Trips/2026"))));
    EXPECT_EQ(send("POST", "/api/mkdir?path=Trips%2F2026").status, 409u);
    // notes.txt exists as a file, so no folder can be made beneath it; the reply names the part of
    // the path that blocks.
    EXPECT_EQ(send("POST", "/api/mkdir?path=notes.txt%2Finside").body, "A file named \"notes.txt\" is in the way");
    EXPECT_EQ(send("POST", "/api/mkdir?path=").status, 400u);
    // Into a folder of the share, by PUT, and the body's bytes arrive in pieces as from a socket.
    const std::string big(200 * 1024, 'b');
    // Relies on the folder made by the mkdir request above. The body is 200 * 1024 = 204800 bytes.
    const Received into = send("PUT", "/files/Trips/2026/big.bin", {{"Content-Length", std::to_string(big.size())}}, big);
    EXPECT_EQ(into.status, 201u);
    EXPECT_EQ(contentOf(share_.path("Trips/2026/big.bin")), big);
}

TEST_F(WritingRoutes, RefusalsBeforeAnythingIsWritten) {
    const std::string share = share_.path();
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        Fields fields;
        unsigned status;
        // Left empty when only the status matters; the loop then skips the comparison of bodies.
        std::string body;
    };
    // Some rows also show which check comes first: the one without a tus version lacks a file name
    // too, yet it gets 412 for the version and not 400 for the name.
    const std::vector<Case> cases = {
        {"outside the share", "PUT", "/files/..%2Fescaped.txt", {}, 403, "Access denied"},
        {"into a folder that is not there", "PUT", "/files/Nowhere/x.txt", {}, 404, ""},
        {"a name that cannot be", "PUT", "/files/bad%01name.txt", {}, 400, "The file name cannot contain control characters"},
        {"another site", "PUT", "/files/x.txt", {{"Origin", "http://elsewhere.example"}}, 403,
         "Requests from other sites cannot change the shared folder"},
        {"another site by fetch metadata", "POST", "/api/mkdir?path=New", {{"Sec-Fetch-Site", "cross-site"}}, 403,
         "Requests from other sites cannot change the shared folder"},
        {"no tus version", "POST", "/api/upload", {{"Upload-Length", "3"}}, 412,
         "This server speaks tus 1.0.0: send Tus-Resumable: 1.0.0"},
        {"no length", "POST", "/api/upload", {{"Tus-Resumable", tus}, {"Upload-Metadata", "filename " + b64("a")}}, 400,
         "Upload-Length must be the file's size in bytes"},
        {"no name", "POST", "/api/upload", {{"Tus-Resumable", tus}, {"Upload-Length", "3"}}, 400,
         "The file name is missing: send it as filename in Upload-Metadata"},
        {"an unknown upload", "PATCH", "/api/upload/" + std::string(32, 'a'), {{"Tus-Resumable", tus}}, 404,
         "Upload not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Received got = send(c.method, c.target, c.fields, "abc");
        EXPECT_EQ(got.status, c.status) << got.body;
        if (!c.body.empty()) {
            EXPECT_EQ(got.body, c.body);
        }
    }
    // The statuses alone would not show that a refused request had written nothing, so the disk is
    // looked at too.
    EXPECT_FALSE(fs::exists(fs::path(share_.path("x.txt"))));
    EXPECT_FALSE(fs::exists(fs::path(share_.path("New"))));

    // The switch is read from the snapshot for each request, so turning it off here acts on the
    // next one.
    context_.snapshot.uploadsAllowed = false;
    for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"PUT", "/files/off.txt"}, {"POST", "/api/mkdir?path=Off"}, {"POST", "/api/upload"}}) {
        const Received got = send(method, target, {{"Tus-Resumable", tus}, {"Upload-Length", "3"}}, "abc");
        EXPECT_EQ(got.status, 403u) << target;
        EXPECT_EQ(got.body, "Uploads are turned off") << target;
    }
    context_.snapshot.uploadsAllowed = true;
    // Uploads are on again by now, so the 401 can only come from the missing login.
    context_.snapshot.access.allowAnonymous = false;
    EXPECT_EQ(send("PUT", "/files/nologin.txt", {}, "abc").status, 401u);
    EXPECT_FALSE(fs::exists(fs::path(share_.path("nologin.txt"))));
    // Covers the whole test: none of the refused requests was reported as a finished upload.
    EXPECT_TRUE(context_.infos.empty());
}

// A method that none of its path's routes takes meets the checks those routes begin with (the
// uploads switch, the cross-site check for a method that writes), then 405.
TEST_F(WritingRoutes, AMethodARouteDoesNotTakeMeetsItsChecksThen405) {
    const std::string otherSite = "http://elsewhere.example";
    // `uploads` and `texts` set up the server for one row: the uploads switch, and whether there
    // is a text board at all.
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        bool uploads;
        bool texts;
        Fields fields;
        unsigned status;
        std::string body;
    };
    // Rows come in near pairs that differ in one thing. From another site, PATCH gets 403 but GET
    // gets 405, because GET does not count as writing. With uploads off, POST to /api/text gets
    // 403 but PUT gets 405, so there the switch is met only by the method the route takes.
    const std::vector<Case> cases = {
        {"new folder by GET", "GET", "/api/mkdir?path=A", true, false, {}, 405, "Method not allowed"},
        {"new folder by GET, uploads off", "GET", "/api/mkdir?path=A", false, false, {}, 403, "Uploads are turned off"},
        {"new folder by PATCH from another site", "PATCH", "/api/mkdir?path=A", true, false, {{"Origin", otherSite}}, 403,
         "Requests from other sites cannot change the shared folder"},
        {"new folder by GET from another site", "GET", "/api/mkdir?path=A", true, false, {{"Origin", otherSite}}, 405,
         "Method not allowed"},
        {"a text by PUT", "PUT", "/api/text", true, true, {}, 405, "Method not allowed"},
        {"a text by PUT, uploads off", "PUT", "/api/text", false, true, {}, 405, "Method not allowed"},
        {"a text by POST, uploads off", "POST", "/api/text", false, true, {}, 403, "Uploads are turned off"},
        {"the event stream by POST", "POST", "/api/text/events", false, true, {}, 405, "Method not allowed"},
        {"a text without texts", "PUT", "/api/text", true, false, {}, 404, "Not found"},
        {"the event stream without texts", "GET", "/api/text/events", true, false, {}, 404, "Not found"},
        {"uploads by GET", "GET", "/api/upload", true, false, {{"Tus-Resumable", tus}}, 405, "Method not allowed"},
        {"uploads by OPTIONS, uploads off", "OPTIONS", "/api/upload", false, false, {}, 403, "Uploads are turned off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both settings are assigned for every row, so none inherits them from the row before.
        context_.snapshot.uploadsAllowed = c.uploads;
        context_.board = c.texts ? std::make_shared<TextBoard>() : nullptr;
        const Received got = send(c.method, c.target, c.fields);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body);
    }
    EXPECT_FALSE(fs::exists(fs::path(share_.path("A"))));
    // The resumable-upload routes say which methods they take, in their own protocol.
    context_.snapshot.uploadsAllowed = true;
    const Received tusRefusal = send("GET", "/api/upload", {{"Tus-Resumable", tus}});
    // A GET is refused here, so the header tells the client what the address does accept.
    EXPECT_EQ(tusRefusal.header("Allow"), "POST, OPTIONS");
    EXPECT_EQ(tusRefusal.header("Tus-Resumable"), tus);
}

// The number of recorded orders shows whether a reply came from the source or was settled before
// it.
TEST_F(WritingRoutes, ThumbnailsAreMadeByTheSourceAndTheirTagSparesTheWork) {
    const Received made = send("GET", "/api/thumb?path=Photos%2Fa.jpg&size=128");
    EXPECT_EQ(made.status, 200u);
    EXPECT_EQ(made.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(made.body, context_.thumbs->outcome.jpeg);
    ASSERT_EQ(context_.thumbs->ordered.size(), 1u);
    // The `size` of the query arrives as the edge in the key.
    EXPECT_EQ(context_.thumbs->ordered[0].edge, 128);
    const std::string tag = made.header("ETag");

    // Same picture and same size as before, so the tag still describes what would be sent.
    const Received again = send("GET", "/api/thumb?path=Photos%2Fa.jpg&size=128", {{"If-None-Match", tag}});
    EXPECT_EQ(again.status, 304u);
    EXPECT_EQ(context_.thumbs->ordered.size(), 1u) << "a tag that matches asks nothing of the maker";

    // The requests from here on carry no tag, so they reach the source and get whatever outcome is
    // set.
    context_.thumbs->outcome = {ThumbnailOutcome::Kind::unreadable, {}, "not a picture"};
    EXPECT_EQ(send("GET", "/api/thumb?path=Photos%2Fa.jpg").body, "No thumbnail: not a picture");
    context_.thumbs->outcome = {ThumbnailOutcome::Kind::busy, {}, {}};
    const Received busy = send("GET", "/api/thumb?path=Photos%2Fa.jpg");
    EXPECT_EQ(busy.status, 503u);
    // Busy is a passing state, so the reply says when to try again.
    EXPECT_EQ(busy.header("Retry-After"), "1");
    // The outcome is still set to busy, which would give 503 if the source were asked. The
    // statuses from here on therefore come from checks made before any order: the kind of file,
    // whether it exists, whether it lies in the share, and the size.
    EXPECT_EQ(send("GET", "/api/thumb?path=notes.txt").status, 415u);
    EXPECT_EQ(send("GET", "/api/thumb?path=Photos%2Fmissing.jpg").status, 404u);
    EXPECT_EQ(send("GET", "/api/thumb?path=..%2Fa.jpg").status, 403u);
    EXPECT_EQ(send("GET", "/api/thumb?path=Photos%2Fa.jpg&size=0").status, 400u);
}

}  // namespace
