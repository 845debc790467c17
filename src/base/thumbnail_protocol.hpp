#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// What the program and its thumbnail child say to each other, one line each way per picture:
// the parent asks "<edge> <percent-encoded path>\n"; the child answers "ok <byte count>\n"
// followed by the JPEG's bytes, or "fail <unreadable|too-large> <reason>\n".

struct ThumbnailAsk {
    int edge = 0;
    std::string path;
};

std::string thumbnailAskLine(const ThumbnailAsk& ask);
// The ask in a line read by the child (without its newline); nothing when it is malformed.
std::optional<ThumbnailAsk> parseThumbnailAsk(std::string_view line);

std::string thumbnailMadeLine(std::size_t jpegBytes);
std::string thumbnailFailedLine(bool tooLarge, std::string_view reason);

struct ThumbnailAnswer {
    bool made = false;
    std::size_t jpegBytes = 0;  // when made: how many bytes follow the line
    std::string reason;         // when not
};
// The answer in a line read by the parent (without its newline); nothing when it is none.
std::optional<ThumbnailAnswer> parseThumbnailAnswer(std::string_view line);

}  // namespace tessaline
