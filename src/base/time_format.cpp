/*
 * Turns time points into local or UTC calendar fields and writes these as fixed-width text. Local
 * times go through toLocalTime, which asks a per-thread cache for the day's UTC offset and does
 * the calendar arithmetic itself, or leaves the time to the system when the offset changes within
 * that day. UTC texts skip the cache and share utcFields. Digits are appended by hand except in
 * formatClockLocal, which uses snprintf.
 */
#include "base/time_format.hpp"

#include <array>
#include <cstdio>
#include <optional>

namespace tessaline {

namespace {

std::tm systemLocalTime(std::time_t t) {
    std::tm fields{};
#ifdef _WIN32
    localtime_s(&fields, &t);
#else
    localtime_r(&t, &fields);
#endif
    return fields;
}

// Seconds east of UTC in force at `t`.
long utcOffsetAt(std::time_t t) {
    std::tm fields = systemLocalTime(t);
#ifdef _WIN32
    // Reads the local fields as if they were UTC; the gap to `t` is the offset: 14:00 local at
    // 12:00 UTC gives 7200.
    return static_cast<long>(_mkgmtime(&fields) - t);
#else
    return fields.tm_gmtoff;
#endif
}

// The system's conversion takes a lock and looks at the time zone settings on every call, which
// dominates the listing of a big folder. A day whose first and last second have the same UTC
// offset has it all day long (zones change it at most a few times a year), so the offset of each
// such day is kept; a day with a change is converted by the system second by second.
class UtcOffsetCache {
public:
    std::optional<long> offsetFor(std::time_t t) {
        constexpr std::time_t day = 86400;
        // Rounds down before 1970 too: t = -1 gives day -1, where plain division would give 0 and
        // put it in the wrong day.
        const std::time_t dayIndex = t >= 0 ? t / day : (t - day + 1) / day;
        // Days 64 apart share a slot, hence the comparison of dayIndex below. A negative day wraps
        // to a huge unsigned value but still lands in range: -1 gives slot 63.
        Slot& slot = slots_[static_cast<std::size_t>(dayIndex) % slots_.size()];
        if (!slot.filled || slot.dayIndex != dayIndex) {
            const std::time_t start = dayIndex * day;
            const long first = utcOffsetAt(start);
            slot = Slot{true, dayIndex, first == utcOffsetAt(start + day - 1), first};
        }
        // A day with a change is cached as well, so its two probes are not repeated for each time
        // in it.
        if (!slot.uniform) return std::nullopt;
        return slot.offset;
    }

private:
    struct Slot {
        // Needed because dayIndex 0 is a real day, 1 January 1970, which an empty slot would
        // otherwise match.
        bool filled = false;
        std::time_t dayIndex = 0;
        bool uniform = false;
        long offset = 0;
    };
    std::array<Slot, 64> slots_{};
};

}  // namespace

LocalTime toLocalTime(SystemTime time) {
    using namespace std::chrono;
    const auto micros = floor<microseconds>(time.time_since_epoch());
    // Floor keeps the fraction non-negative before 1970: -0.25 s becomes second -1 and 750000
    // microseconds.
    const auto secs = floor<seconds>(micros);
    const std::time_t t = static_cast<std::time_t>(secs.count());
    LocalTime result;
    result.microseconds = static_cast<int>((micros - secs).count());
    // One cache per thread, so lookups need no lock.
    thread_local UtcOffsetCache cache;
    const auto offset = cache.offsetFor(t);
    if (!offset) {
        result.fields = systemLocalTime(t);
        return result;
    }
    // With the offset added, the UTC calendar arithmetic below yields local fields.
    const sys_seconds local{seconds(t + *offset)};
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss clock{local - day};
    std::tm& f = result.fields;
    f.tm_year = static_cast<int>(date.year()) - 1900;
    f.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    f.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    f.tm_hour = static_cast<int>(clock.hours().count());
    f.tm_min = static_cast<int>(clock.minutes().count());
    f.tm_sec = static_cast<int>(clock.seconds().count());
    f.tm_wday = static_cast<int>(weekday{day}.c_encoding());
    f.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
    // The cache keeps only the offset, not whether daylight saving is behind it; -1 says unknown.
    f.tm_isdst = -1;
    return result;
}

namespace {
// Writes `value` as exactly `digits` decimal digits (listings format many of these; no printf).
void appendDigits(std::string& out, int value, int digits) {
    // Room for eight digits at most. `value` must not be negative, and digits beyond the width are
    // lost: 42 in three is "042", 12345 in four is "2345".
    char buffer[8];
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<std::size_t>(digits));
}
}  // namespace

