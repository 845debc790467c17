/*
 * Decodes the first frame of a picture file with the Windows Imaging Component and returns a Qt
 * image, or a refusal with its reason. Control runs down a chain of COM objects (decoder, frame,
 * scaler when needed, format converter) in which a later one draws its pixels from the one before.
 * The size is checked before the scaler and converter are made, the pixels are copied out at the
 * end, and the finished picture is then turned upright.
 */
#include "imaging/windows_codecs_decoder.hpp"

#include <windows.h>
#include <propidl.h>
#include <wincodec.h>

#include <QTransform>
#include <cstdio>
#include <utility>

#include "base/paths.hpp"

namespace tessaline::imaging {
namespace {

// Holds one reference to a COM object.
template <class Interface>
class ComRef {
public:
    ComRef() = default;
    // A copy would release the same reference a second time.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (object_) object_->Release();
    }
    Interface* operator->() const { return object_; }
    Interface* get() const { return object_; }
    // For calls that return an object through a pointer argument. What is already held would be
    // overwritten without a Release, so the holder must be empty.
    Interface** put() { return &object_; }
    void** putVoid() { return reinterpret_cast<void**>(&object_); }

private:
    Interface* object_ = nullptr;
};

// The decoding child is single-threaded; COM is set up once for its whole life. Already set up
// otherwise (a single-threaded apartment) serves the codecs as well.
bool comReady() {
    // The outcome is kept as well: after a failed first call, later ones report failure without
    // trying again.
    static const bool ready = [] {
        const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
    }();
    return ready;
}

DecodedPicture refused(std::string reason, bool tooLarge = false) {
    DecodedPicture result;
    result.reason = std::move(reason);
    result.tooLarge = tooLarge;
    return result;
}

std::string describe(HRESULT code) {
    switch (code) {
        case WINCODEC_ERR_COMPONENTNOTFOUND:
        case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
            return "not a kind of picture this PC can decode";
        case WINCODEC_ERR_BADHEADER:
        case WINCODEC_ERR_BADIMAGE:
        case WINCODEC_ERR_BADSTREAMDATA:
        case WINCODEC_ERR_STREAMREAD:
        case WINCODEC_ERR_STREAMNOTAVAILABLE:
        case HRESULT_FROM_WIN32(ERROR_HANDLE_EOF):
            return "the picture is damaged or cut off";
        case E_OUTOFMEMORY:
            return "out of memory";
        // Other codes are shown in hex so that they can be looked up. The text takes 51 characters
        // and its terminator, within the 64.
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "the picture could not be decoded (error 0x%08lX)",
                          static_cast<unsigned long>(code));
            return text;
        }
    }
}

// The EXIF orientation (1 to 8) where the file has one: the photo policy name first, then where
// JPEG and TIFF keep the tag.
int orientationOf(IWICBitmapFrameDecode* frame) {
    ComRef<IWICMetadataQueryReader> metadata;
    if (FAILED(frame->GetMetadataQueryReader(metadata.put()))) return 1;
    for (const wchar_t* query : {L"System.Photo.Orientation", L"/app1/ifd/{ushort=274}", L"/ifd/{ushort=274}"}) {
        PROPVARIANT value;
        ::PropVariantInit(&value);
        // Starts at zero for every query, so a missing value, another type or a number outside 1
        // to 8 moves on to the next name.
        int orientation = 0;
        if (SUCCEEDED(metadata->GetMetadataByName(query, &value))) {
            if (value.vt == VT_UI2) orientation = value.uiVal;
            else if (value.vt == VT_UI4) orientation = static_cast<int>(value.ulVal);
            else if (value.vt == VT_I4) orientation = value.lVal;
        }
        ::PropVariantClear(&value);
        if (orientation >= 1 && orientation <= 8) return orientation;
    }
    return 1;
}

