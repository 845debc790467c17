#include "os/worker_process.hpp"

namespace tessaline::os {

void WorkerProcess::pause() {
    std::lock_guard lock(pauseMutex_);
    if (paused_) return;
    paused_ = true;
    pausedSince_ = Clock::now();
    suspend(true);
}

void WorkerProcess::resume() {
    std::lock_guard lock(pauseMutex_);
    if (!paused_) return;
    paused_ = false;
    pausedBefore_ += Clock::now() - pausedSince_;
    suspend(false);
}

void WorkerProcess::restartPauseCount() {
    std::lock_guard lock(pauseMutex_);
    pausedBefore_ = {};
    if (paused_) pausedSince_ = Clock::now();
}

WorkerProcess::Clock::time_point WorkerProcess::shifted(Clock::time_point deadline) {
    std::lock_guard lock(pauseMutex_);
    return deadline + pausedBefore_ + (paused_ ? Clock::now() - pausedSince_ : Clock::duration{});
}

}  // namespace tessaline::os
