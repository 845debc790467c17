/*
 * Keeps finished listings by folder and order, and returns one only while it is young and its
 * watch shows no change. On a miss, beginReading() comes before the folder is read and keep()
 * after it. The watch taken by the first then passes to the kept answer, or is given up when the
 * Reading ends. One mutex guards the map, the recency list and the watch.
 */
#include "share/listing_cache.hpp"

#include <utility>

namespace tessaline::share {

ListingCache::ListingCache(Limits limits) : limits_(limits) {}

std::string ListingCache::keyOf(const std::string& folder, bool byName) {
    // A folder's path never holds a NUL, so the order's mark cannot make two keys alike.
    std::string key = folder;
    key += '\0';
    key += byName ? 'n' : 'f';
    return key;
}

// The caller holds mutex_. The map entry goes last, because it holds the watch id and the list
// position the other two steps need.
void ListingCache::dropLocked(std::unordered_map<std::string, Kept>::iterator kept) {
    watch_.unwatch(kept->second.id);
    recency_.erase(kept->second.recency);
    kept_.erase(kept);
}

std::optional<ListingCache::Listing> ListingCache::find(const std::string& folder, bool byName) {
    const std::lock_guard lock(mutex_);
    const auto kept = kept_.find(keyOf(folder, byName));
    if (kept == kept_.end()) return std::nullopt;
    // Age counts from before the folder was read: with a maxAge of 500 ms, a reading that took 200
    // ms serves for 300 ms more.
    const bool fresh = std::chrono::steady_clock::now() - kept->second.read < limits_.maxAge &&
                       watch_.changes(kept->second.id) == kept->second.changes &&
                       watch_.stillNames(kept->second.id, folder);
    if (!fresh) {
        dropLocked(kept);
        return std::nullopt;
    }
    // Splicing moves the node itself, so the iterator stored in the kept entry stays valid.
    recency_.splice(recency_.begin(), recency_, kept->second.recency);
    return kept->second.listing;
}

ListingCache::Reading::Reading(ListingCache& cache, std::string folder, FolderChangeWatch::WatchId id,
                               std::uint64_t changes)
    : cache_(&cache),
      folder_(std::move(folder)),
      id_(id),
      changes_(changes),
      begun_(std::chrono::steady_clock::now()) {}

// The source is left without a cache, so only one of the two gives up the watch.
ListingCache::Reading::Reading(Reading&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      folder_(std::move(other.folder_)),
      id_(other.id_),
      changes_(other.changes_),
      begun_(other.begun_) {}

ListingCache::Reading::~Reading() {
    if (!cache_) return;
    const std::lock_guard lock(cache_->mutex_);
    cache_->watch_.unwatch(id_);
}

std::optional<ListingCache::Reading> ListingCache::beginReading(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    const auto id = watch_.watch(folder);
    if (!id) return std::nullopt;
    // The temporary is moved into the optional and destroyed while the lock is still held; its
    // null cache_ keeps the destructor from locking the mutex again.
    return Reading(*this, folder, *id, watch_.changes(*id));
}

void ListingCache::keep(Reading& reading, bool byName, Listing listing) {
    if (reading.cache_ != this) return;
    const std::lock_guard lock(mutex_);
    // Returning early leaves the watch with the reading, whose destructor releases it. A limit of
    // zero folders must stop here, since the eviction loop below would look for a last key in an
    // empty list.
    if (listing.body.size() > limits_.answerBytes || limits_.folders == 0) return;
    if (watch_.changes(reading.id_) != reading.changes_ || !watch_.stillNames(reading.id_, reading.folder_)) return;
    std::string key = keyOf(reading.folder_, byName);
    // An older answer under the same key goes first, so replacing it does not push out another
    // folder's.
    if (const auto old = kept_.find(key); old != kept_.end()) dropLocked(old);
    while (kept_.size() >= limits_.folders) dropLocked(kept_.find(recency_.back()));
    recency_.push_front(key);
    // The reading's hold on the watch passes to the kept answer.
    kept_.emplace(std::move(key), Kept{std::move(listing), reading.id_, reading.changes_, reading.begun_, recency_.begin()});
    // Without this the reading's destructor would end the watch the kept answer now relies on.
    reading.cache_ = nullptr;
}

}  // namespace tessaline::share
