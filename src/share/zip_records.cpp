/*
 * Appends ZIP records to a caller's string and keeps no state of its own. The order is local
 * header, data and descriptor for each file, then the central headers, then the end records. One
 * ZipEntry serves all its records: name, time and zip64 must be set before the local header, CRC
 * and size before the descriptor, and the offset before the central header. zip64 must not change
 * between local header and descriptor, since it sets the field widths of both.
 */
#include "share/zip_records.hpp"

#include <algorithm>

namespace tessaline::share {
namespace {

// Also the marker that sends a reader to the 64-bit field, so a real value equal to it needs ZIP64
// too; hence the >= comparisons.
constexpr std::uint32_t max32 = 0xFFFFFFFFu;
constexpr std::uint16_t utf8Names = 1u << 11;
constexpr std::uint16_t dataDescriptorFollows = 1u << 3;
constexpr std::uint16_t versionPlain = 20;   // 2.0: folders and stored files
constexpr std::uint16_t versionZip64 = 45;   // 4.5: ZIP64
constexpr std::uint16_t madeByUnix = 3u << 8;

// Low byte first, whatever the machine's own order: 0x04034b50 comes out as 50 4b 03 04. Higher
// bits are dropped, so values such as a name's length must fit 16 bits.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Both headers take their flags from here, so they agree on whether a descriptor follows the data.
std::uint16_t flagsOf(const ZipEntry& entry) {
    return entry.isDirectory ? utf8Names : static_cast<std::uint16_t>(utf8Names | dataDescriptorFollows);
}

}  // namespace

std::uint32_t dosDateTime(SystemTime time) {
    const std::tm f = toLocalTime(time).fields;
    const int year = f.tm_year + 1900;
    if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
    if (year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    // 2024-03-15 13:45:30 gives the date 44<<9 | 3<<5 | 15 = 0x586F and the time 13<<11 | 45<<5 |
    // 15 = 0x6DAF, together 0x586F6DAF.
    const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | (f.tm_mon + 1) << 5 | f.tm_mday);
    // Seconds are stored in steps of two; a leap second of 60 is held at 59, because 30 steps
    // would read as second 60.
    const auto clock = static_cast<std::uint32_t>(f.tm_hour << 11 | f.tm_min << 5 | std::min(f.tm_sec, 59) / 2);
    return date << 16 | clock;
}

bool needsZip64(std::uint64_t size) { return size >= max32; }

void appendLocalHeader(std::string& out, const ZipEntry& entry) {
    put32(out, 0x04034b50);
    put16(out, entry.zip64 ? versionZip64 : versionPlain);
    put16(out, flagsOf(entry));
    put16(out, 0);  // stored
    put32(out, entry.dosTime);
    put32(out, 0);  // CRC and sizes follow the data (or are zero for a folder)
    put32(out, entry.zip64 ? max32 : 0);
    put32(out, entry.zip64 ? max32 : 0);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    // 20 is the tag and length (4 bytes) plus two 64-bit sizes, left zero because the descriptor
    // brings the real ones.
    put16(out, entry.zip64 ? 20 : 0);
    out += entry.name;
    if (entry.zip64) {
        put16(out, 0x0001);
        put16(out, 16);
        put64(out, 0);
        put64(out, 0);
    }
}

void appendDataDescriptor(std::string& out, const ZipEntry& entry) {
    put32(out, 0x08074b50);
    put32(out, entry.crc);
    // The descriptor is 24 bytes with 64-bit sizes and 16 without, so it must follow the form the
    // local header announced.
    if (entry.zip64) {
        put64(out, entry.size);
        put64(out, entry.size);
    } else {
        put32(out, static_cast<std::uint32_t>(entry.size));
        put32(out, static_cast<std::uint32_t>(entry.size));
    }
}

void appendCentralHeader(std::string& out, const ZipEntry& entry) {
    const bool bigSize = entry.size >= max32;
    const bool farOffset = entry.localHeaderOffset >= max32;
    // Holds only the values whose 32-bit fields carry the marker, sizes before offset, as readers
    // match them by that order. A 10-byte file starting 5 GiB into the archive gets just its
    // offset: 8 bytes, or 12 with tag and length.
    std::string extra;
    if (bigSize) {
        put64(extra, entry.size);
        put64(extra, entry.size);
    }
    if (farOffset) put64(extra, entry.localHeaderOffset);
    const bool zip64 = entry.zip64 || !extra.empty();
    put32(out, 0x02014b50);
    put16(out, madeByUnix | versionZip64);
    put16(out, zip64 ? versionZip64 : versionPlain);
    put16(out, flagsOf(entry));
    put16(out, 0);
    put32(out, entry.dosTime);
    put32(out, entry.crc);
    put32(out, bigSize ? max32 : static_cast<std::uint32_t>(entry.size));
    put32(out, bigSize ? max32 : static_cast<std::uint32_t>(entry.size));
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, extra.empty() ? 0 : static_cast<std::uint32_t>(extra.size() + 4));
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    // Unix mode in the high half (rwxr-xr-x folders, rw-r--r-- files), the DOS folder bit below.
    put32(out, entry.isDirectory ? (0040755u << 16) | 0x10u : (0100644u << 16));
    put32(out, farOffset ? max32 : static_cast<std::uint32_t>(entry.localHeaderOffset));
    out += entry.name;
    if (!extra.empty()) {
        put16(out, 0x0001);
        put16(out, static_cast<std::uint32_t>(extra.size()));
        out += extra;
    }
}

void appendEndRecords(std::string& out, std::uint64_t entryCount, std::uint64_t centralOffset,
                      std::uint64_t centralSize) {
    const bool zip64 = entryCount >= 0xFFFF || centralOffset >= max32 || centralSize >= max32;
    if (zip64) {
        // The ZIP64 record is taken to start right where the central directory ends, so nothing
        // may be written between them.
        const std::uint64_t recordOffset = centralOffset + centralSize;
        put32(out, 0x06064b50);
        // Two 16-bit, two 32-bit and four 64-bit fields follow: 4 + 8 + 32 = 44.
        put64(out, 44);  // the size of the rest of this record
        put16(out, madeByUnix | versionZip64);
        put16(out, versionZip64);
        put32(out, 0);
        put32(out, 0);
        put64(out, entryCount);
        put64(out, entryCount);
        put64(out, centralSize);
        put64(out, centralOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, recordOffset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // One value out of range puts markers in all these fields: with 70000 entries even a small
    // offset is read from the ZIP64 record.
    put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entryCount));
    put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entryCount));
    put32(out, zip64 ? max32 : static_cast<std::uint32_t>(centralSize));
    put32(out, zip64 ? max32 : static_cast<std::uint32_t>(centralOffset));
    put16(out, 0);
}

}  // namespace tessaline::share
