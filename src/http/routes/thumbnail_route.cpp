#include "http/routes/thumbnail_route.hpp"

#include <charconv>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/ascii_case.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "http/file_validators.hpp"
#include "http/mime_types.hpp"
#include "http/routes/thumbnail_failures.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {
namespace {

// Bumped when thumbnails are made differently, so that browsers and the cache take new ones.
constexpr std::string_view thumbnailVersion = "1";

constexpr std::string_view pictureTypes[] = {"jpg", "jpeg", "jpe", "jfif", "png",  "gif",  "webp",
                                             "bmp", "dib",  "tif", "tiff", "heic", "heif", "avif"};

// The edge asked for: 256 when not given, at most 256; nothing when it is not a positive number.
std::optional<int> requestedEdge(const std::string& text) {
    if (text.empty()) return largestThumbnailEdge;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1) return std::nullopt;
    return static_cast<int>(std::min<long long>(value, largestThumbnailEdge));
}

// The folder part of a path as the client wrote it: "/Trip" for "Trip/a.jpg".
std::string folderOf(const std::string& requested) {
    std::string path = normalizePath("/" + requested, PathStyle::posix);
    const auto slash = path.find_last_of('/');
    path.resize(slash == std::string::npos || slash == 0 ? 1 : slash);
    return path;
}

// The file's own tag with the thumbnail's edge and version in it: a different representation.
std::string thumbnailTag(std::uint64_t size, SystemTime modified, int edge) {
    std::string tag = fileEntityTag(size, modified);
    tag.insert(tag.size() - 1, "-t" + std::to_string(edge) + "v" + std::string(thumbnailVersion));
    return tag;
}

TextReply unreadable(const std::string& reason) { return plainReply(422, "No thumbnail: " + reason); }

TextReply tryLater(std::string body) {
    TextReply reply = plainReply(503, std::move(body));
    reply.headers.emplace_back("Retry-After", "1");
    return reply;
}

// The answer once the thumbnail was made or could not be.
TextReply thumbnailReply(HeaderList headers, ThumbnailOutcome outcome) {
    switch (outcome.kind) {
        case ThumbnailOutcome::Kind::made:
            return TextReply{200, std::move(headers), std::move(outcome.jpeg)};
        case ThumbnailOutcome::Kind::unreadable:
            return unreadable(outcome.reason);
        case ThumbnailOutcome::Kind::changed:
            return tryLater("The file changed while its thumbnail was made; ask again");
        case ThumbnailOutcome::Kind::busy:
            break;
    }
    return tryLater("Too busy to make this thumbnail now; ask again");
}

// What the source hands over from its own thread: the outcome, and the connection's wake-up.
class Arrival {
public:
    void deliver(ThumbnailOutcome outcome) {
        const std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
        arrived_ = true;
        if (wake_) std::exchange(wake_, nullptr)();
    }
    void whenArrived(std::function<void()> wake) {
        const std::lock_guard lock(mutex_);
        if (arrived_)
            wake();
        else
            wake_ = std::move(wake);
    }
    // The outcome once, when it has come.
    std::optional<ThumbnailOutcome> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(outcome_, std::nullopt);
    }
    // True when the outcome has come; no wake-up is called after this.
    bool forget() {
        const std::lock_guard lock(mutex_);
        wake_ = nullptr;
        return arrived_;
    }

private:
    std::mutex mutex_;
    std::optional<ThumbnailOutcome> outcome_;
    bool arrived_ = false;
    std::function<void()> wake_;
};

// A thumbnail being made away from the network thread: the reply waits for it and is whole when
// it comes. Dropped before that (the client hung up: its tile left the screen), the work is
// dropped too, unless someone else waits for it.
class ThumbnailInMaking final : public Continuation {
public:
    ThumbnailInMaking(ThumbnailSource& source, ThumbnailKey key, std::string folder, HeaderList headers,
                      ThumbnailFailureTally* failures)
        : Continuation(200, std::move(headers)),
          source_(source),
          key_(std::move(key)),
          folder_(std::move(folder)),
          failures_(failures) {}

    ~ThumbnailInMaking() override {
        if (ticket_ && !arrival_->forget()) source_.cancel(ticket_);
    }

