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

// The same duty for a long run of waits on one socket, at the cost of one timer for the whole run
// instead of one per wait: the timer looks every `timeout` whether progressed() was called since
// its last look and cancels the socket's operations when it was not. A run that makes no progress
// is thus ended after one to two timeouts.
template <typename Socket>
class ProgressWatchdog {
public:
    ProgressWatchdog(Socket& socket, std::chrono::steady_clock::duration timeout)
        : state_(std::make_shared<State>(socket, timeout)) {
        watch(state_);
    }
    ~ProgressWatchdog() {
        state_->armed = false;
        state_->timer.cancel();
    }
    ProgressWatchdog(const ProgressWatchdog&) = delete;
    ProgressWatchdog& operator=(const ProgressWatchdog&) = delete;

    void progressed() { state_->progressed = true; }
    bool expired() const { return state_->expired; }

private:
    struct State {
        State(Socket& s, std::chrono::steady_clock::duration t) : socket(s), timeout(t), timer(s.get_executor()) {}
        Socket& socket;
        std::chrono::steady_clock::duration timeout;
        boost::asio::steady_timer timer;
        bool armed = true;
        bool progressed = false;
        bool expired = false;
    };

    static void watch(const std::shared_ptr<State>& state) {
        state->timer.expires_after(state->timeout);
        state->timer.async_wait([state](const boost::system::error_code& ec) {
            if (ec || !state->armed) return;
            if (state->progressed) {
                state->progressed = false;
                watch(state);
                return;
            }
            state->expired = true;
            boost::system::error_code ignored;
            state->socket.cancel(ignored);
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace tessaline
