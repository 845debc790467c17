#pragma once

#include <string>

#include "imaging/decoded_picture.hpp"

namespace tessaline::imaging {

// Whether a file's first bytes say it is HEIF (HEIC, AVIF), which Qt's readers do not read.
bool looksLikeHeif(const std::string& path);

// The picture upright, at least `edge` pixels on its long side where the file allows: an
// embedded thumbnail that large is taken instead of the full picture.
DecodedPicture decodeHeif(const std::string& path, int edge, long long maximumPixels);

}  // namespace tessaline::imaging
