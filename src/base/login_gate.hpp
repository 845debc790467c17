#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "base/login_throttle.hpp"

namespace tessaline {

// What a server does around each login attempt so that guessing passwords gets slow: an attempt
// from an address that keeps failing is answered only after the throttle's delay (other clients
// are served meanwhile), and the outcome is recorded. When an address starts being slowed,
// `startsSlowing` is told its address, once per run of failures. One thread uses it.
class LoginGate {
public:
    explicit LoginGate(std::function<void(const std::string& address)> startsSlowing,
                       LoginThrottle throttle = LoginThrottle());

    // Waits as long as an attempt from `address` must wait now. True when it waited: the server
    // may have been closed meanwhile.
    boost::asio::awaitable<bool> holdBack(const std::string& address);
    void settle(const std::string& address, bool loggedIn);

private:
    std::function<void(const std::string&)> startsSlowing_;
    LoginThrottle throttle_;
};

}  // namespace tessaline
