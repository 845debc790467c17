#include "ftp/listing_format.hpp"

#include <cstdio>
#include <ctime>

namespace tessaline::ftp {

std::string longListLine(const EntryFacts& entry) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string line;
    line.reserve(64 + entry.name.size());
    line += entry.isDirectory ? 'd' : '-';
    static constexpr char marks[] = {'r', 'w', 'x'};
    for (int bit = 8; bit >= 0; --bit) line += (entry.permissions >> bit) & 1 ? marks[(8 - bit) % 3] : '-';
    line += " 1 ftp ftp ";
    line += std::to_string(entry.size);
    const std::tm local = toLocalTime(entry.modified).fields;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, " %s %02d %02d:%02d ", months[local.tm_mon % 12], local.tm_mday,
                  local.tm_hour, local.tm_min);
    line += stamp;
    line += entry.name;
    line += "\r\n";
    return line;
}

std::string formatUtcCompact(SystemTime time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

std::string nameListLine(const EntryFacts& entry) { return entry.name + "\r\n"; }

std::string machineListLine(const EntryFacts& entry) {
    std::string line = entry.isDirectory ? "type=dir" : "type=file";
    line += ";modify=" + formatUtcCompact(entry.modified);
    line += ";size=" + std::to_string(entry.size);
    line += "; ";
    line += entry.name;
    line += "\r\n";
    return line;
}

}  // namespace tessaline::ftp
