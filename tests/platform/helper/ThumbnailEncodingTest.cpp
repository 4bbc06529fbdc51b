/*
 * Checks that encodeThumbnail writes PNG only when some pixel is not fully opaque, and JPEG
 * otherwise, whatever the pixel format. The output format is read from the encoded bytes' leading
 * signature, and a null image must give neither. Cases cover formats with no alpha, premultiplied
 * and straight alpha, and grey, with one see-through pixel at the first position, the last, or
 * with alpha 254.
 */
#include "platform/helper/ThumbnailEncoding.h"

#include <gtest/gtest.h>

#include <functional>

using platform::helper::encodeThumbnail;

namespace {

struct EncodingCase {
    const char *name;
    std::function<QImage()> image;
    const char *expectedFormat;
};

class ThumbnailEncoding : public testing::TestWithParam<EncodingCase> { };

// An image of `format` filled with `fill`, with one pixel at (x, y) set to
// `pixel`.
QImage imageWith(QImage::Format format, QColor fill, int x = 0, int y = 0, QColor pixel = {})
{
    // 37 by 23, so (36, 22) is the last pixel.
    QImage image(37, 23, format);
    image.fill(fill);
    // A default QColor is invalid, so by default no pixel is changed.
    if (pixel.isValid())
        image.setPixelColor(x, y, pixel);
    return image;
}

TEST_P(ThumbnailEncoding, isPngOnlyWhenAPixelIsNotOpaque)
{
    const QByteArray encoded = encodeThumbnail(GetParam().image());
    // Tested by the standard PNG and JPEG file signatures.
    const bool png = encoded.startsWith("\x89PNG");
    const bool jpeg = encoded.startsWith("\xff\xd8");
    // Anything with neither signature, such as empty output for a null image, reads as "neither".
    EXPECT_EQ(png ? "PNG" : jpeg ? "JPEG" : "neither", std::string(GetParam().expectedFormat));
}

INSTANTIATE_TEST_SUITE_P(Images, ThumbnailEncoding,
    testing::Values(EncodingCase {"noAlphaChannel", [] { return imageWith(QImage::Format_RGB32, Qt::red); }, "JPEG"},
        EncodingCase {
            "opaquePremultiplied", [] { return imageWith(QImage::Format_ARGB32_Premultiplied, Qt::white); }, "JPEG"},
        EncodingCase {"lastPixelClear",
            [] { return imageWith(QImage::Format_ARGB32_Premultiplied, Qt::white, 36, 22, Qt::transparent); }, "PNG"},
        EncodingCase {"firstPixelHalfClear",
            [] { return imageWith(QImage::Format_ARGB32_Premultiplied, Qt::white, 0, 0, QColor(0, 0, 0, 128)); },
            "PNG"},
        EncodingCase {"otherAlphaFormat",
            [] { return imageWith(QImage::Format_RGBA8888, Qt::blue, 20, 10, QColor(9, 9, 9, 254)); }, "PNG"},
        EncodingCase {"opaqueOtherAlphaFormat", [] { return imageWith(QImage::Format_RGBA8888, Qt::blue); }, "JPEG"},
        EncodingCase {"grey", [] { return imageWith(QImage::Format_Grayscale8, Qt::gray); }, "JPEG"},
        EncodingCase {"null", [] { return QImage(); }, "neither"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