    Piece resume(std::size_t) override {
        if (!ticket_)
            ticket_ = source_.order(key_, [arrival = arrival_](ThumbnailOutcome outcome) { arrival->deliver(std::move(outcome)); });
        auto outcome = arrival_->take();
        if (!outcome) return {Step::wait, {}};
        const bool failed = outcome->kind == ThumbnailOutcome::Kind::unreadable;
        TextReply reply = thumbnailReply(std::move(headers_), std::move(*outcome));
        status_ = reply.status;
        headers_ = std::move(reply.headers);
        body_ = std::move(reply.body);
        if (failed && failures_) failures_->count(folder_);
        return {Step::end, body_};
    }

    void whenReady(std::function<void()> wake) override { arrival_->whenArrived(std::move(wake)); }

    Manner manner() const override { return {.paced = true, .endsWithServer = true, .eventStream = false, .quietLine = {}}; }

private:
    ThumbnailSource& source_;
    const ThumbnailKey key_;
    const std::string folder_;  // of the picture as the client named it, for the log
    ThumbnailFailureTally* const failures_;
    const std::shared_ptr<Arrival> arrival_ = std::make_shared<Arrival>();
    ThumbnailSource::Ticket ticket_;
    std::string body_;  // once made
};

}  // namespace

std::string ThumbnailKey::identity() const {
    return std::string(thumbnailVersion) + "|" + std::to_string(edge) + "|" + std::to_string(size) + "|" +
           std::to_string(modified) + "|" + source;
}

std::int64_t ThumbnailKey::timeOf(SystemTime time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

bool ThumbnailKey::names(std::uint64_t fileSize, SystemTime fileModified) const {
    return fileSize == size && timeOf(fileModified) == modified;
}

std::span<const std::string_view> thumbnailTypes() { return pictureTypes; }

bool hasThumbnailType(std::string_view name) {
    const std::string extension = toLowerAscii(fileExtension(name));
    if (extension.size() < 2) return false;
    for (const auto known : pictureTypes)
        if (std::string_view(extension).substr(1) == known) return true;
    return false;
}

RequestStart serveThumbnail(const RouteCall& call) {
    const boost::urls::url_view& url = call.url;
    ThumbnailSource* source = call.context.thumbnails();
    // "/Trip/a.jpg" and "Trip/a.jpg" both name a file from the top of the share.
    std::string requested = queryParameter(url, "path");
    requested.erase(0, requested.find_first_not_of('/'));
    const auto filePath = share::confine(call.sharing.sharedDirectory, requested);
    if (!filePath) return plainReply(403, "Access denied");
    const auto edge = requestedEdge(queryParameter(url, "size"));
    if (!edge) return plainReply(400, "The size must be a positive number of pixels");
    std::error_code error;
    const FileStatus status = statFollowingLinks(*filePath, error);
    if (status.kind != FileKind::regular) return plainReply(404, "File not found");
    if (!hasThumbnailType(baseName(*filePath))) return plainReply(415, "No thumbnail for this kind of file");
    if (source == nullptr) return plainReply(501, "Thumbnails are not available in this build");

    const std::string tag = thumbnailTag(status.size, status.modified, *edge);
    // A versioned address (the page adds the file's size and time) never changes its answer.
    const std::string caching =
        queryParameter(url, "v").empty() ? "private, no-cache" : "private, max-age=31536000, immutable";
    HeaderList headers{{"Content-Type", "image/jpeg"},
                       {"X-Content-Type-Options", "nosniff"},
                       {"Cache-Control", caching},
                       {"ETag", tag},
                       {"Last-Modified", httpDate(status.modified)}};
    if (call.request.ifNoneMatch && entityTagListMatches(*call.request.ifNoneMatch, tag))
        return TextReply{304, {{"ETag", tag}, {"Cache-Control", caching}}, {}};

    ThumbnailKey key{*filePath, status.size, ThumbnailKey::timeOf(status.modified), *edge};
    const ThumbnailSource::Known known = source->lookup(key);
    if (known.failure) return unreadable(*known.failure);
    if (known.cachedFile) {
        // Removed meanwhile to make room: made again below.
        ReadOnlyFile kept = ReadOnlyFile::open(*known.cachedFile, error);
        if (!error) return FileReply{200, std::move(headers), std::move(kept), std::nullopt};
    }
    return ContinuedReply(std::make_unique<ThumbnailInMaking>(*source, std::move(key), folderOf(requested), std::move(headers),
                                                              call.state.thumbnailFailures));
}

}  // namespace tessaline::http
