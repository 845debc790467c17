#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/time_format.hpp"

namespace tessaline::http {

// Which thumbnail: of which file, as it was when asked for, at which size.
struct ThumbnailKey {
    std::string source;  // the file's local path
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    int edge = 256;             // the long side at most, in pixels

    // Names this key and no other: what caches and the work in progress are keyed by.
    std::string identity() const;
    // Whether a file of this status is still the one the key names.
    bool names(std::uint64_t fileSize, SystemTime fileModified) const;
    static std::int64_t timeOf(SystemTime time);
};

struct ThumbnailOutcome {
    enum class Kind {
        made,        // `jpeg` holds it
        unreadable,  // not a picture that can be read (or too large); `reason` says why
        busy,        // dropped: too much waiting, or the maker is stopping
        changed,     // the file changed while it was read; asking again makes the new one
    };
    Kind kind = Kind::busy;
    std::string jpeg;
    std::string reason;
};

// Makes thumbnails away from the network threads, and keeps them.
class ThumbnailSource {
public:
    virtual ~ThumbnailSource() = default;

    struct Known {
        std::optional<std::string> cachedFile;  // the kept thumbnail's file
        std::optional<std::string> failure;     // why this one could not be made last time
    };
    // What is already known of a thumbnail, at once and without decoding anything.
    virtual Known lookup(const ThumbnailKey& key) = 0;

    using Ticket = std::shared_ptr<void>;
    // Queues the thumbnail's making. `done` runs once, on one of the source's own threads,
    // unless the ticket is cancelled first. Asking for one already being made joins that work.
    virtual Ticket order(const ThumbnailKey& key, std::function<void(ThumbnailOutcome)> done) = 0;
    // The asker no longer wants it; work nobody else waits for is dropped if not yet begun.
    virtual void cancel(const Ticket& ticket) = 0;
};

}  // namespace tessaline::http
