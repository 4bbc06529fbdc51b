/*
 * Paints the library folder's icon on a 128-point canvas and hands it to writePictures, which
 * writes the normal and double-resolution files. The folder's back is drawn first, then three
 * tilted pages, then a gradient front over the pages' feet. This order is what hides the bottoms
 * of the pages.
 */
#include "LibraryIcon.h"

#include "DocumentImages.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// These are fixed colours, so the icon looks the same under every theme.
const QColor kFolderBack(0x3b, 0x7d, 0xc4);
const QColor kFolderFront(0x5a, 0x9b, 0xe0);
const QColor kPageEdge(0xb0, 0xb0, 0xb0);

// One page standing in the folder, turned by `degrees` about its foot.
void page(QPainter &painter, const QRectF &frame, qreal degrees)
{
    painter.save();
    painter.translate(frame.center().x(), frame.bottom());
    painter.rotate(degrees);
    const QRectF local(-frame.width() / 2, -frame.height(), frame.width(), frame.height());
    painter.setPen(QPen(kPageEdge, 1.5));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(local, 2, 2);
    painter.setPen(QPen(kPageEdge, 2, Qt::SolidLine, Qt::RoundCap));
    for (int line = 0; line < 4; ++line) {
        // Four text lines start 12 points below the top and repeat every 8.
        const qreal y = local.top() + 12 + line * 8;
        painter.drawLine(QPointF(local.left() + 8, y), QPointF(local.right() - 8, y));
    }
    painter.restore();
}

// The folder's back with its tab, three pages, then the folder's front.
void libraryFolder(QPainter &painter)
{
    QPainterPath back;
    back.moveTo(8, 28);
    back.lineTo(48, 28);
    back.lineTo(56, 20);
    back.lineTo(120, 20);
    back.lineTo(120, 112);
    back.lineTo(8, 112);
    back.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFolderBack);
    painter.drawPath(back);
    // The middle page is 4 points taller, so it rises above its tilted neighbours.
    page(painter, QRectF(30, 30, 50, 64), -8);
    page(painter, QRectF(46, 26, 50, 68), 0);
    page(painter, QRectF(60, 30, 50, 64), 8);
    QLinearGradient front(0, 52, 0, 116);
    front.setColorAt(0, kFolderFront);
    front.setColorAt(1, kFolderBack);
    painter.setBrush(front);
    painter.drawRoundedRect(QRectF(4, 56, 120, 60), 6, 6);
    // A translucent white line near the front's top edge lights its lip.
    painter.setPen(QPen(QColor(255, 255, 255, 120), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(12, 62), QPointF(116, 62));
}

} // namespace

bool writeLibraryIcon(const QString &resourceFolder)
{
    return writePictures({{"library", QSize(128, 128), libraryFolder}}, resourceFolder);
}
