#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_access.hpp"
#include "base/time_format.hpp"
#include "share/body_source.hpp"

namespace tessaline::share {

struct ListingEntry {
    std::string name;
    bool isDirectory = false;
    std::optional<std::uint64_t> size;  // regular files only
    SystemTime lastModified{};
};

// The JSON object of one entry: {"name":..,"isDirectory":..,"size":..,"lastModified":..}. A
// search names its entries by their path under the share: {"path":..,...} with `nameKey` "path".
std::string listingEntryJson(const ListingEntry& entry, std::string_view nameKey = "name");

// Reads one entry of an open directory, following links. A dangling link is listed as a
// non-directory without size, dated by the link itself. Nothing when the entry has gone since it
// was read from the directory; throws std::system_error when its status cannot be read.
std::optional<ListingEntry> readListingEntry(const DirectoryReader& directory, const std::string& name);

// The JSON array of a directory's immediate entries in file-system order, made a few hundred
// entries at a time.
class DirectoryListingSource final : public BodySource {
public:
    // Opens the directory; `error` is set when it cannot be read.
    DirectoryListingSource(const std::string& directory, std::error_code& error);
    bool produce(std::string& out, std::size_t budget) override;

private:
    DirectoryReader reader_;
    bool opened_ = false;
    bool anyEntry_ = false;
};

}  // namespace tessaline::share