std::string formatIsoLocal(SystemTime time) {
    const LocalTime local = toLocalTime(time);
    const std::tm& f = local.fields;
    std::string out;
    out.reserve(26);
    appendDigits(out, f.tm_year + 1900, 4);
    out += '-';
    appendDigits(out, f.tm_mon + 1, 2);
    out += '-';
    appendDigits(out, f.tm_mday, 2);
    out += 'T';
    appendDigits(out, f.tm_hour, 2);
    out += ':';
    appendDigits(out, f.tm_min, 2);
    out += ':';
    appendDigits(out, f.tm_sec, 2);
    out += '.';
    appendDigits(out, local.microseconds / 1000, 3);
    // 123456 microseconds give "123" and then "456"; 123000 stop after "123".
    if (local.microseconds % 1000 != 0) appendDigits(out, local.microseconds % 1000, 3);
    return out;
}

std::string_view monthAbbreviation(int month) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Any int stays inside the table: 12 gives "Jan", -1 gives "Dec".
    return months[((month % 12) + 12) % 12];
}

namespace {
struct UtcFields {
    std::chrono::year_month_day date;
    std::chrono::hh_mm_ss<std::chrono::seconds> clock;
    std::chrono::weekday dayOfWeek;
};

UtcFields utcFields(SystemTime time) {
    using namespace std::chrono;
    const auto secondsSinceEpoch = floor<seconds>(time);
    const auto day = floor<days>(secondsSinceEpoch);
    return {year_month_day{day}, hh_mm_ss<seconds>{secondsSinceEpoch - day}, weekday{day}};
}
}  // namespace

std::string formatUtcCompact(SystemTime time) {
    const UtcFields utc = utcFields(time);
    std::string out;
    out.reserve(14);
    appendDigits(out, static_cast<int>(utc.date.year()), 4);
    appendDigits(out, static_cast<int>(static_cast<unsigned>(utc.date.month())), 2);
    appendDigits(out, static_cast<int>(static_cast<unsigned>(utc.date.day())), 2);
    appendDigits(out, static_cast<int>(utc.clock.hours().count()), 2);
    appendDigits(out, static_cast<int>(utc.clock.minutes().count()), 2);
    appendDigits(out, static_cast<int>(utc.clock.seconds().count()), 2);
    return out;
}

std::string httpDate(SystemTime time) {
    static constexpr std::string_view weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const UtcFields utc = utcFields(time);
    std::string out;
    out.reserve(29);
    out += weekdays[utc.dayOfWeek.c_encoding()];
    out += ", ";
    appendDigits(out, static_cast<int>(static_cast<unsigned>(utc.date.day())), 2);
    out += ' ';
    // Calendar months run from 1, the table from 0.
    out += monthAbbreviation(static_cast<int>(static_cast<unsigned>(utc.date.month())) - 1);
    out += ' ';
    appendDigits(out, static_cast<int>(utc.date.year()), 4);
    out += ' ';
    appendDigits(out, static_cast<int>(utc.clock.hours().count()), 2);
    out += ':';
    appendDigits(out, static_cast<int>(utc.clock.minutes().count()), 2);
    out += ':';
    appendDigits(out, static_cast<int>(utc.clock.seconds().count()), 2);
    out += " GMT";
    return out;
}

std::string formatClockLocal(SystemTime time) {
    const std::tm f = toLocalTime(time).fields;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", f.tm_hour, f.tm_min, f.tm_sec);
    return buffer;
}

}  // namespace tessaline
