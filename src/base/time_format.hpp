#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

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

// "Jan" to "Dec" for months 0 to 11, as listings and HTTP dates write them.
std::string_view monthAbbreviation(int month);

// "20240305140709": UTC to the second, as FTP's MDTM and MLSD give it.
std::string formatUtcCompact(SystemTime time);

// The HTTP date of a time, in UTC: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(SystemTime time);

}  // namespace tessaline
