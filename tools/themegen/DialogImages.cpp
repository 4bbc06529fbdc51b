/*
 * Draws the preferences' pictures as small painting functions and writes each one through
 * writePictures at 1x and 2x. Every Draw paints in points inside the box its NamedPicture entry
 * gives, 32 or 20 points square. writePictures has already set up the painter with antialiasing
 * and the image's pixel ratio. writeDialogImages only lists name, size and function, and badge
 * builds one closure per service from a colour and initials.
 */
#include "DialogImages.h"

#include "DocumentImages.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

using Draw = std::function<void(QPainter &)>;

// Mid grey: it reads on the light and the dark tool bar alike.
const QColor kInk(0x7D, 0x88, 0x96);

void gear(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    // Moving the origin to the centre of the 32-point box lets each tooth be drawn once and then
    // rotated. The painter is left translated, which does no harm because each image gets a fresh
    // painter.
    painter.translate(16, 16);
    for (int tooth = 0; tooth < 8; ++tooth) {
        // A tooth spans radii 6 to 14, so it overlaps the 10-point ring and the two read as one
        // shape.
        painter.drawRoundedRect(QRectF(-2.5, -14, 5, 8), 1.5, 1.5);
        painter.rotate(45);
    }
    QPainterPath ring;
    ring.addEllipse(QPointF(0, 0), 10, 10);
    // Two ellipses in one path, filled with the default odd-even rule, leave the inner 4.5-point
    // circle as a hole.
    ring.addEllipse(QPointF(0, 0), 4.5, 4.5);
    painter.drawPath(ring);
}

QPainterPath cloudPath(const QRectF &box)
{
    QPainterPath cloud;
    const qreal w = box.width(), h = box.height();
    cloud.addEllipse(QRectF(box.x(), box.y() + h * 0.35, w * 0.45, h * 0.6));
    cloud.addEllipse(QRectF(box.x() + w * 0.25, box.y(), w * 0.5, h * 0.8));
    cloud.addEllipse(QRectF(box.x() + w * 0.55, box.y() + h * 0.3, w * 0.45, h * 0.65));
    cloud.addRect(QRectF(box.x() + w * 0.2, box.y() + h * 0.6, w * 0.6, h * 0.35));
    // simplified() merges the overlapping ellipses and rectangle into one outline. Without it the
    // odd-even fill would leave the overlaps unfilled.
    return cloud.simplified();
}

void cloud(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3D, 0x8B, 0xD9));
    painter.drawPath(cloudPath(QRectF(3, 7, 26, 18)));
}

void flag(QPainter &painter)
{
    // Round caps soften the pole's ends; the cloth is then filled with no pen.
    painter.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 4), QPointF(8, 29));
    QPainterPath cloth;
    cloth.moveTo(9, 5);
    // Opposite cubic curves on the top and bottom edges give the cloth its wave.
    cloth.cubicTo(14, 2, 19, 9, 26, 5);
    cloth.lineTo(26, 17);
    cloth.cubicTo(19, 21, 14, 14, 9, 17);
    cloth.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x48, 0x3E));
    painter.drawPath(cloth);
}

void page(QPainter &painter)
{
    painter.setPen(QPen(kInk, 1.5));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(7, 3, 18, 26), 2, 2);
    for (int line = 0; line < 5; ++line)
        painter.drawLine(QPointF(11, 9 + line * 4), QPointF(line == 4 ? 17 : 21, 9 + line * 4));
}

void sliders(QPainter &painter)
{
    painter.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
    // One knob position along the track for each row.
    const qreal knobs[] = {12, 20, 9};
    for (int row = 0; row < 3; ++row) {
        const qreal y = 8 + row * 8;
        painter.drawLine(QPointF(5, y), QPointF(27, y));
        // The knobs are filled white and outlined with the track pen, so each knob covers its
        // line.
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(knobs[row], y), 3, 3);
    }
}

void mark(QPainter &painter, const QColor &colour, bool cross)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // An 18-point disc centred in the 20-point box.
    painter.drawEllipse(QRectF(1, 1, 18, 18));
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A cross returns early; otherwise a tick is drawn.
    if (cross) {
        painter.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
        painter.drawLine(QPointF(13.5, 6.5), QPointF(6.5, 13.5));
        return;
    }
    QPainterPath tick;
    tick.moveTo(5.5, 10.5);
    tick.lineTo(8.5, 13.5);
    tick.lineTo(14.5, 6.5);
    // The tick is an open path, so the brush is cleared to keep it from being filled as a
    // triangle.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

// A service's plain badge: its colour and its initials, no logo.
Draw badge(const QColor &colour, const QString &initials, bool withCloud = false)
{
    // The closure captures by value so it stays valid after the referenced arguments are gone;
    // writePictures calls it later.
    return [colour, initials, withCloud](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
        if (withCloud) {
            painter.setBrush(QColor(255, 255, 255, 90));
            painter.drawPath(cloudPath(QRectF(5, 5, 22, 14)));
        }
        QFont font;
        // Two or more letters get the smaller 11-pixel font so they fit the 28-point square.
        font.setPixelSize(initials.size() > 1 ? 11 : 15);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // With a cloud, the text box starts at y 12 and is 18 tall, which puts the initials below
        // the cloud. An empty string leaves only the square and the cloud.
        painter.drawText(QRectF(2, withCloud ? 12 : 2, 28, withCloud ? 18 : 28), Qt::AlignCenter, initials);
    };
}

} // namespace

bool writeDialogImages(const QString &resourceFolder)
{
    const std::vector<NamedPicture> pictures {
        {"general", QSize(32, 32), gear},
        {"sources", QSize(32, 32), cloud},
        {"flags", QSize(32, 32), flag},
        {"format", QSize(32, 32), page},
        {"advanced", QSize(32, 32), sliders},
        {"btn_Connected", QSize(20, 20), [](QPainter &painter) { mark(painter, QColor(0x3C, 0xA5, 0x5C), false); }},
        {"btn_Disconnect", QSize(20, 20), [](QPainter &painter) { mark(painter, QColor(0xD9, 0x43, 0x3B), true); }},
        {"DropBox", QSize(32, 32), badge(QColor(0x2E, 0x6F, 0xD6), QStringLiteral("D"))},
        {"GoogleDrive", QSize(32, 32), badge(QColor(0x2F, 0x9E, 0x5B), QStringLiteral("G"))},
        {"SkyDrive", QSize(32, 32), badge(QColor(0x3A, 0x9A, 0xD9), QStringLiteral("S"))},
        {"Box", QSize(32, 32), badge(QColor(0x1F, 0x4E, 0x8C), QStringLiteral("B"))},
        {"SugarSync", QSize(32, 32), badge(QColor(0xE0, 0x7B, 0x24), QStringLiteral("SS"))},
        {"Copy", QSize(32, 32), badge(QColor(0x26, 0x9E, 0x9A), QStringLiteral("C"))},
        {"iCloud", QSize(32, 32), badge(QColor(0x6F, 0x8F, 0xB8), QString(), true)},
        {"iCloudDrive", QSize(32, 32), badge(QColor(0x6F, 0x8F, 0xB8), QStringLiteral("D"), true)},
        {"iCloudPreview", QSize(32, 32), badge(QColor(0x8A, 0x6F, 0xB8), QStringLiteral("P"), true)},
        {"iCloudText", QSize(32, 32), badge(QColor(0x6F, 0xA0, 0x8A), QStringLiteral("T"), true)},
    };
    // writePictures stops at the first file it cannot write and leaves the earlier files in place.
    return writePictures(pictures, resourceFolder);
}
