#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/thumbnail_source.hpp"
#include "thumbs/thumbnail_cache.hpp"

namespace tessaline::os {
class WorkerProcess;
}

namespace tessaline::thumbs {

struct ThumbnailMakerOptions {
    // How to start a decoding child: the program itself with its worker option.
    std::vector<std::string> workerCommand;
    std::string cacheFolder;
    std::uint64_t cacheLimit = defaultThumbnailCacheLimit;
    // Decoding children at once; each is one thread here and one low-priority process.
    unsigned workers = 1;
    // Thumbnails waiting at most; beyond it the oldest waiting one is dropped.
    std::size_t queueLimit = 256;
    // One picture's decoding at most, after which its child is ended.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(15);
};

// One decoding child per core, one at least, and at most 8: each may hold a large picture's
// pixels (hundreds of MB) while it decodes.
inline constexpr unsigned maxThumbnailWorkers = 8;
unsigned defaultThumbnailWorkers();

// Thumbnails made by child processes, so that no picture can crash or hang the program: each of
// a few threads feeds its own child one picture at a time, and ends and replaces a child that
// crashes or passes the time limit. Made thumbnails are kept in a ThumbnailCache; pictures that
// could not be read are remembered, so they are not tried again until they change.
class ThumbnailMaker final : public http::ThumbnailSource {
public:
    ThumbnailMaker(ThumbnailMakerOptions options, std::function<void(std::string)> reportError);
    // Ends the children and waits for the threads; waiting askers are told `busy`.
    ~ThumbnailMaker() override;
    ThumbnailMaker(const ThumbnailMaker&) = delete;
    ThumbnailMaker& operator=(const ThumbnailMaker&) = delete;

    Known lookup(const http::ThumbnailKey& key) override;
    Ticket order(const http::ThumbnailKey& key, std::function<void(http::ThumbnailOutcome)> done) override;
    void cancel(const Ticket& ticket) override;

private:
    struct Job;
    struct Waiter {
        std::function<void(http::ThumbnailOutcome)> done;
        std::weak_ptr<Job> job;
    };
    struct Job {
        http::ThumbnailKey key;
        std::string identity;
        std::vector<std::shared_ptr<Waiter>> waiters;
        bool started = false;
    };
    struct Slot {
        std::unique_ptr<os::WorkerProcess> child;
    };

    void work(Slot& slot);
    http::ThumbnailOutcome make(Slot& slot, const http::ThumbnailKey& key);
    http::ThumbnailOutcome decode(Slot& slot, const http::ThumbnailKey& key);
    void endChild(Slot& slot);
    void giveWayToTransfers();
    void pauseChildren(bool paused);
    void remember(const std::string& identity, const std::string& reason);
    static void tell(std::vector<std::shared_ptr<Waiter>> waiters, const http::ThumbnailOutcome& outcome);

    ThumbnailMakerOptions options_;
    std::function<void(std::string)> reportError_;
    ThumbnailCache cache_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable paused_;  // the give-way's wait; woken only to stop
    bool stopping_ = false;
    std::atomic<bool> closing_{false};  // stopping_, for the wait for a transfer
    bool childrenPaused_ = false;
    bool startFailureReported_ = false;
    std::deque<std::shared_ptr<Job>> queue_;
    std::unordered_map<std::string, std::shared_ptr<Job>> jobs_;  // waiting or being made
    std::unordered_map<std::string, std::string> failures_;        // identity -> reason
    std::deque<std::string> failureOrder_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::thread> threads_;
    std::thread giveWay_;
};

}  // namespace tessaline::thumbs
