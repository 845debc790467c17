/*
 * Reads the two kinds of header value an upload carries, numbers and metadata pairs, strictly: an
 * unfit value gives nullopt, which is kept apart from the empty map that a blank metadata header
 * gives.
 */
#include "http/tus_headers.hpp"

#include <charconv>

#include "base/base64.hpp"

namespace tessaline::http {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::uint64_t> parseUploadNumber(std::string_view value) {
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Digits must reach the very end, so "12 " fails on `end`, and 18446744073709551616, one past
    // 64 bits, fails on `error`.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return number;
}

std::optional<std::map<std::string, std::string>> parseUploadMetadata(std::string_view value) {
    std::map<std::string, std::string> pairs;
    if (trimmed(value).empty()) return pairs;
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string_view pair = trimmed(value.substr(0, comma));
        const std::size_t space = pair.find(' ');
        const std::string_view key = pair.substr(0, space);
        // An empty piece ends here too, so "a,,b" and the trailing comma of "a," make the header
        // invalid.
        if (key.empty() || key.find('\t') != std::string_view::npos) return std::nullopt;
        std::string decoded;
        if (space != std::string_view::npos) {
            const auto bytes = base64Decode(pair.substr(space + 1));
            if (!bytes) return std::nullopt;
            decoded = *bytes;
        }
        // emplace keeps the first pair and reports false for a repeated key.
        if (!pairs.emplace(std::string(key), std::move(decoded)).second) return std::nullopt;
        if (comma == std::string_view::npos) return pairs;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace tessaline::http
