#include "EmptyLibraryImages.h"

#include "DocumentImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

using Draw = std::function<void(QPainter &)>;

// The placeholder's text grey: the images stand beside its texts.
const QColor kInk(156, 160, 168);
// Paper that lightens a dark area and barely tints a light one.
const QColor kPaper(255, 255, 255, 70);

// One sheet of paper with its text lines, turned by `degrees` about its
// centre.
void sheet(QPainter &painter, const QRectF &frame, qreal degrees, int lines)
{
    painter.save();
    painter.translate(frame.center());
    painter.rotate(degrees);
    const QRectF local(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    painter.setPen(QPen(kInk, 1.5));
    painter.setBrush(kPaper);
    painter.drawRoundedRect(local, 2, 2);
    painter.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap));
    for (int line = 0; line < lines; ++line) {
        const qreal y = local.top() + 9 + line * 6;
        const qreal end = line == lines - 1 ? local.center().x() : local.right() - 7;
        painter.drawLine(QPointF(local.left() + 7, y), QPointF(end, y));
    }
    painter.restore();
}

// An open tray with two loose sheets above it: a library waiting for its
// documents.
void emptyTray(QPainter &painter)
{
    sheet(painter, QRectF(24, 8, 36, 46), -10, 4);
    sheet(painter, QRectF(42, 4, 36, 46), 8, 4);
    QPainterPath tray;
    tray.moveTo(8, 50);
    tray.lineTo(24, 50);
    tray.lineTo(30, 60);
    tray.lineTo(70, 60);
    tray.lineTo(76, 50);
    tray.lineTo(92, 50);
    tray.lineTo(92, 74);
    tray.quadTo(92, 77, 89, 77);
    tray.lineTo(11, 77);
    tray.quadTo(8, 77, 8, 74);
    tray.closeSubpath();
    painter.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kPaper);
    painter.drawPath(tray);
}

// A ring with a chevron pointing on, after the link's text.
void learnMoreArrow(QPainter &painter)
{
    painter.setPen(QPen(kInk, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    QPainterPath chevron;
    chevron.moveTo(6.5, 4.8);
    chevron.lineTo(9.7, 8);
    chevron.lineTo(6.5, 11.2);
    painter.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

} // namespace

bool writeEmptyLibraryImages(const QString &resourceFolder)
{
    const std::vector<NamedPicture> pictures {
        {"no documents", QSize(100, 80), emptyTray},
        {"learnmore", QSize(16, 16), learnMoreArrow},
    };
    return writePictures(pictures, resourceFolder);
}
