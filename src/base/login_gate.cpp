/*
 * Holds login attempts back per device and hands each one a Pass that carries what it occupies. An
 * attempt goes through enter(), is answered by the caller, and comes back through settle(), which
 * records the verdict and frees its place; a Pass dropped without settle() frees it too, but
 * records nothing. One mutex guards the device table, the throttle and the grants, and is never
 * held across a co_await. Passes keep a plain pointer to the gate, so the gate must outlive them.
 */
#include "base/login_gate.hpp"

#include <algorithm>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/client_device.hpp"

namespace tessaline {

namespace asio = boost::asio;

namespace {
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
}

// A wrong attempt waiting for its turn. The timer lives in the waiting coroutine, on its own
// executor: a turn given from another thread reaches it by a post there.
struct LoginGate::Waiter {
    asio::any_io_executor executor;
    // Weak, so that a post arriving after the waiting coroutine has ended finds no timer and does
    // nothing.
    std::weak_ptr<asio::steady_timer> wake;
    bool granted = false;
};

// At least one verdict may be in flight; with zero, no wrong attempt would ever get a turn.
LoginGate::LoginGate(LoginThrottle throttle, Limits limits)
    : throttle_(std::move(throttle)), limits_{std::max<std::size_t>(1, limits.verdictsInFlight), limits.waiting} {}

LoginGate::Pass::Pass(Pass&& other) noexcept { *this = std::move(other); }

LoginGate::Pass& LoginGate::Pass::operator=(Pass&& other) noexcept {
    if (this == &other) return *this;
    // Gives back what this pass held before it takes over the other's place; the other loses its
    // gate_, so its destructor releases nothing.
    release();
    gate_ = std::exchange(other.gate_, nullptr);
    device_ = std::move(other.device_);
    admitted_ = std::exchange(other.admitted_, false);
    waited_ = std::exchange(other.waited_, false);
    holdsTurn_ = std::exchange(other.holdsTurn_, false);
    waitsRight_ = std::exchange(other.waitsRight_, false);
    waiter_ = std::move(other.waiter_);
    return *this;
}

LoginGate::Pass::~Pass() { release(); }

void LoginGate::Pass::release() {
    // A refused, moved-from or already released pass has no gate, which makes a second release
    // harmless.
    if (!gate_) return;
    const std::lock_guard lock(gate_->mutex_);
    const auto found = gate_->devices_.find(device_);
    if (found != gate_->devices_.end()) {
        Device& device = found->second;
        // The turn was granted but the coroutine ended before it noticed. endTurn() has already
        // counted it in inFlight, so it must be given back like any other turn.
        if (waiter_ && waiter_->granted) holdsTurn_ = true;
        // Still queued: left there, it would later be granted a turn that nobody ends.
        if (waiter_ && !waiter_->granted) std::erase(device.queue, waiter_);
        if (waitsRight_ && device.rightWaiting > 0) --device.rightWaiting;
        if (holdsTurn_) {
            gate_->endTurn(device_);
        } else {
            gate_->forgetIfUnused(device_);
        }
    }
    waiter_.reset();
    holdsTurn_ = waitsRight_ = false;
    gate_ = nullptr;
}

// Hands the freed place to the longest waiting attempts. With a limit of 2 and 2 in flight, one
// ending makes it 1, and the front of the queue brings it back to 2. The caller holds mutex_, and
// the device must be in the table.
void LoginGate::endTurn(const std::string& name) {
    Device& device = devices_.at(name);
    if (device.inFlight > 0) --device.inFlight;
    while (device.inFlight < limits_.verdictsInFlight && !device.queue.empty()) {
        auto next = std::move(device.queue.front());
        device.queue.pop_front();
        next->granted = true;
        ++device.inFlight;
        asio::post(next->executor, [wake = next->wake] {
            // An expiry in the past ends the wait under way, or the next one at once.
            if (const auto timer = wake.lock()) timer->expires_at(asio::steady_timer::time_point::min());
        });
    }
    // May erase the entry, so `device` must not be used after this.
    forgetIfUnused(name);
}

void LoginGate::forgetIfUnused(const std::string& name) {
    const auto found = devices_.find(name);
    if (found == devices_.end()) return;
    const Device& device = found->second;
    if (device.inFlight == 0 && device.rightWaiting == 0 && device.queue.empty()) devices_.erase(found);
}

asio::awaitable<LoginGate::Pass> LoginGate::enter(std::string address, bool rightCredentials) {
    const auto executor = co_await asio::this_coro::executor;
    Pass pass;
    pass.gate_ = this;
    pass.device_ = deviceOf(address);
    std::chrono::milliseconds delay{0};
    std::shared_ptr<asio::steady_timer> wake;
    {
        const std::lock_guard lock(mutex_);
        delay = throttle_.delayFor(pass.device_);
        Device& device = devices_[pass.device_];
        // Both kinds of waiting share one limit: with 8 allowed, 5 queued and 3 right ones waiting
        // leave no room.
        const bool roomToWait = device.queue.size() + device.rightWaiting < limits_.waiting;
        if (rightCredentials) {
            pass.admitted_ = delay.count() <= 0 || roomToWait;
            if (pass.admitted_ && delay.count() > 0) {
                ++device.rightWaiting;
                pass.waitsRight_ = true;
            }
        } else if (device.inFlight < limits_.verdictsInFlight && device.queue.empty()) {
            ++device.inFlight;
            pass.admitted_ = pass.holdsTurn_ = true;
        } else if (roomToWait) {
            // Set never to expire by itself; the post from endTurn() ends the wait.
            wake = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
            pass.waiter_ = std::make_shared<Waiter>(Waiter{executor, wake, false});
            device.queue.push_back(pass.waiter_);
            pass.admitted_ = true;
        }
        // The lookup above created an entry even for an attempt that occupies nothing, such as a
        // right one without delay; it goes again here.
        forgetIfUnused(pass.device_);
    }
    if (!pass.admitted_) {
        // Without a gate, settle() records no verdict for a refused attempt.
        pass.gate_ = nullptr;
        co_return pass;
    }
    if (pass.waiter_) {
        for (;;) {
            co_await wake->async_wait(useTuple);
            const std::lock_guard lock(mutex_);
            // The flag decides, not the timer: a wake-up without a grant sets the timer again and
            // goes on waiting.
            if (pass.waiter_->granted) {
                pass.waiter_.reset();
                pass.holdsTurn_ = true;
                // Its delay is what the failures so far, its queue's included, make it.
                delay = throttle_.delayFor(pass.device_);
                break;
            }
            wake->expires_at(asio::steady_timer::time_point::max());
        }
        pass.waited_ = true;
    }
    if (delay.count() > 0) {
        // Runs with the turn held, so a slowed device's wrong attempts keep their places in flight
        // during the delay.
        asio::steady_timer timer(executor, delay);
        co_await timer.async_wait(useTuple);
        pass.waited_ = true;
    }
    if (pass.waitsRight_) {
        const std::lock_guard lock(mutex_);
        if (const auto found = devices_.find(pass.device_); found != devices_.end() && found->second.rightWaiting > 0)
            --found->second.rightWaiting;
        pass.waitsRight_ = false;
        forgetIfUnused(pass.device_);
    }
    co_return pass;
}

bool LoginGate::settle(Pass& pass, bool loggedIn) {
    bool startsSlowing = false;
    // A pass that was refused or already settled has no gate, so its verdict is not counted.
    if (pass.gate_ == this) {
        const std::lock_guard lock(mutex_);
        if (loggedIn)
            throttle_.recordSuccess(pass.device_);
        else
            startsSlowing = throttle_.recordFailure(pass.device_);
    }
    // Comes after the lock above has ended, since release() takes the same mutex, and after the
    // verdict is recorded, so that the next in the queue reads the new delay.
    pass.release();
    return startsSlowing;
}

std::size_t LoginGate::busyDevices() const {
    const std::lock_guard lock(mutex_);
    return devices_.size();
}

}  // namespace tessaline
