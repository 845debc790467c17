/*
 * Reads the sign and the digits separately, so that an unsigned magnitude can cover the whole
 * signed 64-bit range before the sign is applied.
 */
#include "ui/port_text.hpp"

#include <charconv>

namespace tessaline::ui {

std::optional<std::int64_t> portFromFieldText(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars takes no sign of its own here, so "+-5" and "--5" stay non-numbers.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return fallbackFtpPort;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // "21a" stops before the end and a number beyond 64 bits reports an error; both give the
    // fallback.
    if (error != std::errc() || end != digits.data() + digits.size()) return fallbackFtpPort;
    constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > largest + (negative ? 1 : 0)) return fallbackFtpPort;
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // The magnitude of INT64_MIN does not fit a signed value, so it cannot be negated like the
    // others.
    return magnitude == largest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

}  // namespace tessaline::ui
