#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace tessaline {

// Slows password guessing, per client address: after `freeFailures` failed logins in a row from
// one address, each further attempt from it is answered only after a delay that doubles per
// failure (1 s, 2 s, 4 s ... up to 30 s). A successful login clears the address. The table holds
// at most `maxAddresses`; the least recently seen address makes room. One thread uses it.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(std::size_t maxAddresses = 4096, unsigned freeFailures = 5,
                           std::chrono::milliseconds firstDelay = std::chrono::seconds(1),
                           std::chrono::milliseconds maxDelay = std::chrono::seconds(30));

    // How long to hold back the answer to an attempt from `address` made now.
    std::chrono::milliseconds delayFor(const std::string& address) const;
    // A failed attempt; true when it is the one after which the address starts being slowed.
    bool recordFailure(const std::string& address, Clock::time_point now = Clock::now());
    void recordSuccess(const std::string& address);
    std::size_t size() const { return failures_.size(); }

private:
    struct Entry {
        unsigned failures = 0;
        Clock::time_point lastSeen;
    };
    std::size_t maxAddresses_;
    unsigned freeFailures_;
    std::chrono::milliseconds firstDelay_;
    std::chrono::milliseconds maxDelay_;
    std::unordered_map<std::string, Entry> failures_;
};

}  // namespace tessaline
