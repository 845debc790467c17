#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "base/time_format.hpp"

namespace tessaline {

enum class LogLevel { info, success, error };

std::string_view toString(LogLevel level);

// One record of the activity log; never changed once made.
struct LogEntry {
    std::string message;
    LogLevel level = LogLevel::info;
    SystemTime timestamp{};  // wall clock, shown in local time
};

// The activity log: oldest first, at most `capacity` entries, the oldest dropped per append.
class ActivityLog {
public:
    static constexpr std::size_t capacity = 1000;

    const LogEntry& append(std::string message, LogLevel level);
    void clear() { entries_.clear(); }
    const std::deque<LogEntry>& entries() const { return entries_; }

private:
    std::deque<LogEntry> entries_;
};

// "[14:05:09] info message": how a terminal shows one entry.
std::string formatForConsole(const LogEntry& entry);

}  // namespace tessaline
