/*
 * Computes title bar geometry in y-up coordinates, a frame's top edge at its height: layout puts
 * the bar above the content with the three buttons in a row or column and the full-screen button;
 * the other functions are standalone helpers.
 */
#include "controls/TitlebarGeometry.h"

#include <algorithm>
#include <cmath>

namespace titlebar {

qreal effectiveBarHeight(qreal titleBarHeight, const QSizeF &frame)
{
    // The max keeps the upper bound at or above 0 for a negative frame height; a 22 bar in a 10
    // frame gives 10.
    return std::clamp(titleBarHeight, 0.0, std::max(0.0, frame.height()));
}

Layout layout(const QSizeF &frame, const Settings &s)
{
    Layout out;
    const qreal barHeight = effectiveBarHeight(s.titleBarHeight, frame);
    const QRectF c(0, frame.height() - barHeight, frame.width(), barHeight);
    out.container = c;
    const QSizeF b = kTrafficLightSize;
    if (!s.verticalTrafficLights) {
        // Standard settings in a 300 frame: the bar starts at 278, and both forms give 281,
        // round(278 + 11 - 8) and 278 + 22 - 16 - 3.
        const qreal y = s.centerTrafficLights ? std::round(c.y() + c.height() * 0.5 - b.height() * 0.5)
                                              : c.y() + c.height() - b.height() - s.topMargin;
        out.close = QRectF(QPointF(s.leftMargin, y), b);
        // Close at 7, so minimise at 27 and zoom at 47.
        out.minimize = QRectF(QPointF(out.close.right() + s.separation, y), b);
        out.zoom = QRectF(QPointF(out.minimize.right() + s.separation, y), b);
    } else {
        const qreal gap = s.separation - 2;
        const qreal total = 3 * b.height() + 2 * gap;
        const qreal bottom = s.centerTrafficLights ? std::round(c.y() + c.height() * 0.5 - total * 0.5)
                                                   : c.y() + c.height() - total - s.topMargin;
        // Built upward: zoom lowest, close on top; with separation 6 the gap is 4 and the column
        // 56 tall.
        out.zoom = QRectF(QPointF(s.leftMargin, bottom), b);
        out.minimize = QRectF(QPointF(s.leftMargin, out.zoom.bottom() + gap), b);
        out.close = QRectF(QPointF(s.leftMargin, out.minimize.bottom() + gap), b);
    }
    const QSizeF f = kFullScreenButtonSize;
    const qreal fy = s.centerFullScreenButton ? std::round(c.y() + c.height() * 0.5 - f.height() * 0.5)
                                              : c.y() + c.height() - f.height() - s.fullScreenTopMargin;
    // A 500 frame with the standard right margin puts the button at x 480.
    out.fullScreen = QRectF(QPointF(c.width() - f.width() - s.fullScreenRightMargin, fy), f);
    out.content = QRectF(0, 0, frame.width(), frame.height() - barHeight);
    return out;
}

QRectF sheetRect(const QRectF &proposed, qreal frameHeight, qreal titleBarHeight)
{
    QRectF rect = proposed;
    rect.moveTop(frameHeight - titleBarHeight);
    return rect;
}

QPainterPath roundedTopShape(const QRectF &r)
{
    constexpr qreal radius = 4.0;
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x, y + h - radius);
    // Quarter arcs through the top corners. The path's angles assume y down,
    // so with y up they run clockwise: 180 to 270 is the top-left quarter.
    path.arcTo(QRectF(x, y + h - 2 * radius, 2 * radius, 2 * radius), 180, 90);
    path.lineTo(x + w - radius, y + h);
    path.arcTo(QRectF(x + w - 2 * radius, y + h - 2 * radius, 2 * radius, 2 * radius), 270, 90);
    path.lineTo(x + w, y);
    path.closeSubpath();
    return path;
}

QRectF titleFrame(const QRectF &bounds, const QSizeF &titleSize, bool verticallyCentred)
{
    const qreal x = bounds.x() + bounds.width() * 0.5 - titleSize.width() * 0.5;
    qreal y = bounds.y() + bounds.height() - titleSize.height() - 2;
    if (verticallyCentred)
        y = std::floor(bounds.y() + bounds.height() * 0.5 - titleSize.height() * 0.5);
    return QRectF(QPointF(x, y), titleSize);
}

} // namespace titlebar
