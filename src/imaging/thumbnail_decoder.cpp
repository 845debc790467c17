#include "imaging/thumbnail_decoder.hpp"

#ifdef TESSALINE_HAVE_LIBHEIF
#include "imaging/heif_decoder.hpp"
#endif
#ifdef _WIN32
#include "imaging/windows_codecs_decoder.hpp"
#endif

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QString>
#include <QtGlobal>

namespace tessaline::imaging {
namespace {

// About 10 to 20 KB for a 256-pixel photo; a picture full of fine detail is encoded again at a
// lower quality until it fits.
constexpr int jpegQualities[] = {78, 65, 50, 35};
constexpr qsizetype thumbnailBytesWanted = 20 * 1024;

Thumbnail refused(std::string reason, bool tooLarge = false) {
    Thumbnail result;
    result.tooLarge = tooLarge;
    result.reason = std::move(reason);
    return result;
}

// A cut-off file decodes to a picture with a grey or missing end, and only a warning says so.
thread_local bool endMissing = false;

void noteCutOffData(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("premature end"), Qt::CaseInsensitive)) endMissing = true;
}

// Transparent parts become white: a thumbnail is a JPEG.
QImage withoutAlpha(QImage image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}


// JPEG of an image already decoded, scaled down to the edge.
Thumbnail encode(QImage image, int edge) {
    if (image.width() > edge || image.height() > edge)
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = withoutAlpha(std::move(image));
    QByteArray bytes;
    for (const int quality : jpegQualities) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        writer.setOptimizedWrite(true);
        if (!writer.write(image))
            return refused("the thumbnail could not be encoded: " + writer.errorString().toStdString());
        if (bytes.size() <= thumbnailBytesWanted) break;
    }
    Thumbnail result;
    result.made = true;
    result.jpeg.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return result;
}

Thumbnail encode(DecodedPicture picture, int edge) {
    if (picture.image.isNull()) return refused(picture.reason, picture.tooLarge);
    return encode(std::move(picture.image), edge);
}

}  // namespace

Thumbnail makeThumbnail(const std::string& path, int edge) {
#ifdef TESSALINE_HAVE_LIBHEIF
    if (looksLikeHeif(path)) return encode(decodeHeif(path, edge, maximumPixels), edge);
#endif
    QImageReader reader(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
#ifdef _WIN32
    // What Qt's readers built into the program do not know (TIFF, WebP, HEIC ...) goes to the
    // codecs of Windows.
    if (!reader.canRead()) return encode(decodeWithWindowsCodecs(path, edge, maximumPixels), edge);
#endif
    const QSize stored = reader.size();  // from the header alone
    if (!stored.isValid() || stored.isEmpty()) {
        const QString why = reader.errorString();
        return refused(why.isEmpty() ? "not a picture" : why.toStdString());
    }
    if (static_cast<long long>(stored.width()) * stored.height() > maximumPixels)
        return refused("the picture is too large (" + std::to_string(stored.width()) + " x " +
                           std::to_string(stored.height()) + ")",
                       true);
    // The reader scales as it decodes where the format can (JPEG through libjpeg's scaled
    // decoding), so a camera photo is never expanded to its full size.
    if (stored.width() > edge || stored.height() > edge)
        reader.setScaledSize(stored.scaled(edge, edge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    endMissing = false;
    const QtMessageHandler previous = qInstallMessageHandler(noteCutOffData);
    QImage image = reader.read();
    qInstallMessageHandler(previous);
    if (image.isNull()) return refused(reader.errorString().toStdString());
    if (endMissing) return refused("the file ends early");
    return encode(std::move(image), edge);
}

}  // namespace tessaline::imaging
