#pragma once

#include "platform/foundation/Bundle.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

// The bundle the build drew (themes and document images), with a theme
// chosen, for the widgets that draw with them.
inline void useBuiltBundle(const QString &theme = QStringLiteral("light"))
{
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(BROWSER_RESOURCE_DIR));
    QWThemeManager::themeManager().updateThemeByName(theme);
}

// The widget drawn at a pixel ratio, also kept under the build's grab folder
// as "<name>-<ratio>x.png" for a person to look at.
inline QImage grabWidget(
    QWidget &widget, const QString &name, qreal ratio = 1.0, const QColor &background = QColor(236, 236, 236))
{
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    widget.render(&image);
    QDir().mkpath(QStringLiteral(BROWSER_GRAB_DIR));
    image.save(QStringLiteral("%1/%2-%3x.png").arg(QStringLiteral(BROWSER_GRAB_DIR), name).arg(ratio));
    return image;
}
