#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <deque>
#include <functional>

namespace tessaline {

// Runs coroutine jobs one after another, in the order they were queued, on one executor.
class SequenceQueue {
public:
    using Job = std::function<boost::asio::awaitable<void>()>;

    explicit SequenceQueue(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

    // Queues a job; `done` runs after it has ended.
    void enqueue(Job job, std::function<void()> done = {});

    bool busy() const { return running_; }

private:
    boost::asio::awaitable<void> drain();

    struct Item {
        Job job;
        std::function<void()> done;
    };
    boost::asio::any_io_executor executor_;
    std::deque<Item> pending_;
    bool running_ = false;
};

}  // namespace tessaline
