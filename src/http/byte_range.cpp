/*
 * Turns a Range header and a file size into the stretch of the file to send. Both forms, a suffix
 * and a first position with an optional last, are cut to the file's end, so a part lies within the
 * file.
 */
#include "http/byte_range.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/ascii_case.hpp"
#include "http/header_values.hpp"

namespace tessaline::http {
namespace {

// A run of decimal digits; nothing when empty, not all digits or beyond 64 bits.
std::optional<std::uint64_t> parseDigits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 still fits,
        // giving the 64-bit maximum, and a 6 is refused.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

ByteRangeChoice chooseByteRange(std::string_view rangeHeader, std::uint64_t size) {
    using Kind = ByteRangeChoice::Kind;
    const ByteRangeChoice whole{};
    const std::size_t equals = rangeHeader.find('=');
    if (equals == std::string_view::npos) return whole;
    if (toLowerAscii(trimOptionalWhitespace(rangeHeader.substr(0, equals))) != "bytes") return whole;
    const std::string_view rangeSet = trimOptionalWhitespace(rangeHeader.substr(equals + 1));
    if (rangeSet.find(',') != std::string_view::npos) return whole;  // several ranges: answered whole
    const std::size_t dash = rangeSet.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view firstText = trimOptionalWhitespace(rangeSet.substr(0, dash));
    const std::string_view lastText = trimOptionalWhitespace(rangeSet.substr(dash + 1));

    if (firstText.empty()) {  // the last n bytes
        const auto suffix = parseDigits(lastText);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return {Kind::unsatisfiable};
        // For 1000 bytes, "bytes=-200" gives first 800 and length 200, and "bytes=-5000" gives the
        // whole file as a part.
        const std::uint64_t length = std::min(*suffix, size);
        return {Kind::part, size - length, length};
    }
    const auto first = parseDigits(firstText);
    if (!first) return whole;
    // An empty file is set apart because size - 1 would wrap around; the size check further down
    // then finds any first position unsatisfiable.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto parsed = parseDigits(lastText);
        // Compared before the cut below, so "bytes=5-3" is ignored while "bytes=900-5000" of 1000
        // bytes becomes 900 to 999, length 100.
        if (!parsed || *parsed < *first) return whole;  // reversed: not a valid range
        last = std::min(*parsed, last);
    }
    if (*first >= size) return {Kind::unsatisfiable};
    return {Kind::part, *first, last - *first + 1};
}

}  // namespace tessaline::http
