#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::thumbs {

// The folder thumbnails are kept in: ~/.cache/tessaline/thumbnails (or under $XDG_CACHE_HOME),
// %LOCALAPPDATA%\Tessaline\thumbnails on Windows. Never inside a shared folder.
std::optional<std::string> defaultThumbnailFolder();

inline constexpr std::uint64_t defaultThumbnailCacheLimit = std::uint64_t{256} << 20;

// Thumbnails on disk, one file per key identity, bounded in total size: when a new one would
// pass the bound, the oldest are removed first. Safe to use from several threads.
class ThumbnailCache {
public:
    // `reportError` hears, once, that the folder cannot be written; thumbnails are then made
    // without being kept.
    ThumbnailCache(std::string folder, std::uint64_t limitBytes, std::function<void(std::string)> reportError);

    // The kept thumbnail's file, or nothing.
    std::optional<std::string> find(std::string_view identity) const;

    // Keeps a thumbnail. It appears whole or not at all: written beside, then renamed. A full
    // disk removes the oldest thumbnails and tries once more; any failure only means it is not
    // kept.
    void store(std::string_view identity, std::string_view jpeg);

    const std::string& folder() const { return folder_; }

private:
    std::string fileFor(std::string_view identity) const;
    bool writeFile(const std::string& target, std::string_view jpeg, std::error_code& error);
    void scanOnce();
    void trimTo(std::uint64_t bytes);

    std::string folder_;
    std::uint64_t limit_;
    std::function<void(std::string)> reportError_;
    std::mutex mutex_;
    bool scanned_ = false;
    bool unwritable_ = false;
    std::uint64_t used_ = 0;  // bytes, as counted at the scan plus what was stored since
};

}  // namespace tessaline::thumbs
