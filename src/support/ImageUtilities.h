#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

// Images and rounded shapes. Everything here is QImage, which any thread
// may use; QPixmap is only for the main thread and never appears here.

// The bundle's image resource `name` (with or without an image extension);
// a null image when it is missing.
QImage CGImageFromBundle(const QString &name);
// The same resource; one image type serves both names here.
QImage NSImageFromBundle(const QString &name);
// The image in a file; a null image when it cannot be read.
QImage CGImageFromFile(const QString &path);
// The image in the 32-bit premultiplied form drawing code expects.
QImage NSImageToCGImage(const QImage &image);
// The image at a scale of one, its size its pixel size.
QImage CGImageToNSImage(const QImage &image);
// A copy whose alpha is multiplied by `alpha` (0 to 1).
QImage ImageWithAlpha(const QImage &image, qreal alpha);

// An RGBA bitmap with premultiplied alpha whose rows are padded to a
// multiple of 16 bytes, cleared to transparent.
class BitmapContext {
public:
    BitmapContext(int width, int height);
    BitmapContext(const BitmapContext &) = delete;
    BitmapContext &operator=(const BitmapContext &) = delete;
    QImage &image() { return image_; }
    qsizetype bytesPerRow() const { return image_.bytesPerLine(); }

private:
    std::vector<uchar> pixels_;
    QImage image_;
};

// Width and height are taken as whole pixels; null when either is below one.
std::unique_ptr<BitmapContext> CreateBitmapContext(qreal width, qreal height);

// A rounded rectangle: the radius limited to half the smaller side, four
// quarter arcs counter-clockwise from the corner at minimum x and y, in the
// coordinates given (y up as in the views that draw them).
QPainterPath CreateRoundRectPath(const QRectF &rect, qreal radius);
QPainterPath RoundRectBezierPath(const QRectF &rect, qreal radius);
