/*
 * Makes entity tags from a file's size and time, and compares them with the conditional headers of
 * a request.
 */
#include "http/file_validators.hpp"

#include <chrono>
#include <algorithm>
#include <cstdio>

#include "http/header_values.hpp"

namespace tessaline::http {

std::string fileEntityTag(std::uint64_t size, SystemTime modified) {
    // A time before 1970 gives a negative count, which the cast below turns into a large unsigned
    // number; the tag stays well formed.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(nanoseconds));
    return buffer;
}

bool ifRangeMatches(std::string_view ifRange, std::string_view entityTag, std::string_view lastModified) {
    ifRange = trimOptionalWhitespace(ifRange);
    if (ifRange.starts_with("W/")) return false;
    if (ifRange.starts_with('"')) return ifRange == entityTag;
    return ifRange == lastModified;
}

bool entityTagListMatches(std::string_view list, std::string_view tag) {
    std::size_t start = 0;
    while (start <= list.size()) {
        // A missing comma is taken as the end of the list, so start becomes list.size() + 1 and
        // the loop ends. Adding 1 to npos would wrap to 0 and start over.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string_view item = trimOptionalWhitespace(list.substr(start, comma - start));
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == "*" || item == tag) return true;
        start = comma + 1;
    }
    return false;
}

}  // namespace tessaline::http
