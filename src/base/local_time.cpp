#include "base/local_time.hpp"

#include <cstdio>

namespace tessaline {

LocalTime toLocalTime(SystemTime time) {
    using namespace std::chrono;
    const auto micros = floor<microseconds>(time.time_since_epoch());
    const auto secs = floor<seconds>(micros);
    const std::time_t t = static_cast<std::time_t>(secs.count());
    LocalTime result;
#ifdef _WIN32
    localtime_s(&result.fields, &t);
#else
    localtime_r(&t, &result.fields);
#endif
    result.microseconds = static_cast<int>((micros - secs).count());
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
