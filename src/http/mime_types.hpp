#pragma once

#include <string>
#include <string_view>

#include "base/ascii_case.hpp"

namespace tessaline::http {

// The content type sent for a file extension (lower-case, with its leading dot; compared
// exactly). Unknown extensions, the empty text included, give application/octet-stream.
std::string_view getMimeType(std::string_view extension);

// How a file is answered on the viewing route: its content type and whether a browser may show it
// in the page (media, images, PDF, text). Markup and scripts (HTML, SVG, JavaScript) would run in
// the page's own origin, so they, and every type a browser would not show, are downloads;
// source-like text is shown as plain text.
struct ViewType {
    std::string_view contentType;
    bool inlineAllowed = false;
};
ViewType getViewType(std::string_view extension);

// The extension of a file's base name: from its last dot to the end, dot included; a name whose
// only dot is its first character has none.
std::string fileExtension(std::string_view baseName);

using tessaline::toLowerAscii;

}  // namespace tessaline::http
