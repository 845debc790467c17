#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

namespace tessaline {

// Cancels a socket's pending operations when it makes no progress for `timeout`. One timer serves
// a whole run of waits (arming one per wait costs more than the wait itself under load): it looks
// every `timeout` whether progressed() was called since its last look. A run without progress is
// thus ended after one to two timeouts; a watchdog for a single wait that never calls progressed()
// ends it after exactly one. expired() tells a cancelled wait from a failed one.
template <typename Socket>
class StallWatchdog {
public:
    StallWatchdog(Socket& socket, std::chrono::steady_clock::duration timeout)
        : state_(std::make_shared<State>(socket, timeout)) {
        watch(state_);
    }
    ~StallWatchdog() {
        state_->armed = false;
        state_->timer.cancel();
    }
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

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
