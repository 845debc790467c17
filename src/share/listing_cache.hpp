#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/folder_change_watch.hpp"

namespace tessaline::share {

// The answers to listings of small folders, kept while the OS tells of no change in the folder:
// a phone asks for the same folder on every tap, and reading every entry's status again is most
// of what a listing costs. A kept answer is also dropped after `maxAge`, for the changes the OS
// does not tell of (a file written through a link from another folder or a shared memory map, a
// link's target, a subfolder's own time). Safe to use from several threads.
class ListingCache {
public:
    struct Limits {
        std::size_t folders = 64;
        std::size_t answerBytes = 256 * 1024;
        std::chrono::steady_clock::duration maxAge = std::chrono::milliseconds(500);
    };
    explicit ListingCache(Limits limits);
    ListingCache() : ListingCache(Limits{}) {}

    struct Listing {
        std::string body;
        std::optional<std::string> entryCount;  // the X-Entry-Count header, when the listing has one
    };
    // The kept answer for this folder and order, when nothing may have changed since it was read.
    std::optional<Listing> find(const std::string& folder, bool byName);

    // A listing being read that may be kept: begun before the folder is read, so a change made
    // while it is read is noticed. Given back to the cache when it ends, kept or not.
    class Reading {
    public:
        Reading(Reading&& other) noexcept;
        Reading& operator=(Reading&&) = delete;
        ~Reading();

    private:
        friend class ListingCache;
        Reading(ListingCache& cache, std::string folder, FolderChangeWatch::WatchId id, std::uint64_t changes);
        ListingCache* cache_;
        std::string folder_;
        FolderChangeWatch::WatchId id_;
        std::uint64_t changes_;
        std::chrono::steady_clock::time_point begun_;
    };
    // Nothing when the folder cannot be watched: its listings are then never kept.
    std::optional<Reading> beginReading(const std::string& folder);
    // Keeps the answer read, unless it is too big or the folder changed while it was read.
    void keep(Reading& reading, bool byName, Listing listing);

private:
    struct Kept {
        Listing listing;
        FolderChangeWatch::WatchId id;
        std::uint64_t changes;
        std::chrono::steady_clock::time_point read;
        std::list<std::string>::iterator recency;
    };
    static std::string keyOf(const std::string& folder, bool byName);
    void dropLocked(std::unordered_map<std::string, Kept>::iterator kept);

    const Limits limits_;
    std::mutex mutex_;
    FolderChangeWatch watch_;
    std::unordered_map<std::string, Kept> kept_;
    std::list<std::string> recency_;  // keys, the most recently used first
};

}  // namespace tessaline::share
