/*
 * Runs queued coroutine jobs one at a time: an enqueue on an idle queue starts a drain, which
 * works until nothing is pending and then goes idle again.
 */
#include "core/sequence_queue.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace tessaline {

void SequenceQueue::enqueue(Job job, std::function<void()> done) {
    pending_.push_back({std::move(job), std::move(done)});
    if (running_) return;
    running_ = true;
    boost::asio::co_spawn(executor_, drain(), boost::asio::detached);
}

boost::asio::awaitable<void> SequenceQueue::drain() {
    while (!pending_.empty()) {
        Item item = std::move(pending_.front());
        pending_.pop_front();
        // The local item keeps the job's closure alive while its coroutine is suspended.
        co_await item.job();
        if (item.done) item.done();
    }
    running_ = false;
}

}  // namespace tessaline
