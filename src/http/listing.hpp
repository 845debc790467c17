#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "base/local_time.hpp"

namespace tessaline::http {

struct ListingEntry {
    std::string name;
    bool isDirectory = false;
    std::optional<std::uint64_t> size;  // regular files only
    SystemTime lastModified{};
};

// The JSON object of one entry: {"name":..,"isDirectory":..,"size":..,"lastModified":..}.
std::string listingEntryJson(const ListingEntry& entry);

// Reads one directory entry's status, following links. A dangling link is listed as a
// non-directory without size, dated by the link itself.
ListingEntry readListingEntry(const std::string& directory, const std::string& name);

// The JSON array of a directory's immediate entries in file-system order. Sets `error` when the
// directory cannot be read.
std::string listDirectoryJson(const std::string& directory, std::error_code& error);

}  // namespace tessaline::http
