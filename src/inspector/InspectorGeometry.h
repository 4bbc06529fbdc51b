#pragma once

#include <QRectF>
#include <QSizeF>

#include <vector>

// Where the inspector's sections and fields go, worked out in y-up
// coordinates (origin at the bottom left of the pane) and flipped once by
// the view.
namespace inspectorgeometry {

inline constexpr qreal kSectionWidth = 280;
inline constexpr qreal kSectionHeight = 30;
inline constexpr qreal kDetailsTopHeight = 140;
inline constexpr qreal kEditorLineHeight = 23;
inline constexpr QRectF kEditorFrame {41, 2, 219, 23};
inline constexpr qreal kFromWidth = 164;

// The sections stacked from `top` down, each keeping its height; hidden
// ones take their place all the same.
std::vector<QRectF> stackedSections(const std::vector<qreal> &heights, qreal top);
// A section holding an editor whose text is `textHeight` high (an empty
// editor counts as one line).
qreal editorSectionHeight(qreal textHeight, bool empty);
// The height the From text takes: `lines` lines whose used height is
// `lineHeight`.
qreal fromTextHeight(int lines, qreal lineHeight);
// The From row's height for that text height: 30 below 26, else 10 more.
qreal fromRowHeight(qreal textHeight);

// The details panel for a From row `fromHeight` high.
struct Details {
    QSizeF panel;
    QRectF top; // the fixed upper part: type, size, dates
    QRectF fromValue;
};
Details details(qreal fromHeight);
// A caption and its value on row `row` (0 is the top) of the details
// panel's fixed part, in that part's coordinates.
QRectF captionFrame(int row);
QRectF valueFrame(int row);

// y-up to y-down in an area `height` high.
inline QRectF flipped(const QRectF &rect, qreal height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace inspectorgeometry
