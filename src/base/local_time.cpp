#include "base/local_time.hpp"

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
        const std::time_t dayIndex = t >= 0 ? t / day : (t - day + 1) / day;
        Slot& slot = slots_[static_cast<std::size_t>(dayIndex) % slots_.size()];
        if (!slot.filled || slot.dayIndex != dayIndex) {
            const std::time_t start = dayIndex * day;
            const long first = utcOffsetAt(start);
            slot = Slot{true, dayIndex, first == utcOffsetAt(start + day - 1), first};
        }
        if (!slot.uniform) return std::nullopt;
        return slot.offset;
    }

private:
    struct Slot {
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
    const auto secs = floor<seconds>(micros);
    const std::time_t t = static_cast<std::time_t>(secs.count());
    LocalTime result;
    result.microseconds = static_cast<int>((micros - secs).count());
    thread_local UtcOffsetCache cache;
    const auto offset = cache.offsetFor(t);
    if (!offset) {
        result.fields = systemLocalTime(t);
        return result;
    }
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
    f.tm_isdst = -1;
    return result;
}

namespace {
// Writes `value` as exactly `digits` decimal digits (listings format many of these; no printf).
void appendDigits(std::string& out, int value, int digits) {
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
    if (local.microseconds % 1000 != 0) appendDigits(out, local.microseconds % 1000, 3);
    return out;
}

std::string formatClockLocal(SystemTime time) {
    const std::tm f = toLocalTime(time).fields;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", f.tm_hour, f.tm_min, f.tm_sec);
    return buffer;
}

}  // namespace tessaline
