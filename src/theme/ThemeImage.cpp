/*
 * Cuts rectangles out of a theme sheet or an image into shared QW_NSImage values, and draws those
 * images at the pixel ratio of the device being painted. cutPixels clips the rectangle to the 1x
 * image, and copies the matching doubled rectangle from the 2x image only when that image is
 * exactly twice the size. The constructor drops a 2x image of any other size in the same way.
 * pixmap converts on first use and keeps one pixmap per ratio, and draw chooses between them by
 * the painter's target device.
 */
#include "theme/ThemeImage.h"

#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace {

// Whole pixels of `rect` (the theme's rectangles are whole numbers; stray
// fractions are rounded) clipped to `bounds`.
QRect clippedPixels(const QRectF &rect, const QRect &bounds)
{
    if (rect.isEmpty())
        return {};
    // Each of x, y, width and height is rounded on its own, so (0.4, 0.6, 10.5, 3) becomes
    // QRect(0, 1, 11, 3) before the clip.
    const QRect pixels(qRound(rect.x()), qRound(rect.y()), qRound(rect.width()), qRound(rect.height()));
    return pixels.intersected(bounds);
}

QRect doubled(const QRect &rect)
{
    // Maps a 1x rectangle onto the 2x image: (3, 4, 10×5) becomes (6, 8, 20×10).
    return QRect(rect.topLeft() * 2, rect.size() * 2);
}

ThemeImage cutPixels(const QImage &image, const QImage &image2x, const QRectF &rect)
{
    const QRect piece = clippedPixels(rect, image.rect());
    if (piece.isEmpty())
        return nullptr;
    QImage piece2x;
    // A 2x image of any size other than exactly double is ignored, so the piece then has only its
    // 1x pixels.
    if (!image2x.isNull() && image2x.size() == image.size() * 2)
        piece2x = image2x.copy(doubled(piece));
    return std::make_shared<const QW_NSImage>(image.copy(piece), std::move(piece2x));
}

// A widget rendered into an image paints through the widget while the
// engine writes into the image: the image's ratio is the one that counts.
qreal targetPixelRatio(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    const QPaintDevice *device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

} // namespace

QW_NSImage::QW_NSImage(QImage pixels, QImage pixels2x)
    : pixels_(std::move(pixels))
    , size_(pixels_.size())
{
    if (pixels2x.size() == pixels_.size() * 2)
        pixels2x_ = std::move(pixels2x);
}

const QPixmap &QW_NSImage::pixmap(qreal devicePixelRatio) const
{
    // Any ratio above 1, 1.5 for example, takes the 2x pixels when they exist; otherwise slot 0
    // serves every ratio.
    const bool doubled = devicePixelRatio > 1.0 && hasDoubleResolution();
    QPixmap &made = pixmaps_[doubled ? 1 : 0];
    if (made.isNull()) {
        made = QPixmap::fromImage(doubled ? pixels2x_ : pixels_);
        // The ratio is set so that a 2x pixmap lays out at the same logical size as the 1x one.
        made.setDevicePixelRatio(doubled ? 2.0 : 1.0);
    }
    return made;
}

void QW_NSImage::draw(QPainter &painter, const QRectF &target, qreal opacity) const
{
    const QPixmap &source = pixmap(targetPixelRatio(painter));
    const QRectF whole(0, 0, source.width(), source.height());
    if (opacity >= 1.0) {
        painter.drawPixmap(target, source, whole);
        return;
    }
    // The given opacity is multiplied into the painter's current opacity, and the old value is
    // restored so later drawing is not dimmed.
    const qreal savedOpacity = painter.opacity();
    painter.setOpacity(savedOpacity * opacity);
    painter.drawPixmap(target, source, whole);
    painter.setOpacity(savedOpacity);
}

ThemeImage QW_NSImage::cut(const QRectF &rect) const
{
    return cutPixels(pixels_, pixels2x_, rect);
}

ThemeImage cutThemeImage(const ThemeSheet &sheet, const QRectF &rect)
{
    return cutPixels(sheet.image, sheet.image2x, rect);
}
