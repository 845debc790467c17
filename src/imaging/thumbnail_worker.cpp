/*
 * Answers thumbnail requests from standard input one at a time until that input ends. Each line is
 * parsed, passed to makeThumbnail and answered before the next is read, so answers keep the order
 * of the requests. A failed request does not end the loop.
 */
#include "imaging/thumbnail_worker.hpp"

#include <QImageReader>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/thumbnail_protocol.hpp"
#include "imaging/thumbnail_decoder.hpp"
#include "imaging/worker_limits.hpp"

namespace tessaline::imaging {
namespace {

// Enough for the largest picture allowed (100 megapixels at 4 bytes) and its scaled copy.
constexpr int allocationLimitMegabytes = 600;

}  // namespace

int runThumbnailWorker() {
    limitThisProcess();
    QImageReader::setAllocationLimit(allocationLimitMegabytes);
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto ask = parseThumbnailAsk(line);
        if (!ask) {
            std::cout << thumbnailFailedLine(false, "malformed request") << std::flush;
            continue;
        }
        const Thumbnail thumbnail = makeThumbnail(ask->path, ask->edge);
        if (thumbnail.made) {
            // The size goes ahead of the bytes, because a JPEG may itself contain newlines.
            std::cout << thumbnailMadeLine(thumbnail.jpeg.size());
            std::cout.write(thumbnail.jpeg.data(), static_cast<std::streamsize>(thumbnail.jpeg.size()));
        } else {
            std::cout << thumbnailFailedLine(thumbnail.tooLarge, thumbnail.reason);
        }
        // Without a flush the answer could sit in the buffer while the parent waits for it.
        std::cout.flush();
    }
    return 0;
}

}  // namespace tessaline::imaging
