#include "http/file_validators.hpp"

#include <chrono>
#include <cstdio>

namespace tessaline::http {

std::string fileEntityTag(std::uint64_t size, SystemTime modified) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(nanoseconds));
    return buffer;
}

std::string httpDate(SystemTime time) {
    using namespace std::chrono;
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto secondsSinceEpoch = floor<seconds>(time);
    const auto day = floor<days>(secondsSinceEpoch);
    const year_month_day date{day};
    const hh_mm_ss clock{secondsSinceEpoch - day};
    const weekday dayOfWeek{day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d GMT", weekdays[dayOfWeek.c_encoding()],
                  static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return buffer;
}

bool ifRangeMatches(std::string_view ifRange, std::string_view entityTag, std::string_view lastModified) {
    while (!ifRange.empty() && (ifRange.front() == ' ' || ifRange.front() == '\t')) ifRange.remove_prefix(1);
    while (!ifRange.empty() && (ifRange.back() == ' ' || ifRange.back() == '\t')) ifRange.remove_suffix(1);
    if (ifRange.starts_with("W/")) return false;
    if (ifRange.starts_with('"')) return ifRange == entityTag;
    return ifRange == lastModified;
}

}  // namespace tessaline::http
