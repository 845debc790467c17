#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/time_format.hpp"

namespace tessaline::http {

// A strong entity tag for a file's content, made from its size and modification time:
// "\"<size>-<nanoseconds since 1970>\"" in hexadecimal.
std::string fileEntityTag(std::uint64_t size, SystemTime modified);

// Whether an If-Range value still names the file: its entity tag, or its Last-Modified date,
// compared exactly. A weak tag never matches.
bool ifRangeMatches(std::string_view ifRange, std::string_view entityTag, std::string_view lastModified);

// Whether an If-None-Match list names the tag (weak comparison: "W/" ignored; "*" names any).
bool entityTagListMatches(std::string_view list, std::string_view tag);

}  // namespace tessaline::http
