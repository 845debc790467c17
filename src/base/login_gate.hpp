#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/login_throttle.hpp"

namespace tessaline {

struct LoginGateLimits {
    std::size_t verdictsInFlight = 2;  // wrong attempts of one device being answered at once
    std::size_t waiting = 8;           // attempts of one device waiting at once
};

// Paces the login attempts of each client device (deviceOf) for every server of the program at
// once: the servers run on different threads and share one gate, whose waits run on each
// caller's own executor.
//
// The server knows whether an attempt's credentials are right before it enters. A right one
// waits only the throttle's delay for its address. A wrong one needs a turn: at most
// `verdictsInFlight` wrong attempts of a device are being answered at once, each after the
// throttle's delay, and the others wait for a turn in order. A signed-in browser's requests,
// which all carry their credentials, are therefore never paced unless its address is slowed.
// At most `waiting` attempts of a device wait at once (for a turn, or right ones for their
// delay): one more is refused at once, right or wrong alike, so that a refusal tells nothing of
// the password. Thread-safe.
class LoginGate {
public:
    using Clock = std::chrono::steady_clock;

    using Limits = LoginGateLimits;

    explicit LoginGate(LoginThrottle throttle = LoginThrottle(), Limits limits = Limits());
    LoginGate(const LoginGate&) = delete;
    LoginGate& operator=(const LoginGate&) = delete;

    struct Waiter;

    // An attempt let through (or refused by) the gate. A wrong one holds its device's turn until
    // it is settled or let go.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept;
        Pass& operator=(Pass&& other) noexcept;
        ~Pass();
        // False: refused, too many attempts of its device wait already.
        bool admitted() const { return admitted_; }
        // It was held back: the server may have been closed meanwhile.
        bool waited() const { return waited_; }

    private:
        friend class LoginGate;
        void release();
        LoginGate* gate_ = nullptr;
        std::string device_;
        bool admitted_ = false;
        bool waited_ = false;
        bool holdsTurn_ = false;
        bool waitsRight_ = false;
        std::shared_ptr<Waiter> waiter_;
    };

    // Waits until an attempt from `address` may be answered.
    boost::asio::awaitable<Pass> enter(std::string address, bool rightCredentials);
    // Records the verdict given and ends the attempt's turn. True when it is the failure after
    // which its device starts being slowed (once per run of failures).
    bool settle(Pass& pass, bool loggedIn);

    // Devices with attempts under way or waiting.
    std::size_t busyDevices() const;

private:
    struct Device {
        std::size_t inFlight = 0;
        std::size_t rightWaiting = 0;
        std::deque<std::shared_ptr<Waiter>> queue;
    };
    // All under mutex_.
    void endTurn(const std::string& device);
    void forgetIfUnused(const std::string& device);

    mutable std::mutex mutex_;
    LoginThrottle throttle_;
    Limits limits_;
    std::map<std::string, Device> devices_;
};

}  // namespace tessaline
