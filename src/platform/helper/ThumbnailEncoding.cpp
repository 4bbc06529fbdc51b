#include "platform/helper/ThumbnailEncoding.h"

#include <QBuffer>

namespace platform::helper {

namespace {

// Whether every pixel of a line is opaque. Folding the alpha bytes together
// instead of stopping at the first clear one lets the compiler take many
// pixels a step: a preview with an alpha channel it does not use is the
// common case, and that one is read whole anyway.
bool lineIsOpaque(const quint32 *pixels, int count)
{
    quint32 all = 0xffffffffU;
    for (int x = 0; x < count; ++x)
        all &= pixels[x];
    return (all >> 24) == 0xffU;
}

// Previews come in a format with an alpha channel whether or not a pixel
// uses it; only one that does needs the larger PNG.
bool hasTransparency(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb
        = image.format() == QImage::Format_ARGB32_Premultiplied ? image : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        if (!lineIsOpaque(reinterpret_cast<const quint32 *>(argb.constScanLine(y)), argb.width()))
            return true;
    }
    return false;
}

} // namespace

QByteArray encodeThumbnail(const QImage &image)
{
    QByteArray data;
    if (image.isNull())
        return data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, hasTransparency(image) ? "PNG" : "JPEG");
    return data;
}

} // namespace platform::helper
