/*
 * Draws the search field's token-chip sheet and the suggestion list's separator, handing each
 * drawing function to writeBothScales. The chip sheet is a 3 by 3 grid of 42 by 20-point cells.
 * The column picks the fill and the row picks the fill's shade and the delete button's colour.
 * drawChip paints one cell into a painter that chips has already scaled and antialiased.
 */
#include "SearchImages.h"

#include "DocumentImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// The sheet is 3 of these columns and 3 rows, so 126 by 60 points.
constexpr int kColumnWidth = 42;
constexpr int kRowHeight = 20;
// The delete button's centre in a column: inside the right piece, which
// starts 22 points in.
constexpr qreal kButtonCentreX = 32;

QImage canvas(QSize size, qreal scale)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void drawChip(QPainter &painter, qreal left, qreal top, const QColor &fill, const QColor &button)
{
    // The chip is inset by half a point sideways and 1.5 points vertically, making it 41 by 17. A
    // corner radius of half its height (8.5) turns its ends into semicircles.
    const QRectF chip(left + 0.5, top + 1.5, kColumnWidth - 1, kRowHeight - 3);
    QPainterPath path;
    path.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
    QLinearGradient gradient(0, chip.top(), 0, chip.bottom());
    gradient.setColorAt(0, fill.lighter(118));
    gradient.setColorAt(1, fill);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(fill.darker(130), 1));
    painter.drawPath(path);
    // The button's centre is at (left + 32, top + 10). The circle has a radius of 5, and the cross
    // arms reach 2.2 points each way.
    const QPointF centre(left + kButtonCentreX, top + kRowHeight / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(button);
    painter.drawEllipse(centre, 5, 5);
    painter.setPen(QPen(fill.darker(150), 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-2.2, -2.2), centre + QPointF(2.2, 2.2));
    painter.drawLine(centre + QPointF(-2.2, 2.2), centre + QPointF(2.2, -2.2));
    // Resetting the brush matters: the next chip's outline is drawn with drawPath, which would
    // otherwise fill it with this button's colour over the gradient.
    painter.setBrush(Qt::NoBrush);
}

// Tags a deeper blue than words, file types green, authors violet.
QImage chips(qreal scale)
{
    const QColor fills[] = {QColor(0x2F, 0x6E, 0xC4), QColor(0x3F, 0xA3, 0x6B), QColor(0x9A, 0x6B, 0xB8)};
    QImage image = canvas(QSize(3 * kColumnWidth, 3 * kRowHeight), scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    for (int column = 0; column < 3; ++column) {
        const QColor &fill = fills[column];
        // Only the hover row (row 1) gets a lighter fill. Rows 0 and 2 differ only in the button:
        // more transparent white, more opaque white, then a darkened fill for the pressed button.
        const QColor rows[] = {fill, fill.lighter(112), fill};
        const QColor buttons[] = {QColor(255, 255, 255, 150), QColor(255, 255, 255, 210), fill.darker(160)};
        for (int row = 0; row < 3; ++row)
            drawChip(painter, column * kColumnWidth, row * kRowHeight, rows[row], buttons[row]);
    }
    return image;
}

// No antialiasing is set here. Two full one-point rows need none: a translucent dark row on top of
// a translucent light one.
QImage resultLine(qreal scale)
{
    QImage image = canvas(QSize(300, 2), scale);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.fillRect(QRectF(0, 0, 300, 1), QColor(0, 0, 0, 60));
    painter.fillRect(QRectF(0, 1, 300, 1), QColor(255, 255, 255, 120));
    return image;
}

} // namespace

bool writeSearchImages(const QString &folder)
{
    // Short-circuits, so the separator is not written if the chips fail.
    return writeBothScales(chips, folder + QStringLiteral("/QWSearchTextEditor_AttachmentCell"))
        && writeBothScales(resultLine, folder + QStringLiteral("/QWSearchTextEditor_ResultWindowLine"));
}
