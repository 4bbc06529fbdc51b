#pragma once

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <memory>

class QPainter;

// The sprite sheet of one theme: the image the rectangles are measured in,
// and optionally the same layout at twice the pixels for devices of ratio 2.
struct ThemeSheet {
    QImage image;
    QImage image2x;
    // The theme's text colour: it stands in for a colour a class leaves out.
    // Invalid for sheets outside a theme.
    QColor textColour;
};

// One image of a theme: its pixels, its size in points, and its pixels at
// twice the resolution when the theme has them.
class QW_NSImage {
public:
    QW_NSImage(QImage pixels, QImage pixels2x = {});

    QSizeF size() const { return size_; }
    // The image as a bitmap, at its own size in pixels.
    const QImage &imageRef() const { return pixels_; }
    bool hasDoubleResolution() const { return !pixels2x_.isNull(); }
    // The pixmap to draw on a device of that pixel ratio; made once per ratio
    // and kept, so drawing never converts. Main thread only.
    const QPixmap &pixmap(qreal devicePixelRatio) const;
    // Draws the image stretched over `target` (points).
    void draw(QPainter &painter, const QRectF &target, qreal opacity = 1.0) const;
    // Cuts `rect` (pixels from the top-left corner) out of this image.
    std::shared_ptr<const QW_NSImage> cut(const QRectF &rect) const;

private:
    QImage pixels_;
    QImage pixels2x_;
    QSizeF size_;
    // At ratio 1 and at ratio 2.
    mutable std::array<QPixmap, 2> pixmaps_;
};

using ThemeImage = std::shared_ptr<const QW_NSImage>;
Q_DECLARE_METATYPE(ThemeImage)

// Cuts `rect` (pixels from the sheet's top-left corner) out of `sheet`: the
// part of the rectangle inside the sheet, its size in points its size in
// pixels. Null when that part is empty.
ThemeImage cutThemeImage(const ThemeSheet &sheet, const QRectF &rect);
