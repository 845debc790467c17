/*
 * Formats one entry's facts as a single line for each kind of listing. The long form gives local
 * time without a year, the machine form UTC; names are written as they are.
 */
#include "ftp/listing_format.hpp"

#include <cstdio>

namespace tessaline::ftp {

std::string longListLine(const EntryFacts& entry) {
    std::string line;
    line.reserve(64 + entry.name.size());
    line += entry.isDirectory ? 'd' : '-';
    static constexpr char marks[] = {'r', 'w', 'x'};
    // Walks from the owner's read bit (8) down to the others' execute bit (0): octal 644 is
    // 110100100 and gives "rw-r--r--".
    for (int bit = 8; bit >= 0; --bit) line += (entry.permissions >> bit) & 1 ? marks[(8 - bit) % 3] : '-';
    line += " 1 ftp ftp ";
    line += std::to_string(entry.size);
    const std::tm local = toLocalTime(entry.modified).fields;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, " %s %02d %02d:%02d ", monthAbbreviation(local.tm_mon).data(), local.tm_mday,
                  local.tm_hour, local.tm_min);
    line += stamp;
    line += entry.name;
    line += "\r\n";
    return line;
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
