#pragma once

#include <QImage>
#include <string>

namespace tessaline::imaging {

// A picture decoded by one of the decoders that Qt's readers do not cover, upright, at least the
// asked edge on its long side where the file allows.
struct DecodedPicture {
    QImage image;        // null when not decoded
    std::string reason;  // when not
    bool tooLarge = false;
};

}  // namespace tessaline::imaging
