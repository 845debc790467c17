#pragma once

#include <string>

namespace tessaline::imaging {

// The largest picture a thumbnail is made of; a header that claims more is refused unread.
inline constexpr long long maximumPixels = 100'000'000;

struct Thumbnail {
    bool made = false;
    bool tooLarge = false;  // refused by its header's size, nothing decoded
    std::string jpeg;       // when made
    std::string reason;     // when not
};

// A JPEG of the picture in `path`, at most `edge` pixels on its long side, upright as its EXIF
// orientation says, transparency shown on white. The format is read from the content, not the
// name. JPEGs are decoded at the smallest scale (1/2, 1/4, 1/8) that still covers `edge`.
Thumbnail makeThumbnail(const std::string& path, int edge);

}  // namespace tessaline::imaging
