#pragma once

#include <string_view>

namespace tessaline::http {

// A header value or list item without the spaces and tabs around it.
inline std::string_view trimOptionalWhitespace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace tessaline::http
