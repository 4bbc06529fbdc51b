#pragma once

#include "search/SmartRuleTables.h"

#include <QRectF>

// Where the smart-folder sheet, its rule list and the controls of a rule
// row stand. Worked out in y-up points (the origin at the lower left, as
// the rule list stacks its rows from the top down) and flipped once when a
// widget takes its frame.
namespace smartgeometry {

inline constexpr qreal kRowHeight = 30;
// The list's frame: one point on every side of the rows.
inline constexpr qreal kListMargin = 1;
// The height the sheet is laid out for: a list of one row.
inline constexpr qreal kOneRowListHeight = kRowHeight + 2 * kListMargin;
// The room above the rule list: the name field and the all/any pop-up.
inline constexpr qreal kSpaceAboveList = 68;
// The room below it: OK and Cancel.
inline constexpr qreal kSpaceBelowList = 52;
inline constexpr qreal kListWidth = 580;
inline constexpr qreal kSheetWidth = kListWidth + 20;
inline constexpr qreal kOneRowSheetHeight = kSpaceBelowList + kOneRowListHeight + kSpaceAboveList;

// The list's height for `rows` rows.
qreal listHeight(int rows);
// The frame of row `index` (0 the top) in a list of `rows` rows, `width` wide.
QRectF rowRect(int index, int rows, qreal width);
// Where a new row is made before the layout moves it into place.
QRectF newRowRect(qreal width);

// The frames of a row's controls; a control a type does not have is empty.
struct RowControlFrames {
    QRectF field;
    QRectF operation;
    QRectF value; // the main value control
    QRectF other; // the second value control
    QRectF other2; // the third (dates only)
    QRectF remove;
    QRectF add;
};
RowControlFrames rowControlFrames(smartrules::EditorType type, qreal rowWidth);

// Whether the sheet follows a change of the list's height (`delta`) to
// `newHeight`: it is laid out for one row, so it grows for every row past
// it and never shrinks below it.
bool sheetFollowsListChange(qreal newHeight, qreal delta);
// The sheet's frame (y up, screen points) after the list changed by
// `delta`: its top edge stays where it is.
QRectF sheetFrameAfterListChange(const QRectF &sheet, qreal delta);
// The list's frame (y up, in the sheet) below the room kept above it.
QRectF listFrameInSheet(qreal sheetHeight, qreal listHeight, qreal x = 10);
// The height of a sheet showing a list of `listHeight`: without a limit
// the sheet's own, else no more than `available` (the rest scrolls).
qreal sheetHeightWithin(qreal listHeight, qreal available);

} // namespace smartgeometry
