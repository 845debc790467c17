#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/time_format.hpp"

namespace tessaline::share {

// The records of a ZIP archive written in one pass without compression: each file's data is
// followed by a data descriptor with its CRC and sizes; ZIP64 forms where a size, an offset or
// the number of entries needs them. Names are UTF-8 (flag bit 11) with "/" separators; a
// folder's name ends with "/".

// DOS date (high 16 bits) and time (low 16 bits) of a time in local time, within 1980..2107.
std::uint32_t dosDateTime(SystemTime time);

struct ZipEntry {
    std::string name;
    bool isDirectory = false;
    std::uint32_t dosTime = 0;
    bool zip64 = false;                // a file of 4 GiB or more: ZIP64 local header and descriptor
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;            // the bytes stored (no compression: both sizes)
};

// Whether a file of this size (as it was when opened) gets the ZIP64 local header.
bool needsZip64(std::uint64_t size);

void appendLocalHeader(std::string& out, const ZipEntry& entry);
// Only for files (folders have no data and no descriptor).
void appendDataDescriptor(std::string& out, const ZipEntry& entry);
void appendCentralHeader(std::string& out, const ZipEntry& entry);
// The end records: ZIP64 end record and locator when needed, then the classic end record.
void appendEndRecords(std::string& out, std::uint64_t entryCount, std::uint64_t centralOffset,
                      std::uint64_t centralSize);

}  // namespace tessaline::share
