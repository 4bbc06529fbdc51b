#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

// The geometry of the tall title bar, in the window's own y-up coordinates
// (origin at the bottom left of the frame): pure functions the window flips
// once into widget coordinates.
namespace titlebar {

// The measurements of a standard window of this system: a 22-point bar and
// the close, minimise and zoom buttons 7 points from the left, 6 apart.
constexpr qreal kStandardTitleBarHeight = 22.0;
constexpr qreal kStandardLeftMargin = 7.0;
constexpr qreal kStandardSeparation = 6.0;
constexpr QSizeF kTrafficLightSize {14.0, 16.0};
constexpr QSizeF kFullScreenButtonSize {16.0, 16.0};
// Where the full-screen button stands before any right margin is set.
constexpr qreal kStandardFullScreenRightMargin = 4.0;

struct Settings {
    qreal titleBarHeight = kStandardTitleBarHeight;
    qreal leftMargin = kStandardLeftMargin;
    qreal topMargin = 3.0;
    qreal separation = kStandardSeparation;
    bool centerTrafficLights = true;
    bool verticalTrafficLights = false;
    qreal fullScreenRightMargin = kStandardFullScreenRightMargin;
    qreal fullScreenTopMargin = 3.0;
    bool centerFullScreenButton = false;
};

struct Layout {
    QRectF container;
    QRectF close;
    QRectF minimize;
    QRectF zoom;
    QRectF fullScreen;
    QRectF content;
};

// The bar's height as laid out: never below 0 nor above the frame.
qreal effectiveBarHeight(qreal titleBarHeight, const QSizeF &frame);

// Lays out the bar, the buttons and the content view of a frame.
Layout layout(const QSizeF &frame, const Settings &settings);

// The rectangle of a sheet: the proposed one dropped from under the bar.
QRectF sheetRect(const QRectF &proposed, qreal frameHeight, qreal titleBarHeight);

// The outline with rounded top corners (radius 4) and square bottom ones.
QPainterPath roundedTopShape(const QRectF &rect);

// Where the title of `titleSize` stands in the bar's `bounds`: centred, 2
// points under the top, or centred vertically too.
QRectF titleFrame(const QRectF &bounds, const QSizeF &titleSize, bool verticallyCentred);

} // namespace titlebar
