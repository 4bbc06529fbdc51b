/*
 * Draws the page editor's crop rectangle as a white dashed outline, with its handles as
 * gradient-filled circles in squares from editorgeometry::handleRect. The caller must already have
 * turned the painter to y up.
 */
#include "scanner/QWImageCropObj.h"

#include "scanner/EditorGeometry.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QRectF QWImageCropObj::pointRectByIndex(int index) const
{
    return editorgeometry::handleRect(cropRect_, index);
}

void QWImageCropObj::drawEditPointRect(QPainter &painter, const QRectF &rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect);
    // From the square's top edge to its bottom edge, y up.
    QLinearGradient gradient(rect.left(), rect.bottom(), rect.left(), rect.top());
    // Pad spread extends the end colours beyond stops 0.1 and 0.75 to the ends of the square.
    gradient.setColorAt(0.1, QColor(109, 171, 203));
    gradient.setColorAt(0.75, QColor(39, 42, 241));
    gradient.setSpread(QGradient::PadSpread);
    painter.fillPath(circle, gradient);
    painter.restore();
}

void QWImageCropObj::draw(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::white, 1);
    // A cosmetic pen stays one device pixel wide whatever the painter's scale, including the y
    // flip.
    pen.setCosmetic(true);
    pen.setDashPattern({5, 4});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cropRect_.normalized());
    painter.restore();
    // While constrained, only even-indexed handles are drawn. Otherwise every handle up to
    // kHandleCount is drawn.
    for (int index = 0; index < editorgeometry::kHandleCount; ++index)
        if (!isConstrain_ || index % 2 == 0)
            drawEditPointRect(painter, pointRectByIndex(index));
}
