#pragma once

#include <QImage>
#include <string>

namespace tessaline::imaging {

// Whether a file's first bytes say it is HEIF (HEIC, AVIF), which Qt's readers do not read.
bool looksLikeHeif(const std::string& path);

struct HeifPicture {
    QImage image;        // null when not decoded
    std::string reason;  // when not
    bool tooLarge = false;
};

// The picture upright, at least `edge` pixels on its long side where the file allows: an
// embedded thumbnail that large is taken instead of the full picture.
HeifPicture decodeHeif(const std::string& path, int edge, long long maximumPixels);

}  // namespace tessaline::imaging
