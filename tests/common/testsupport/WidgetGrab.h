#pragma once

#include <QImage>
#include <QWidget>

namespace testsupport {

// `widget` drawn offscreen at `ratio` pixels per point, over transparency.
inline QImage renderAt(QWidget &widget, qreal ratio, QWidget::RenderFlags flags = QWidget::DrawChildren)
{
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), flags);
    return image;
}

} // namespace testsupport
