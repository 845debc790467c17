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

std::string formatIsoLocal(SystemTime time) {
    const LocalTime local = toLocalTime(time);
    const std::tm& f = local.fields;
    char buffer[96];
    const int millis = local.microseconds / 1000;
    const int extraMicros = local.microseconds % 1000;
    if (extraMicros != 0) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%03d", f.tm_year + 1900,
                      f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, millis, extraMicros);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", f.tm_year + 1900,
                      f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, millis);
    }
    return buffer;
}

std::string formatClockLocal(SystemTime time) {
    const std::tm f = toLocalTime(time).fields;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", f.tm_hour, f.tm_min, f.tm_sec);
    return buffer;
}

}  // namespace tessaline
