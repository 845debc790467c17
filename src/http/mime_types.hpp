#pragma once

#include <string>
#include <string_view>

#include "base/ascii_case.hpp"

namespace tessaline::http {

// The content type sent for a file extension (lower-case, with its leading dot; compared
// exactly). Unknown extensions, the empty text included, give application/octet-stream.
std::string_view getMimeType(std::string_view extension);

// The extension of a file's base name: from its last dot to the end, dot included; a name whose
// only dot is its first character has none.
std::string fileExtension(std::string_view baseName);

using tessaline::toLowerAscii;

}  // namespace tessaline::http
