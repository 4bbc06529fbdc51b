#include "SmartFolderImages.h"

#include "DocumentImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage canvas(QSize points, qreal scale)
{
    QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A round button with a plus or minus, normal then pressed: a mid grey that
// reads on the light and the dark rows alike.
QImage ruleButton(qreal scale, bool plus)
{
    QImage image = canvas(QSize(32, 16), scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    for (int state = 0; state < 2; ++state) {
        const qreal x = 16 * state;
        painter.setPen(QPen(QColor(0x6E, 0x76, 0x80), 1));
        painter.setBrush(state ? QColor(0x9A, 0xA2, 0xAC) : QColor(0xF4, 0xF6, 0xF8));
        painter.drawEllipse(QRectF(x + 1.5, 1.5, 13, 13));
        painter.setPen(QPen(state ? QColor(Qt::white) : QColor(0x4A, 0x52, 0x5C), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x + 5, 8), QPointF(x + 11, 8));
        if (plus)
            painter.drawLine(QPointF(x + 8, 5), QPointF(x + 8, 11));
    }
    return image;
}

// The content field: a white capsule with a grey edge, cut into caps and a
// middle by the row.
QImage contentField(qreal scale)
{
    QImage image = canvas(QSize(10, 20), scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(QPen(QColor(0xA8, 0xB0, 0xBA), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 9, 19), 4, 4);
    return image;
}

} // namespace

bool writeSmartFolderImages(const QString &resourceFolder)
{
    return writeBothScales(
               [](qreal scale) { return ruleButton(scale, true); }, resourceFolder + QStringLiteral("/smartfolder_add"))
        && writeBothScales([](qreal scale) { return ruleButton(scale, false); },
            resourceFolder + QStringLiteral("/smartfolder_delete"))
        && writeBothScales(contentField, resourceFolder + QStringLiteral("/smartfolder_content_textfiled"));
}
