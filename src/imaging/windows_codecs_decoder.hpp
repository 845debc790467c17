#pragma once

#include <string>

#include "imaging/decoded_picture.hpp"

namespace tessaline::imaging {

// Pictures that Qt's own readers in the Windows program do not know (TIFF, WebP, HEIC, AVIF ...),
// decoded with the Windows Imaging Component: whatever codecs this Windows has installed. The
// picture comes back upright and scaled to `edge` on its long side; a header that claims more
// than `maximumPixels` is refused before anything is decoded, and a kind of picture this machine
// has no codec for is refused like an unreadable one.
DecodedPicture decodeWithWindowsCodecs(const std::string& path, int edge, long long maximumPixels);

}  // namespace tessaline::imaging
