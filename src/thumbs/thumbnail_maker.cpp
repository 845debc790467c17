#include "thumbs/thumbnail_maker.hpp"

#include <algorithm>

#include "base/file_access.hpp"
#include "base/thumbnail_protocol.hpp"
#include "base/transfer_gauge.hpp"
#include "os/worker_process.hpp"

namespace tessaline::thumbs {
namespace {

using http::ThumbnailKey;
using http::ThumbnailOutcome;
using Kind = ThumbnailOutcome::Kind;

constexpr std::size_t rememberedFailures = 4096;
constexpr std::size_t largestThumbnail = 4 << 20;  // bytes a child may send for one thumbnail
constexpr std::size_t longestReply = 4096;

// Whether the file is still the one the key names.
bool unchanged(const ThumbnailKey& key) {
    std::error_code error;
    const FileStatus status = statFollowingLinks(key.source, error);
    return !error && status.kind == FileKind::regular && key.names(status.size, status.modified);
}

ThumbnailOutcome outcome(Kind kind, std::string reason = {}) {
    ThumbnailOutcome result;
    result.kind = kind;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

// The children decode at idle priority, so they only take what nothing else wants: as many as
// there are cores fill an idle machine and still leave each core to any other work at once.
unsigned defaultThumbnailWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, maxThumbnailWorkers); }

ThumbnailMaker::ThumbnailMaker(ThumbnailMakerOptions options, std::function<void(std::string)> reportError)
    : options_(std::move(options)),
      reportError_(std::move(reportError)),
      cache_(options_.cacheFolder, options_.cacheLimit, reportError_) {
    const unsigned count = std::max(1u, options_.workers);
    for (unsigned i = 0; i < count; ++i) slots_.push_back(std::make_unique<Slot>());
    for (auto& slot : slots_) threads_.emplace_back([this, &slot = *slot] { work(slot); });
    giveWay_ = std::thread([this] { giveWayToTransfers(); });
}

ThumbnailMaker::~ThumbnailMaker() {
    std::vector<std::shared_ptr<Waiter>> waiting;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& slot : slots_)
            if (slot->child) slot->child->kill();
        for (auto& job : queue_) waiting.insert(waiting.end(), job->waiters.begin(), job->waiters.end());
        queue_.clear();
    }
    closing_ = true;
    TransferGauge::wakeWaiters();
    wake_.notify_all();
    paused_.notify_all();
    giveWay_.join();
    for (auto& thread : threads_) thread.join();
    tell(std::move(waiting), outcome(Kind::busy, "the server is stopping"));
}

ThumbnailMaker::Known ThumbnailMaker::lookup(const ThumbnailKey& key) {
    const std::string identity = key.identity();
    Known known;
    {
        std::lock_guard lock(mutex_);
        if (const auto failed = failures_.find(identity); failed != failures_.end()) {
            known.failure = failed->second;
            return known;
        }
    }
    known.cachedFile = cache_.find(identity);
    return known;
}

ThumbnailMaker::Ticket ThumbnailMaker::order(const ThumbnailKey& key, std::function<void(ThumbnailOutcome)> done) {
    auto waiter = std::make_shared<Waiter>();
    waiter->done = std::move(done);
    std::vector<std::shared_ptr<Waiter>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            dropped.push_back(waiter);
        } else {
            std::string identity = key.identity();
            auto& job = jobs_[identity];
            if (!job) {
                job = std::make_shared<Job>();
                job->key = key;
                job->identity = std::move(identity);
                queue_.push_back(job);
            }
            job->waiters.push_back(waiter);
            waiter->job = job;
            // Too much waiting: the oldest asks were most likely for tiles no longer on screen.
            while (queue_.size() > options_.queueLimit) {
                auto oldest = queue_.front();
                queue_.pop_front();
                jobs_.erase(oldest->identity);
                dropped.insert(dropped.end(), oldest->waiters.begin(), oldest->waiters.end());
            }
        }
    }
    wake_.notify_one();
    tell(std::move(dropped), outcome(Kind::busy, "too many thumbnails are waiting"));
    return waiter;
}

void ThumbnailMaker::cancel(const Ticket& ticket) {
    auto waiter = std::static_pointer_cast<Waiter>(ticket);
    if (!waiter) return;
    std::lock_guard lock(mutex_);
    const auto job = waiter->job.lock();
    if (!job) return;
    std::erase(job->waiters, waiter);
    if (job->waiters.empty() && !job->started) {
        std::erase(queue_, job);
        jobs_.erase(job->identity);
    }
}

void ThumbnailMaker::tell(std::vector<std::shared_ptr<Waiter>> waiters, const ThumbnailOutcome& result) {
    for (const auto& waiter : waiters)
        if (waiter->done) waiter->done(result);
}

