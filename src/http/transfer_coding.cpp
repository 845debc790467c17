/*
 * Splits every value at its commas and accepts either no values at all or a list whose one
 * non-empty item is chunked.
 */
#include "http/transfer_coding.hpp"

#include "base/ascii_case.hpp"
#include "http/header_values.hpp"

namespace tessaline::http {

bool refusesTransferCoding(const std::vector<std::string_view>& values) {
    if (values.empty()) return false;
    std::size_t codings = 0;
    for (std::string_view value : values) {
        while (true) {
            const std::size_t comma = value.find(',');
            const std::string_view coding = trimOptionalWhitespace(value.substr(0, comma));
            // Empty list items count for nothing.
            if (!coding.empty()) {
                if (!equalsIgnoringAsciiCase(coding, "chunked")) return true;
                ++codings;
            }
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
    }
    // Zero is refused too: a header holding only ", ," was sent but names no coding. "chunked,
    // chunked" counts two.
    return codings != 1;
}

}  // namespace tessaline::http
