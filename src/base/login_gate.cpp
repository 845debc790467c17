#include "base/login_gate.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tessaline {

namespace asio = boost::asio;

LoginGate::LoginGate(std::function<void(const std::string&)> startsSlowing, LoginThrottle throttle)
    : startsSlowing_(std::move(startsSlowing)), throttle_(std::move(throttle)) {}

asio::awaitable<bool> LoginGate::holdBack(const std::string& address) {
    const auto delay = throttle_.delayFor(address);
    if (delay.count() <= 0) co_return false;
    asio::steady_timer wait(co_await asio::this_coro::executor, delay);
    co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return true;
}

void LoginGate::settle(const std::string& address, bool loggedIn) {
    if (loggedIn) {
        throttle_.recordSuccess(address);
    } else if (throttle_.recordFailure(address) && startsSlowing_) {
        startsSlowing_(address);
    }
}

}  // namespace tessaline
