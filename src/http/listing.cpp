/*
 * Turns directory entries into JSON, one object each or a whole folder as an array.
 * listDirectoryJson() takes names from a DirectoryReader, reads each one's status with
 * readListingEntry() and appends the text as it goes. Failures arrive both as error codes and as
 * exceptions, and the array function reports both through `error`.
 */
#include "http/listing.hpp"

#include <boost/json.hpp>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"


namespace tessaline::http {
namespace {

void appendEntry(std::string& out, const ListingEntry& entry) {
    out += "{\"name\":";
    // serialize() adds the quotes and escapes. File names may hold any bytes while JSON must be
    // UTF-8, so the name is cleaned first.
    out += boost::json::serialize(boost::json::string_view(sanitizeUtf8(entry.name)));
    out += entry.isDirectory ? ",\"isDirectory\":true" : ",\"isDirectory\":false";
    out += ",\"size\":";
    out += entry.size ? std::to_string(*entry.size) : std::string("null");
    out += ",\"lastModified\":\"";
    out += formatIsoLocal(entry.lastModified);
    out += "\"}";
}

}  // namespace

std::string listingEntryJson(const ListingEntry& entry) {
    std::string out;
    appendEntry(out, entry);
    return out;
}

ListingEntry readListingEntry(const std::string& directory, const std::string& name) {
    const std::string path = joinPath(directory, name);
    ListingEntry entry;
    entry.name = name;
    std::error_code error;
    FileStatus status = statFollowingLinks(path, error);
    // Falls back to the link itself when its target cannot be reached, so a broken link stays in
    // the listing.
    if (error || status.kind == FileKind::missing) status = statNoFollow(path, error);
    if (error) throw std::system_error(error, "cannot read the status of " + path);
    entry.isDirectory = status.kind == FileKind::directory;
    if (status.kind == FileKind::regular) entry.size = status.size;
    entry.lastModified = status.modified;
    return entry;
}

std::string listDirectoryJson(const std::string& directory, std::error_code& error) {
    std::string out = "[";
    bool first = true;
    const auto add = [&](const std::string& name) {
        if (!first) out += ',';
        first = false;
        // An entry whose status cannot be read throws and fails the whole listing; it is not
        // skipped.
        appendEntry(out, readListingEntry(directory, name));
    };
    try {
        DirectoryReader reader(directory, error);
        if (error) return {};
        while (const auto name = reader.next(error)) add(*name);
        if (error) return {};
    } catch (const std::system_error& failure) {
        error = failure.code();
        // The unfinished array is dropped. The empty string returned is not valid JSON, so callers
        // must look at `error` first.
        return {};
    }
    out += ']';
    error.clear();
    return out;
}

}  // namespace tessaline::http
