#include "app/WindowGeometry.h"

#include "platform/foundation/Geometry.h"

#include <algorithm>

namespace WindowGeometry {

namespace {

// A window shows enough of itself to be moved when this much of it is on a screen.
constexpr int kVisibleWidth = 100;
constexpr int kVisibleHeight = 40;

bool liesVisiblyOn(const QRect &frame, const QList<QRect> &screens)
{
    return std::any_of(screens.cbegin(), screens.cend(), [&](const QRect &screen) {
        const QRect shown = frame.intersected(screen);
        return shown.width() >= kVisibleWidth && shown.height() >= kVisibleHeight;
    });
}

} // namespace

QRectF flipped(const QRectF &rect, double containerHeight)
{
    return QRectF(rect.x(), containerHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

QRect centredFrame(const QRect &screen)
{
    return QRect(screen.x() + (screen.width() - kMinimumWidth) / 2, screen.y() + (screen.height() - kMinimumHeight) / 2,
        kMinimumWidth, kMinimumHeight);
}

QRect restoredFrame(const QString &stored, const QRect &primaryScreen, const QList<QRect> &screens)
{
    QRectF bottomUp = platform::NSRectFromString(stored);
    if (bottomUp.width() <= 0 || bottomUp.height() <= 0)
        return centredFrame(primaryScreen);
    // Raised where it was stored, so its stored origin stays where it was.
    bottomUp.setWidth(std::max<double>(bottomUp.width(), kMinimumWidth));
    bottomUp.setHeight(std::max<double>(bottomUp.height(), kMinimumHeight));
    const QRect frame = flipped(bottomUp, primaryScreen.height()).toRect();
    return liesVisiblyOn(frame, screens) ? frame : centredFrame(primaryScreen);
}

QString storedFrame(const QRect &frame, const QRect &primaryScreen)
{
    return platform::NSStringFromRect(flipped(QRectF(frame), primaryScreen.height()));
}

} // namespace WindowGeometry
