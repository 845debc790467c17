/*
 * Keeps the bounded activity log and turns its entries into text for the terminal.
 */
#include "core/activity_log.hpp"

#include <chrono>

namespace tessaline {

std::string_view toString(LogLevel level) {
    switch (level) {
        case LogLevel::info: return "info";
        case LogLevel::success: return "success";
        case LogLevel::error: return "error";
    }
    return "info";
}

const LogEntry& ActivityLog::append(std::string message, LogLevel level) {
    entries_.push_back(LogEntry{std::move(message), level, std::chrono::system_clock::now()});
    // Each append adds one entry, so dropping one is enough. The returned reference holds until
    // its own entry is dropped or cleared.
    if (entries_.size() > capacity) entries_.pop_front();
    return entries_.back();
}

std::string formatForConsole(const LogEntry& entry) {
    std::string line = "[" + formatClockLocal(entry.timestamp) + "] ";
    line += toString(entry.level);
    line += ' ';
    line += entry.message;
    return line;
}

}  // namespace tessaline
