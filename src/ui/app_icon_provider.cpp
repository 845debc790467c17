/*
 * Serves the icon in two steps: iconBytes finds the bytes of an icon file, then decodeIcon picks
 * one of the pictures in them and scales it. Nothing is kept between requests, so each one reads
 * and decodes the icon again.
 */
#include "ui/app_icon_provider.hpp"

#include <QBuffer>
#include <QImageReader>

#include "base/embedded_assets.hpp"
#include "base/file_access.hpp"
#include "base/paths.hpp"

namespace tessaline::ui {

namespace {
constexpr const char* iconKey = "assets/ftp.ico";
}

// Loaded off the GUI thread: the icon may come from the disk.
AppIconProvider::AppIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading) {}

QByteArray AppIconProvider::iconBytes() {
    if (const auto program = executablePath()) {
        // The embedded copy stands in for a file that cannot be read, not for one that fails to
        // decode.
        if (const auto bytes = readSmallFile(joinPath(parentDirectory(*program), iconKey)))
            return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
    }
    if (const auto embedded = findEmbeddedAsset(iconKey))
        return QByteArray(embedded->data(), static_cast<qsizetype>(embedded->size()));
    return {};
}

QImage AppIconProvider::requestImage(const QString&, QSize* size, const QSize& requestedSize) {
    QImage best = decodeIcon(iconBytes(), requestedSize);
    if (size) *size = best.size();
    return best;
}

QImage AppIconProvider::decodeIcon(QByteArray bytes, const QSize& requestedSize) {
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ico");
    // An icon file holds several sizes: take the one that best fits what is asked for.
    QImage best;
    const int wanted = requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 32;
    // At least one read is tried even when the reader reports no images; image 0 needs no jump.
    for (int i = 0; i < std::max(reader.imageCount(), 1); ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (image.isNull()) continue;
        // Lower is better: with 40 wanted, a width of 48 scores 8 and a width of 32 scores 4 * 8 =
        // 32, so 48 wins.
        const auto fit = [wanted](const QImage& candidate) {
            const int side = candidate.width();
            return side >= wanted ? side - wanted : 4 * (wanted - side);  // prefer scaling down
        };
        if (best.isNull() || fit(image) < fit(best)) best = image;
    }
    // The aspect ratio is kept, so a square icon asked for at 64x32 comes out as 32x32.
    if (!best.isNull() && requestedSize.isValid())
        best = best.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return best;
}

}  // namespace tessaline::ui
