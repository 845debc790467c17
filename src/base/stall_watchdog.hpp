#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

namespace tessaline {

// Cancels a socket's pending operations when one wait on it outlives `timeout`: armed for one
// wait and disarmed when it goes out of scope. expired() tells a cancelled wait from a failed one.
template <typename Socket>
class StallWatchdog {
public:
    StallWatchdog(Socket& socket, std::chrono::steady_clock::duration timeout)
        : timer_(socket.get_executor(), timeout), state_(std::make_shared<State>()) {
        timer_.async_wait([&socket, state = state_](const boost::system::error_code& ec) {
            // A handler that was already queued when the watchdog ended must not touch the socket.
            if (ec || !state->armed) return;
            state->expired = true;
            boost::system::error_code ignored;
            socket.cancel(ignored);
        });
    }
    ~StallWatchdog() { state_->armed = false; }
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;
    bool expired() const { return state_->expired; }

private:
    struct State {
        bool armed = true;
        bool expired = false;
    };
    boost::asio::steady_timer timer_;
    std::shared_ptr<State> state_;
};

}  // namespace tessaline
