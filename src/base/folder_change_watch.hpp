#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessaline {

// Tells whether anything in a folder may have changed since a given moment, from the notices the
// OS queues (inotify on Linux), read when asked: no thread of its own. A change counts when an
// entry of the folder appears, goes, is renamed, written or has its status changed, and when the
// folder itself goes. Where the OS gives no notices that can be trusted (Windows here, network and
// user-space file systems, a full watch table), nothing is watched and watch() says so.
// Not thread-safe: one owner, or one lock around it.
class FolderChangeWatch {
public:
    FolderChangeWatch();
    ~FolderChangeWatch();
    FolderChangeWatch(const FolderChangeWatch&) = delete;
    FolderChangeWatch& operator=(const FolderChangeWatch&) = delete;

    using WatchId = int;
    // Starts watching a folder, or adds one more holder to its watch; nothing when it cannot be
    // watched. Each watch() is ended by one unwatch().
    std::optional<WatchId> watch(const std::string& folder);
    void unwatch(WatchId id);
    // Reads every notice queued so far, without waiting, and gives how many changes have been seen
    // in the folder since it was first watched. It grows with every change; notices lost by the OS
    // count as a change of every folder.
    std::uint64_t changes(WatchId id);
    // Whether `folder` still names the folder being watched, not another one moved to its place.
    bool stillNames(WatchId id, const std::string& folder) const;

private:
    struct State;  // what the OS needs
    std::unique_ptr<State> state_;
};

}  // namespace tessaline
