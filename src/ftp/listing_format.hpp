#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/time_format.hpp"

namespace tessaline::ftp {

struct EntryFacts {
    std::string name;
    bool isDirectory = false;
    unsigned permissions = 0;  // the nine rwx bits of the mode
    std::uint64_t size = 0;
    SystemTime modified{};
};

// "-rw-rw-rw- 1 ftp ftp 5120 Mar 07 14:05 report.pdf" (local time), with CR LF.
std::string longListLine(const EntryFacts& entry);

// "report.pdf", with CR LF: one line of NLST.
std::string nameListLine(const EntryFacts& entry);

// "type=file;modify=20240305140709;size=5120; report.pdf" (UTC), with CR LF.
std::string machineListLine(const EntryFacts& entry);

}  // namespace tessaline::ftp
