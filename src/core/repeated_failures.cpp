#include "core/repeated_failures.hpp"

#include <algorithm>

namespace tessaline {

bool RepeatedFailures::firstOf(std::string_view cause, Clock::time_point now) {
    const auto seen = std::find_if(told_.begin(), told_.end(), [&](const auto& entry) { return entry.first == cause; });
    if (seen != told_.end()) {
        const bool quietSince = now - seen->second >= quiet;
        // Every repeat keeps the cause fresh: a folder asked for every minute stays quiet.
        seen->second = now;
        return quietSince;
    }
    if (told_.size() >= kept) told_.pop_front();
    told_.emplace_back(std::string(cause), now);
    return true;
}

}  // namespace tessaline