void ThumbnailMaker::work(Slot& slot) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
            job = queue_.front();
            queue_.pop_front();
            job->started = true;
        }
        const ThumbnailOutcome result = make(slot, job->key);
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(mutex_);
            jobs_.erase(job->identity);
            waiters.swap(job->waiters);
        }
        tell(std::move(waiters), result);
    }
    endChild(slot);
}

// Transfers come first: while any runs, the children are stopped where they are, and go on for
// a tenth of each second, so that a long transfer still lets thumbnails come. Even at the lowest
// priority a child shares the cores' caches and, on a machine whose cores are the two halves of
// one, the core itself. Time stopped does not count against a picture's time limit.
void ThumbnailMaker::giveWayToTransfers() {
    using namespace std::chrono_literals;
    while (TransferGauge::awaitTransfer(closing_)) {
        pauseChildren(true);
        std::unique_lock lock(mutex_);
        const auto resumeAt = std::chrono::steady_clock::now() + 900ms;
        while (!stopping_ && TransferGauge::underWay() > 0 && std::chrono::steady_clock::now() < resumeAt)
            paused_.wait_for(lock, 50ms, [this] { return stopping_; });
        if (stopping_) break;
        lock.unlock();
        pauseChildren(false);
        lock.lock();
        if (paused_.wait_for(lock, 100ms, [this] { return stopping_; })) break;
    }
    pauseChildren(false);
}

void ThumbnailMaker::pauseChildren(bool paused) {
    std::lock_guard lock(mutex_);
    childrenPaused_ = paused;
    for (auto& slot : slots_) {
        if (!slot->child) continue;
        if (paused)
            slot->child->pause();
        else
            slot->child->resume();
    }
}

ThumbnailOutcome ThumbnailMaker::make(Slot& slot, const ThumbnailKey& key) {
    if (!unchanged(key)) return outcome(Kind::changed, "the file changed");
    ThumbnailOutcome result = decode(slot, key);
    // A file replaced while it was read may have given a mix of both: neither kept nor shown.
    if (result.kind != Kind::busy && !unchanged(key)) return outcome(Kind::changed, "the file changed");
    const std::string identity = key.identity();
    if (result.kind == Kind::made) cache_.store(identity, result.jpeg);
    if (result.kind == Kind::unreadable) remember(identity, result.reason);
    return result;
}

ThumbnailOutcome ThumbnailMaker::decode(Slot& slot, const ThumbnailKey& key) {
    const std::string request = thumbnailAskLine({key.edge, key.source});
    // A child that ends without an answer may have died before it got the picture (killed from
    // outside, say): the picture gets a second child before it is called unreadable.
    for (int attempt = 0;; ++attempt) {
        if (!slot.child) {
            auto child = os::WorkerProcess::start(options_.workerCommand);
            std::lock_guard lock(mutex_);
            if (stopping_) return outcome(Kind::busy, "the server is stopping");
            if (child && childrenPaused_) child->pause();
            if (!child) {
                const bool report = !startFailureReported_;
                startFailureReported_ = true;
                if (report && reportError_) reportError_("Thumbnails cannot be made: the decoding process did not start");
                return outcome(Kind::busy, "the decoding process did not start");
            }
            slot.child = std::move(child);
        }
        // Each child has the whole time for the picture; time it spends stopped while transfers
        // run is not counted.
        const auto deadline = os::WorkerProcess::Clock::now() + options_.timeLimit;
        std::optional<std::string> line;
        if (slot.child->send(request)) line = slot.child->readLine(deadline, longestReply);
        const auto answer = line ? parseThumbnailAnswer(*line) : std::nullopt;
        if (answer && answer->made) {
            std::optional<std::string> jpeg;
            if (answer->jpegBytes > 0 && answer->jpegBytes <= largestThumbnail)
                jpeg = slot.child->read(answer->jpegBytes, deadline);
            if (jpeg) {
                ThumbnailOutcome made = outcome(Kind::made);
                made.jpeg = std::move(*jpeg);
                return made;
            }
        } else if (answer) {
            return outcome(Kind::unreadable, answer->reason);
        }
        const bool late = os::WorkerProcess::Clock::now() >= slot.child->shifted(deadline);
        endChild(slot);
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return outcome(Kind::busy, "the server is stopping");
        }
        if (late) return outcome(Kind::unreadable, "decoding took too long");
        if (attempt == 1) return outcome(Kind::unreadable, "the decoder failed on this file");
    }
}

void ThumbnailMaker::endChild(Slot& slot) {
    std::unique_ptr<os::WorkerProcess> child;
    {
        std::lock_guard lock(mutex_);
        child.swap(slot.child);
    }
    if (child) child->kill();
}

void ThumbnailMaker::remember(const std::string& identity, const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (!failures_.emplace(identity, reason).second) return;
    failureOrder_.push_back(identity);
    if (failureOrder_.size() > rememberedFailures) {
        failures_.erase(failureOrder_.front());
        failureOrder_.pop_front();
    }
}

}  // namespace tessaline::thumbs
