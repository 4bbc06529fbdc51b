#pragma once

#include <QList>
#include <QRect>
#include <QString>

// The main window's frame as it is stored: "{{x, y}, {w, h}}" with y counted
// upwards from the bottom of the primary screen, as the stored settings have
// always written it. These helpers turn it into the top-down frames of the
// window system and back.
namespace WindowGeometry {

constexpr int kMinimumWidth = 1000;
constexpr int kMinimumHeight = 680;

// The same rectangle with y counted from the other edge of a container of
// `containerHeight` (both ways: flipping twice gives the rectangle back).
QRectF flipped(const QRectF &rect, double containerHeight);

// The frame to open the main window with: the stored text when it reads as a
// non-empty rectangle that lies visibly on one of `screens` (available
// areas, top-down), raised to the smallest size; else the smallest size
// centred on `primaryScreen`. `primaryScreen` is the full primary screen,
// whose height the stored y is counted in.
QRect restoredFrame(const QString &stored, const QRect &primaryScreen, const QList<QRect> &screens);
// The text stored for `frame` (top-down) on a primary screen of `primaryScreen`.
QString storedFrame(const QRect &frame, const QRect &primaryScreen);
// The smallest frame centred on `screen`.
QRect centredFrame(const QRect &screen);

} // namespace WindowGeometry
