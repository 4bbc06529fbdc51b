/*
 * Pure arithmetic for the smart-folder sheet's layout in y-up points, with no state of its own.
 * Row frames are counted from the top of the list, and the sheet helpers grow or shrink the sheet
 * by the list's change in height while keeping its top edge fixed.
 */
#include "search/SmartFolderGeometry.h"

#include <algorithm>

namespace smartgeometry {

using smartrules::EditorType;

qreal listHeight(int rows)
{
    // Example: 3 rows give 3 * 30 + 2 = 92.
    return rows * kRowHeight + 2 * kListMargin;
}

QRectF rowRect(int index, int rows, qreal width)
{
    // With y up, row 0 is highest. In a list of 3 rows, index 0 sits at y = 92 - 30 - 1 = 61 and
    // index 2 at y = 1.
    const qreal y = listHeight(rows) - (index * kRowHeight + kRowHeight) - kListMargin;
    return {kListMargin, y, width - 2 * kListMargin, kRowHeight};
}

QRectF newRowRect(qreal width)
{
    // The new row is placed at y = 0, which is the list's bottom in y-up points.
    return {kListMargin, 0, width - 2 * kListMargin, kRowHeight};
}

namespace {

struct ValueFrames {
    QRectF value;
    QRectF other;
    QRectF other2;
};

ValueFrames valueFrames(EditorType type)
{
    switch (type) {
    case smartrules::TextEditor:
        return {{261, 6, 200, 22}, {}, {}};
    case smartrules::FileTypeEditor:
        return {{261, 2, 248, 22}, {}, {}};
    case smartrules::DateEditor:
        return {{261, 6, 120, 22}, {261, 6, 80, 19}, {346, 2, 65, 26}};
    case smartrules::SizeEditor:
        return {{261, 6, 130, 19}, {396, 2, 50, 26}, {}};
    case smartrules::LabelEditor:
        return {{266, 2, 120, 26}, {}, {}};
    case smartrules::RatingEditor:
        return {{267, 6, 110, 20}, {}, {}};
    case smartrules::TagEditor:
    case smartrules::AuthorEditor:
        return {{261, 6, 150, 19}, {261, 2, 200, 26}, {}};
    case smartrules::CollectionEditor:
    case smartrules::SourceEditor:
        return {{261, 2, 248, 26}, {}, {}};
    case smartrules::ContentEditor:
        return {{261, 4, 248, 20}, {}, {}};
    }
    // A type the switch does not name gets empty value frames.
    return {};
}

} // namespace

RowControlFrames rowControlFrames(EditorType type, qreal rowWidth)
{
    const ValueFrames values = valueFrames(type);
    // Field and operation stand at fixed left offsets; remove and add are 16-point squares set 47
    // and 22 points in from the right edge. Example: a width of 578 puts them at x = 531 and x =
    // 556.
    return {{10, 2, 126, 26}, {141, 2, 115, 26}, values.value, values.other, values.other2, {rowWidth - 47, 7, 16, 16},
        {rowWidth - 22, 7, 16, 16}};
}

bool sheetFollowsListChange(qreal newHeight, qreal delta)
{
    // Example: shrinking from 62 to 32 follows (32 >= 32), but shrinking to 2 does not. Growing
    // from 32 to 62 follows, but growing from 2 to 32 does not.
    return delta < 0 ? newHeight >= kOneRowListHeight : newHeight > kOneRowListHeight;
}

QRectF sheetFrameAfterListChange(const QRectF &sheet, qreal delta)
{
    // In y-up points, lowering y by `delta` while the height grows by `delta` keeps y + height,
    // the top edge, where it is.
    return {sheet.x(), sheet.y() - delta, sheet.width(), sheet.height() + delta};
}

QRectF listFrameInSheet(qreal sheetHeight, qreal listHeight, qreal x)
{
    // The list's top sits kSpaceAboveList below the sheet's top.
    return {x, sheetHeight - (listHeight + kSpaceAboveList), kListWidth, listHeight};
}

qreal sheetHeightWithin(qreal listHeight, qreal available)
{
    // Example: a list of 92 wants 52 + 92 + 68 = 212. An available height of 150 caps it at 150,
    // and 0 or less means there is no limit.
    const qreal wanted = kSpaceBelowList + std::max(listHeight, kOneRowListHeight) + kSpaceAboveList;
    return available > 0 ? std::min(wanted, available) : wanted;
}

} // namespace smartgeometry
