/*
 * Turns directory entries into JSON, as single objects or as one array made piece by piece. For
 * the array, produce() takes names from the reader, readListingEntry() looks up each status and
 * appendEntry() writes the object. The opened_ and anyEntry_ flags last from one call to the next,
 * which keeps the bracket and commas right across pieces.
 */
#include "share/listing.hpp"

#include <boost/json.hpp>

#include "base/utf8.hpp"

namespace tessaline::share {
namespace {

// Names that need no escaping (valid UTF-8 without quotes, back slashes or control characters,
// nearly all of them) are copied as they are.
void appendJsonString(std::string& out, std::string_view text) {
    bool plain = isValidUtf8(text);
    for (std::size_t i = 0; plain && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        plain = c >= 0x20 && c != '"' && c != '\\';
    }
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += boost::json::serialize(boost::json::string_view(sanitizeUtf8(text)));
}

// Digits come out lowest first and are then copied backwards: 507 is stored as 7, 0, 5. The loop
// runs once even for zero, giving "0", and 24 places hold the 20 digits of the largest 64-bit
// value.
void appendDecimal(std::string& out, std::uint64_t value) {
    char digits[24];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length > 0) out += digits[--length];
}

void appendEntry(std::string& out, const ListingEntry& entry, std::string_view nameKey = "name") {
    out += "{\"";
    out += nameKey;
    out += "\":";
    appendJsonString(out, entry.name);
    out += entry.isDirectory ? ",\"isDirectory\":true" : ",\"isDirectory\":false";
    out += ",\"size\":";
    if (entry.size)
        appendDecimal(out, *entry.size);
    else
        out += "null";
    out += ",\"lastModified\":\"";
    out += formatIsoLocal(entry.lastModified);
    out += "\"}";
}

}  // namespace

std::string listingEntryJson(const ListingEntry& entry, std::string_view nameKey) {
    std::string out;
    appendEntry(out, entry, nameKey);
    return out;
}

std::optional<ListingEntry> readListingEntry(const DirectoryReader& directory, const std::string& name) {
    std::error_code error;
    FileStatus status = directory.entryStatus(name, true, error);
    // When the link's target is missing or cannot be read, the link itself is looked at. A name
    // missing from this second look as well is really gone.
    if (error || status.kind == FileKind::missing) status = directory.entryStatus(name, false, error);
    if (error) throw std::system_error(error, "cannot read the status of " + name);
    if (status.kind == FileKind::missing) return std::nullopt;
    ListingEntry entry;
    entry.name = name;
    entry.isDirectory = status.kind == FileKind::directory;
    // Folders and dangling links keep an empty size, which is written as null.
    if (status.kind == FileKind::regular) entry.size = status.size;
    entry.lastModified = status.modified;
    return entry;
}

DirectoryListingSource::DirectoryListingSource(const std::string& directory, std::error_code& error)
    : reader_(directory, error) {}

bool DirectoryListingSource::produce(std::string& out, std::size_t budget) {
    if (!opened_) {
        out += '[';
        opened_ = true;
    }
    // The budget counts from what `out` already holds: with 100 bytes there and a budget of 4096,
    // entries are added until it has at least 4196. The last one is written whole, so it may go
    // past.
    const std::size_t limit = out.size() + budget;
    std::error_code error;
    while (out.size() < limit) {
        const auto name = reader_.next(error);
        if (error) throw std::system_error(error, "cannot read the directory");
        if (!name) {
            out += ']';
            return false;
        }
        const auto entry = readListingEntry(reader_, *name);
        if (!entry) continue;
        // The comma waits until an entry is known to exist, so one that vanished leaves no gap,
        // and an empty folder gives "[]".
        if (anyEntry_) out += ',';
        anyEntry_ = true;
        appendEntry(out, *entry);
    }
    return true;
}

}  // namespace tessaline::share
