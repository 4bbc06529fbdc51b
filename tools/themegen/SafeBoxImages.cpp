/*
 * Draws the SafeBox panel's background and its two password match marks with QPainter, and hands
 * each drawing function to writeBothScales with the file's base name. Every image starts as a
 * transparent canvas sized in points times the scale. The painter is then scaled, so all geometry
 * below is written in points. The background's padlock and frame use low alpha.
 */
#include "SafeBoxImages.h"

#include "DocumentImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QSize kBackgroundSize(480, 340);
constexpr QSize kMarkSize(16, 16);

QImage canvas(QSize points, qreal scale)
{
    // QSize times qreal rounds each side, so at scale 2 the 480 by 340 background becomes 960 by
    // 680 pixels.
    QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so the fill is what leaves the unpainted areas
    // transparent.
    image.fill(Qt::transparent);
    return image;
}

void begin(QPainter &painter, qreal scale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Must come before any drawing, since every coordinate that follows is in points.
    painter.scale(scale, scale);
}

// A padlock whose body's top-left corner is at `origin`, `size` wide.
void drawPadlock(QPainter &painter, QPointF origin, qreal size, const QColor &colour)
{
    // The shackle is 62% of the body's width. For size 60 it is 37.2 wide, its arc's rectangle
    // starts 11.4 points in and reaches 26.8 above the body, and the pen is 7.2 points.
    const qreal shackle = size * 0.62;
    painter.setPen(QPen(colour, size * 0.12, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF arc(origin.x() + (size - shackle) / 2, origin.y() - shackle * 0.72, shackle, shackle);
    QPainterPath path;
    // The legs start one point inside the body so the rounded caps meet it with no gap.
    path.moveTo(arc.left(), origin.y() + 1);
    path.lineTo(arc.left(), arc.center().y());
    // Starting at 180 degrees with a negative sweep of 180 runs from the left point over the top
    // to the right point, giving the upper half circle.
    path.arcTo(arc, 180, -180);
    path.lineTo(arc.right(), origin.y() + 1);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The body is 78% as tall as it is wide: 46.8 points for size 60, ending at y 302.8, inside
    // the 340-point canvas.
    painter.drawRoundedRect(QRectF(origin, QSizeF(size, size * 0.78)), size * 0.1, size * 0.1);
}

QImage background(qreal scale)
{
    QImage image = canvas(kBackgroundSize, scale);
    QPainter painter(&image);
    begin(painter, scale);
    // Low on the left: the pages' buttons stand in a row at the right foot.
    drawPadlock(painter, QPointF(34, 256), 60, QColor(128, 140, 155, 40));
    painter.setPen(QPen(QColor(128, 140, 155, 70), 1));
    painter.setBrush(Qt::NoBrush);
    // The frame is inset by half a point so the one-point pen covers whole pixels at scale 1. The
    // rectangle is therefore 479 by 339.
    painter.drawRoundedRect(QRectF(QPointF(0.5, 0.5), QSizeF(kBackgroundSize) - QSizeF(1, 1)), 8, 8);
    return image;
}

QImage mark(qreal scale, bool correct)
{
    QImage image = canvas(kMarkSize, scale);
    QPainter painter(&image);
    begin(painter, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(correct ? QColor(0x3C, 0xB3, 0x71) : QColor(0xE0, 0x5A, 0x47));
    // A 14-point circle inside the 16-point canvas, leaving a one-point margin all round.
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath glyph;
    // The tick is one polyline; the cross needs a second moveTo so its two strokes stay apart.
    if (correct) {
        glyph.moveTo(4.5, 8.2);
        glyph.lineTo(7, 10.7);
        glyph.lineTo(11.5, 5.5);
    } else {
        glyph.moveTo(5.2, 5.2);
        glyph.lineTo(10.8, 10.8);
        glyph.moveTo(10.8, 5.2);
        glyph.lineTo(5.2, 10.8);
    }
    painter.drawPath(glyph);
    return image;
}

} // namespace

bool writeSafeBoxImages(const QString &resourceFolder)
{
    // The && stops at the first failed write, so later images are then not written.
    return writeBothScales(background, resourceFolder + QStringLiteral("/safebox_bg"))
        && writeBothScales(
            [](qreal scale) { return mark(scale, true); }, resourceFolder + QStringLiteral("/safebox_correct"))
        && writeBothScales(
            [](qreal scale) { return mark(scale, false); }, resourceFolder + QStringLiteral("/safebox_incorrect"));
}
