#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure_report.hpp"
#include "http/auth.hpp"
#include "http/host_names.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"
#include "http/thumbnail_source.hpp"
#include "share/search_workers.hpp"
#include "share/text_board.hpp"

namespace tessaline::share {
class ListingCache;
class TrashBook;
class UploadBook;
}  // namespace tessaline::share

namespace tessaline::http {

class DownloadKeys;

// What the handler needs from the sharing state, read afresh for every request.
struct SharingSnapshot {
    std::string sharedDirectory;
    AccessSettings access;
    bool uploadsAllowed = false;
    bool changesAllowed = false;  // renaming, moving and deleting from the page
    // The names a request's Host header may give this PC; every other one is refused. A context
    // without any (a test of the routes alone) leaves Host unchecked.
    std::shared_ptr<const HostNames> hosts = nullptr;
};

// What the server needs of the program around it. Failures go to the FailureReport; a context
// that does not show them (a test's) may leave it as is.
class RequestContext : public FailureReport {
public:
    // Records "HTTP Request: <method> <path>" in the activity log.
    virtual void logRequest(std::string message) = 0;
    virtual SharingSnapshot sharing() = 0;
    void reportError(std::string message) override { (void)message; }
    void reportRepeatedError(std::string cause, std::string message) override {
        (void)cause;
        (void)message;
    }
    // News for the activity log at level info (a finished upload).
    virtual void reportInfo(std::string message) { (void)message; }
    // Every request's client address and User-Agent header (when it sent one).
    virtual void noteClient(std::string_view address, std::optional<std::string_view> userAgent) {
        (void)address;
        (void)userAgent;
    }
    // Where thumbnails are made; none in a build without a picture decoder.
    virtual ThumbnailSource* thumbnails() { return nullptr; }
    // The texts passed between the PC and the pages; none leaves the text routes not found.
    virtual std::shared_ptr<share::TextBoard> texts() { return nullptr; }
    // A text a page sent to the PC: valid UTF-8 without NUL, at most TextBoard::textLimit bytes.
    virtual void receiveText(std::string_view address, std::string text) {
        (void)address;
        (void)text;
    }
};

class ThumbnailFailureTally;

// What the routes keep from one request to the next.
struct RouteState {
    share::UploadBook& uploads;
    // Answers of small folders' listings; none reads every listing afresh.
    share::ListingCache* listings = nullptr;
    // Where thumbnails that could not be made are counted for the log; none leaves them untold.
    ThumbnailFailureTally* thumbnailFailures = nullptr;
    share::SearchWorkers& searches = share::SearchWorkers::shared();
    // What download keys are made and checked with; none makes none and takes none.
    const DownloadKeys* keys = nullptr;
    // What the page deleted to the trash, for Undo; none leaves deleting refused.
    share::TrashBook* trash = nullptr;
};

// What a request's download key does for it: it has none (or needs none: the login is given, or
// not asked for), it opens what the request asks for, it does not, or only the request's body
// will tell (a form that names a ZIP).
enum class KeyAttempt { none, opens, refused, untold };

// Told before the request is started, so that a key is paced like a password at the login gate.
KeyAttempt downloadKeyAttempt(const Request& request, RequestContext& context, RouteState& state);

// How a request goes on: the route table's line for it (routes/route_table.cpp), after the checks
// its flags ask for.
RequestStart startRequest(const Request& request, RequestContext& context, RouteState& state);

// The whole answer to a request, in process and without a connection: `body` goes to the route
// that takes one (in pieces, as from a socket), and uploads are remembered in `uploads` from one
// request to the next. A continued reply is returned as it is, for the caller to read.
Reply handleRequest(const Request& request, RequestContext& context, share::UploadBook& uploads, std::string_view body);

// The same for a request without a body, with an upload book of its own.
Reply handleRequest(const Request& request, RequestContext& context);

}  // namespace tessaline::http
