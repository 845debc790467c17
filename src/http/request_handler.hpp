#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/failure_report.hpp"
#include "base/file_access.hpp"
#include "base/socket_file_sender.hpp"
#include "http/auth.hpp"
#include "share/body_source.hpp"
#include "http/host_names.hpp"
#include "share/text_board.hpp"
#include "http/thumbnail_source.hpp"

namespace tessaline::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The part of a request the handler looks at.
struct Request {
    std::string_view method;
    std::string_view target;                       // as sent: path and query, still encoded
    std::vector<std::string_view> authorization;  // every Authorization header value
    // Conditional and partial requests: each header's value when it was sent exactly once.
    std::optional<std::string_view> range;
    std::optional<std::string_view> ifRange;
    std::optional<std::string_view> ifNoneMatch;
    std::string_view peer;  // the client's address
    bool http11 = true;     // HTTP/1.1 rather than HTTP/1.0
    // Every header as sent, for the routes that read more than the above.
    std::vector<std::pair<std::string_view, std::string_view>> fields;

    // A header's value when it was sent exactly once (names compare without case).
    std::optional<std::string_view> header(std::string_view name) const;
    // Every value of a header, in the order sent.
    std::vector<std::string_view> values(std::string_view name) const;
};

// A response whose body is a short text held in memory.
struct TextReply {
    unsigned status = 200;
    HeaderList headers;  // in sending order; Content-Type included when set
    std::string body;
};

// A response whose body is streamed from an open file: the whole file, or one part of it.
struct FileReply {
    unsigned status = 200;
    HeaderList headers;
    ReadOnlyFile file;
    std::optional<FilePart> part;
};

// A response whose body is made while it is sent: `head` is its first piece, `source` makes the
// rest (none when `head` is the whole body).
struct StreamReply {
    unsigned status = 200;
    HeaderList headers;
    std::string head;
    std::unique_ptr<BodySource> source;
};

using Reply = std::variant<TextReply, FileReply, StreamReply>;

// What the handler needs from the sharing state, read afresh for every request.
struct SharingSnapshot {
    std::string sharedDirectory;
    AccessSettings access;
    bool uploadsAllowed = false;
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
    virtual std::shared_ptr<TextBoard> texts() { return nullptr; }
    // A text a page sent to the PC: valid UTF-8 without NUL, at most TextBoard::textLimit bytes.
    virtual void receiveText(std::string_view address, std::string text) {
        (void)address;
        (void)text;
    }
};

// Takes the body of a request that writes, piece by piece, once the request has been accepted.
class BodyWriter {
public:
    virtual ~BodyWriter() = default;
    // The body's next bytes. False when the request has failed: read no more, and finish.
    virtual bool write(std::span<const char> bytes) = 0;
    // The answer once the body has ended: `complete` when every byte of it arrived, false when
    // the connection broke or stalled first (the answer then may never reach the client).
    virtual Reply finish(bool complete) = 0;
};

class UploadBook;
class ListingCache;

// A thumbnail request waiting for its thumbnail to be made, away from the network thread.
struct ThumbnailWait {
    ThumbnailKey key;
    std::string folder;  // the folder of the picture as the client named it, for the log
    HeaderList headers;  // of the answer that carries the thumbnail
};

// An event stream of the PC's texts, open until the client or the server ends it. It holds its
// place among the streams the board admits until it is destroyed.
class TextEventStream {
public:
    TextEventStream(std::shared_ptr<TextBoard> board, TextBoard::StreamId id) : board_(std::move(board)), id_(id) {}
    TextEventStream(TextEventStream&& other) noexcept = default;
    TextEventStream& operator=(TextEventStream&& other) noexcept {
        if (this != &other) {
            release();
            board_ = std::move(other.board_);
            id_ = other.id_;
        }
        return *this;
    }
    ~TextEventStream() { release(); }
    const std::shared_ptr<TextBoard>& board() const { return board_; }
    TextBoard::StreamId id() const { return id_; }
    static constexpr std::string_view contentType = "text/event-stream; charset=utf-8";
    // The body the stream starts with: how soon to come back, and the latest text when there is one.
    static std::string opening(const TextBoard& board);

private:
    void release() {
        if (board_) board_->releaseStream(id_);
        board_.reset();
    }
    std::shared_ptr<TextBoard> board_;
    TextBoard::StreamId id_ = 0;
};

// How a request goes on once its header has been read: answered at once, by taking its body, once
// its thumbnail is made, or as an event stream.
using RequestStart = std::variant<Reply, std::unique_ptr<BodyWriter>, ThumbnailWait, TextEventStream>;

// `listings`, when given, keeps the answers of small folders' listings from one request to the next.
RequestStart startRequest(const Request& request, RequestContext& context, UploadBook& uploads,
                          ListingCache* listings = nullptr);

// The whole answer to a request, in process and without a connection: `body` goes to the route
// that takes one (in pieces, as from a socket), uploads are remembered in `uploads` from one
// request to the next, and a thumbnail is waited for here.
Reply handleRequest(const Request& request, RequestContext& context, UploadBook& uploads, std::string_view body);

// The same for a request without a body, with an upload book of its own.
Reply handleRequest(const Request& request, RequestContext& context);

}  // namespace tessaline::http
