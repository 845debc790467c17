/*
 * Builds and parses the single-line messages of the thumbnail exchange. The builders end their
 * lines with a newline, while the parsers take a line without it and return nullopt for what they
 * cannot read.
 */
#include "base/thumbnail_protocol.hpp"

#include <charconv>

#include "base/percent_coding.hpp"

namespace tessaline {

namespace {
// A reason goes on one line, whatever the decoder wrote.
std::string oneLine(std::string_view text) {
    // A line break inside the reason would end the answer early and leave the rest to be read as
    // the next one.
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

// The number must fill the whole text: "", "12x" and " 12" are refused, as is a value too large
// for the type.
template <typename Number>
std::optional<Number> wholeNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}  // namespace

std::string thumbnailAskLine(const ThumbnailAsk& ask) {
    return std::to_string(ask.edge) + " " + percentEncodeComponent(ask.path) + "\n";
}

std::optional<ThumbnailAsk> parseThumbnailAsk(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto edge = wholeNumber<int>(line.substr(0, space));
    auto path = percentDecodeUtf8(line.substr(space + 1));
    if (!edge || *edge <= 0 || !path) return std::nullopt;
    return ThumbnailAsk{*edge, std::move(*path)};
}

std::string thumbnailMadeLine(std::size_t jpegBytes) { return "ok " + std::to_string(jpegBytes) + "\n"; }

std::string thumbnailFailedLine(bool tooLarge, std::string_view reason) {
    return std::string("fail ") + (tooLarge ? "too-large " : "unreadable ") + oneLine(reason) + "\n";
}

std::optional<ThumbnailAnswer> parseThumbnailAnswer(std::string_view line) {
    if (line.starts_with("ok ")) {
        const auto bytes = wholeNumber<std::size_t>(line.substr(3));
        if (!bytes) return std::nullopt;
        return ThumbnailAnswer{true, *bytes, {}};
    }
    if (line.starts_with("fail ")) {
        // Skips the kind after the five characters of "fail ": "fail too-large 9000 wide" gives
        // the reason "9000 wide".
        const auto space = line.find(' ', 5);
        return ThumbnailAnswer{false, 0, space == std::string_view::npos ? "unreadable" : std::string(line.substr(space + 1))};
    }
    return std::nullopt;
}

}  // namespace tessaline
