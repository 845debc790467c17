/*
 * Recognises HEIF files by their first bytes and decodes them through libheif into a QImage.
 * Decoding opens the file, checks the main picture's size against the pixel limit, picks an
 * embedded thumbnail if one is large enough, and copies the decoded pixels out. Each libheif
 * object goes into an owning pointer once it is obtained, so the early returns release what was
 * opened.
 */
#include "imaging/heif_decoder.hpp"

#include <libheif/heif.h>

#include <QFile>
#include <memory>
#include <vector>

namespace tessaline::imaging {
namespace {

// One deleter for the three libheif types; the overload picks the matching release call.
struct Release {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(const heif_image* image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, Release>;
using Handle = std::unique_ptr<heif_image_handle, Release>;
using Image = std::unique_ptr<heif_image, Release>;

long longSide(heif_image_handle* handle) {
    return std::max(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
}

}  // namespace

bool looksLikeHeif(const std::string& path) {
    QFile file(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(64);
    const auto kind = heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), static_cast<int>(head.size()));
    // "Maybe" is accepted too, which leaves the verdict to the decoder. A file that cannot be
    // opened counts as not HEIF.
    return kind == heif_filetype_yes_supported || kind == heif_filetype_maybe;
}

DecodedPicture decodeHeif(const std::string& path, int edge, long long maximumPixels) {
    DecodedPicture result;
    Context context(heif_context_alloc());
    if (!context) return {QImage(), "out of memory"};
    heif_error error = heif_context_read_from_file(context.get(), path.c_str(), nullptr);
    if (error.code != heif_error_Ok) return {QImage(), error.message};
    heif_image_handle* primary = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primary);
    if (error.code != heif_error_Ok) return {QImage(), error.message};
    Handle handle(primary);
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, more than a 32-bit int holds. The
    // limit applies to the main picture even when a thumbnail would be enough, and is checked
    // before any pixels are decoded.
    const long long pixels = static_cast<long long>(heif_image_handle_get_width(primary)) *
                             heif_image_handle_get_height(primary);
    if (pixels <= 0) return {QImage(), "the picture has no size"};
    if (pixels > maximumPixels) {
        result.reason = "the picture is too large";
        result.tooLarge = true;
        return result;
    }

    // Phones store a small copy beside the photo: the smallest one that still covers the edge.
    Handle chosen;
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count > 0) {
        std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
        heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
        // With an edge of 256 and thumbnails of 160, 320 and 512, the first is too small, 320 is
        // taken and 512 does not replace it. If none reaches the edge, `chosen` stays empty and
        // the main picture is decoded. A thumbnail that cannot be opened is skipped.
        for (const heif_item_id id : ids) {
            heif_image_handle* candidate = nullptr;
            if (heif_image_handle_get_thumbnail(primary, id, &candidate).code != heif_error_Ok) continue;
            // Owned at once, so a candidate that is not chosen is released at the end of its
            // round.
            Handle owned(candidate);
            if (longSide(candidate) >= edge && (!chosen || longSide(candidate) < longSide(chosen.get())))
                chosen = std::move(owned);
        }
    }
    heif_image* decoded = nullptr;
    // Without options libheif applies the file's rotation and mirroring, which makes the result
    // upright. Interleaved RGB has the same byte layout as Format_RGB888 below.
    error = heif_decode_image(chosen ? chosen.get() : primary, &decoded, heif_colorspace_RGB,
                              heif_chroma_interleaved_RGB, nullptr);
    if (error.code != heif_error_Ok) return {QImage(), error.message};
    Image image(decoded);
    // Rows may be padded, so the distance between them comes from libheif and is passed to QImage
    // rather than derived from the width.
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (plane == nullptr || width <= 0 || height <= 0) return {QImage(), "the picture has no pixels"};
    // Copied: the plane goes with the decoded image.
    result.image = QImage(plane, width, height, stride, QImage::Format_RGB888).copy();
    return result;
}

}  // namespace tessaline::imaging