// The stored picture turned as its orientation tag says.
QImage upright(QImage image, int orientation) {
    // Orientations 2, 5 and 7 are flipped left to right first and then turned clockwise; the order
    // matters. With 5, the stored top left pixel goes to the top right, and the turn by 270
    // degrees brings it back to the top left, so that rows and columns change places. Orientation
    // 4 is a plain top to bottom flip and returns early.
    const bool mirror = orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
    if (orientation == 4) return image.mirrored(false, true);
    if (mirror) image = image.mirrored(true, false);
    int degrees = 0;
    switch (orientation) {
        case 3: degrees = 180; break;
        case 5:
        case 8: degrees = 270; break;
        case 6:
        case 7: degrees = 90; break;
        default: break;
    }
    return degrees == 0 ? image : image.transformed(QTransform().rotate(degrees));
}

}  // namespace

DecodedPicture decodeWithWindowsCodecs(const std::string& path, int edge, long long maximumPixels) {
    if (!comReady()) return refused("the Windows picture codecs cannot be used");
    ComRef<IWICImagingFactory> factory;
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  factory.putVoid())))
        return refused("the Windows picture codecs cannot be used");
    ComRef<IWICBitmapDecoder> decoder;
    HRESULT result = factory->CreateDecoderFromFilename(pathFromUtf8(path).wstring().c_str(), nullptr, GENERIC_READ,
                                                        WICDecodeMetadataCacheOnDemand, decoder.put());
    if (FAILED(result)) return refused(describe(result));
    ComRef<IWICBitmapFrameDecode> frame;
    if (FAILED(result = decoder->GetFrame(0, frame.put()))) return refused(describe(result));
    UINT width = 0, height = 0;
    if (FAILED(result = frame->GetSize(&width, &height))) return refused(describe(result));
    if (width == 0 || height == 0) return refused("not a picture");
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and pass.
    if (static_cast<long long>(width) * height > maximumPixels)
        return refused("the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")",
                       true);

    // Scaled while it is decoded: the scaler lets a decoder that can decode at a smaller size do
    // so, and never holds more than a few rows of the full picture.
    IWICBitmapSource* source = frame.get();
    // Declared outside the block below because source may point to it until the pixels are copied.
    ComRef<IWICBitmapScaler> scaler;
    UINT outWidth = width, outHeight = height;
    if (width > static_cast<UINT>(edge) || height > static_cast<UINT>(edge)) {
        // With an edge of 256, 4000 x 3000 becomes 256 x 192. A strip of 20000 x 10 would come out
        // 256 x 0, so the shorter side is raised to 1. Pictures already within the edge are not
        // enlarged.
        const QSize scaled = QSize(static_cast<int>(width), static_cast<int>(height))
                                 .scaled(edge, edge, Qt::KeepAspectRatio)
                                 .expandedTo(QSize(1, 1));
        outWidth = static_cast<UINT>(scaled.width());
        outHeight = static_cast<UINT>(scaled.height());
        if (FAILED(result = factory->CreateBitmapScaler(scaler.put())) ||
            FAILED(result = scaler->Initialize(frame.get(), outWidth, outHeight, WICBitmapInterpolationModeFant)))
            return refused(describe(result));
        source = scaler.get();
    }
    ComRef<IWICFormatConverter> converter;
    if (FAILED(result = factory->CreateFormatConverter(converter.put())) ||
        FAILED(result = converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                              0.0, WICBitmapPaletteTypeCustom)))
        return refused(describe(result));

    // 32bppPBGRA is, byte for byte, Qt's premultiplied ARGB32 on a little-endian machine.
    QImage image(static_cast<int>(outWidth), static_cast<int>(outHeight), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return refused("out of memory");
    // The pixels are pulled through the chain here, so damage beyond the header may first show at
    // this call. The null rectangle asks for the whole picture.
    if (FAILED(result = converter->CopyPixels(nullptr, static_cast<UINT>(image.bytesPerLine()),
                                              static_cast<UINT>(image.sizeInBytes()), image.bits())))
        return refused(describe(result));
    DecodedPicture picture;
    // Turning after scaling works on fewer pixels, and a quarter turn only swaps two sides that
    // are both within the edge.
    picture.image = upright(std::move(image), orientationOf(frame.get()));
    return picture;
}

}  // namespace tessaline::imaging
