/*
 * Loads bundle and file images into one premultiplied 32-bit format, fades them, backs bitmaps
 * with an owned, padded pixel buffer and builds rounded-rectangle paths. A bundle lookup finds a
 * resource path by trying each extension, then reads it through CGImageFromFile. That function
 * converts with NSImageToCGImage, so images from either source end in the same format.
 */
#include "support/ImageUtilities.h"

#include "platform/foundation/Bundle.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace {

// Tried in this order and the first path found wins, so a png shadows a jpg of the same name.
const QStringList kImageExtensions = {QString(), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
    QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("tiff")};

QString imageResourcePath(const QString &name)
{
    for (const QString &extension : kImageExtensions) {
        const QString path = platform::Bundle::mainBundle().pathForResource(name, extension);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

} // namespace

QImage CGImageFromBundle(const QString &name)
{
    const QString path = imageResourcePath(name);
    return path.isEmpty() ? QImage() : CGImageFromFile(path);
}

QImage NSImageFromBundle(const QString &name)
{
    return CGImageFromBundle(name);
}

QImage CGImageFromFile(const QString &path)
{
    QImageReader reader(path);
    // Applies the file's orientation tag while reading, so rotated photos come out upright.
    reader.setAutoTransform(true);
    return NSImageToCGImage(reader.read());
}

QImage NSImageToCGImage(const QImage &image)
{
    // A null image stays null instead of being converted.
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage CGImageToNSImage(const QImage &image)
{
    QImage copy = image;
    // Only the scale changes: a 2x image then reports its full pixel size as its size.
    copy.setDevicePixelRatio(1.0);
    return copy;
}

QImage ImageWithAlpha(const QImage &image, qreal alpha)
{
    QImage copy = NSImageToCGImage(image);
    if (copy.isNull())
        return copy;
    QPainter painter(&copy);
    // DestinationIn keeps each pixel scaled by the fill's alpha and ignores its colour, so alpha
    // 0.5 halves every pixel's alpha (and, being premultiplied, its colour channels); values
    // outside 0 to 1 are clamped first.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(copy.rect(), QColor::fromRgbF(0, 0, 0, float(std::clamp(alpha, 0.0, 1.0))));
    return copy;
}

// Each row rounds 4 bytes per pixel up to a multiple of 16: width 5 needs 20 bytes and gets 32.
// The QImage wraps pixels_ without copying, so pixels_ must be declared before image_ and must
// never be resized.
BitmapContext::BitmapContext(int width, int height)
    : pixels_(size_t((width * 4 + 15) / 16 * 16) * size_t(height), 0)
    , image_(pixels_.data(), width, height, (width * 4 + 15) / 16 * 16, QImage::Format_RGBA8888_Premultiplied)
{
}

std::unique_ptr<BitmapContext> CreateBitmapContext(qreal width, qreal height)
{
    // Truncated, not rounded: 2.9 gives 2 pixels, and 0.5 gives 0 and so null.
    const int pixelsWide = int(width);
    const int pixelsHigh = int(height);
    if (pixelsWide < 1 || pixelsHigh < 1)
        return nullptr;
    return std::make_unique<BitmapContext>(pixelsWide, pixelsHigh);
}

QPainterPath CreateRoundRectPath(const QRectF &rect, qreal radius)
{
    // A 10 by 4 rect with radius 3 uses 2, so opposite arcs meet along the short sides.
    const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    const QRectF inner = rect.adjusted(r, r, -r, -r);
    // Corner arcs at (x, y); Qt turns angles the other way, so they are
    // negated to land on the same points.
    const auto arcAround = [r](QPainterPath &path, qreal x, qreal y, qreal startDegrees) {
        path.arcTo(QRectF(x - r, y - r, 2 * r, 2 * r), -startDegrees, -90);
    };
    QPainterPath path;
    // Starts exactly where the first arc begins, so arcTo adds no connecting line.
    path.moveTo(inner.left() - r, inner.top());
    arcAround(path, inner.left(), inner.top(), 180);
    arcAround(path, inner.right(), inner.top(), 270);
    arcAround(path, inner.right(), inner.bottom(), 0);
    arcAround(path, inner.left(), inner.bottom(), 90);
    path.closeSubpath();
    return path;
}

QPainterPath RoundRectBezierPath(const QRectF &rect, qreal radius)
{
    return CreateRoundRectPath(rect, radius);
}
