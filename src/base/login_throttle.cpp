/*
 * Counts failed logins in a row per address and turns the count into a delay. recordFailure()
 * raises the count, delayFor() reads it without changing it, and recordSuccess() drops the entry,
 * so the next failure starts again from one.
 */
#include "base/login_throttle.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tessaline {

LoginThrottle::LoginThrottle(std::size_t maxAddresses, unsigned freeFailures, std::chrono::milliseconds firstDelay,
                             std::chrono::milliseconds maxDelay)
    : maxAddresses_(std::max<std::size_t>(1, maxAddresses)),
      freeFailures_(freeFailures),
      firstDelay_(firstDelay),
      maxDelay_(maxDelay) {}

std::chrono::milliseconds LoginThrottle::delayFor(const std::string& address) const {
    const auto found = failures_.find(address);
    if (found == failures_.end() || found->second.failures < freeFailures_) return std::chrono::milliseconds(0);
    // With the defaults, 5 failures give 1 s, 7 give 4 s, and 10 give 32 s, cut to 30 s below. The
    // cap of 16 keeps the shift in range.
    const unsigned doublings = std::min(found->second.failures - freeFailures_, 16u);
    const std::chrono::milliseconds grown(firstDelay_.count() * (std::int64_t{1} << doublings));
    return std::min(maxDelay_, grown);
}

bool LoginThrottle::recordFailure(const std::string& address, Clock::time_point now) {
    auto found = failures_.find(address);
    if (found == failures_.end()) {
        // Only a new address makes room, by a scan of the whole table.
        if (failures_.size() >= maxAddresses_) {
            const auto oldest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
                return a.second.lastSeen < b.second.lastSeen;
            });
            failures_.erase(oldest);
        }
        found = failures_.emplace(address, Entry{}).first;
    }
    Entry& entry = found->second;
    entry.lastSeen = now;
    // Stops at the maximum, as wrapping to zero would lift the delay.
    if (entry.failures < std::numeric_limits<unsigned>::max()) ++entry.failures;
    return entry.failures == freeFailures_;
}

void LoginThrottle::recordSuccess(const std::string& address) { failures_.erase(address); }

}  // namespace tessaline
