#include "http/routes/thumbnail_route.hpp"

#include <charconv>

#include "base/ascii_case.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "http/file_validators.hpp"
#include "http/mime_types.hpp"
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

std::variant<Reply, ThumbnailWait> startThumbnail(const Request& request, const boost::urls::url_view& url,
                                                  const SharingSnapshot& sharing, ThumbnailSource* source) {
    // "/Trip/a.jpg" and "Trip/a.jpg" both name a file from the top of the share.
    std::string requested = queryParameter(url, "path");
    requested.erase(0, requested.find_first_not_of('/'));
    const auto filePath = confine(sharing.sharedDirectory, requested);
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
    if (request.ifNoneMatch && entityTagListMatches(*request.ifNoneMatch, tag))
        return TextReply{304, {{"ETag", tag}, {"Cache-Control", caching}}, {}};

    ThumbnailWait wait{ThumbnailKey{*filePath, status.size, ThumbnailKey::timeOf(status.modified), *edge},
                       folderOf(requested), std::move(headers)};
    const ThumbnailSource::Known known = source->lookup(wait.key);
    if (known.failure) return unreadable(*known.failure);
    if (known.cachedFile) {
        // Removed meanwhile to make room: made again below.
        ReadOnlyFile kept = ReadOnlyFile::open(*known.cachedFile, error);
        if (!error) return FileReply{200, std::move(wait.headers), std::move(kept), std::nullopt};
    }
    return wait;
}

Reply thumbnailReply(ThumbnailWait& wait, ThumbnailOutcome outcome) {
    switch (outcome.kind) {
        case ThumbnailOutcome::Kind::made:
            return TextReply{200, std::move(wait.headers), std::move(outcome.jpeg)};
        case ThumbnailOutcome::Kind::unreadable:
            return unreadable(outcome.reason);
        case ThumbnailOutcome::Kind::changed:
            return tryLater("The file changed while its thumbnail was made; ask again");
        case ThumbnailOutcome::Kind::busy:
            break;
    }
    return tryLater("Too busy to make this thumbnail now; ask again");
}

}  // namespace tessaline::http
