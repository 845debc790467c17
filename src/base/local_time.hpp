#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace tessaline {

using SystemTime = std::chrono::system_clock::time_point;

// Broken-down local time (the process's time zone, TZ honoured) with the sub-second part.
struct LocalTime {
    std::tm fields{};
    int microseconds = 0;
};

LocalTime toLocalTime(SystemTime time);

// "2024-03-05T14:07:09.123", or with six fractional digits when the microseconds are not zero:
// "2024-03-05T14:07:09.123456". Local time, no zone designator.
std::string formatIsoLocal(SystemTime time);

// "14:07:09" in local time.
std::string formatClockLocal(SystemTime time);

}  // namespace tessaline
