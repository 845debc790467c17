#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace tessaline {

// Which failures were told lately, so that one whose cause lasts is told once rather than once
// per request. A cause is told again once it has been quiet for `quiet`; the oldest causes are
// forgotten beyond `kept`.
class RepeatedFailures {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes quiet{10};
    static constexpr std::size_t kept = 64;

    // True when `cause` is to be told now.
    bool firstOf(std::string_view cause, Clock::time_point now = Clock::now());
    void clear() { told_.clear(); }

private:
    std::deque<std::pair<std::string, Clock::time_point>> told_;  // cause, when last seen
};

}  // namespace tessaline
