/*
 * Draws the flag image named by the flag's number from the theme's QWSectionItemViewFlag class
 * into a 32 × 20 rectangle shifted 16 points left, so only its right half lands on the 16 × 20
 * pixmap. This is done once at one pixel per point and once at two.
 */
#include "controls/FlagSwatch.h"

#include "theme/QWThemeClass.h"

#include <QPainter>
#include <QPixmap>

QIcon flagSwatchIcon(int flag)
{
    const QWThemeClass *flags = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewFlag"));
    const ThemeImage image = flags ? flags->image(QString::number(flag)) : ThemeImage();
    QIcon icon;
    if (!image)
        return icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 20) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        image->draw(painter, QRectF(-16, 0, 32, 20));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
