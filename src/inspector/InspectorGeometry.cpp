/*
 * Fixed frames for the inspector's panes: sections stacked downward from a top edge, the editor
 * and details blocks with their heights, and caption and value cells laid out in 22-point rows
 * below y 130.
 */
#include "inspector/InspectorGeometry.h"

#include <algorithm>

namespace inspectorgeometry {

namespace {

constexpr qreal kRowHeight = 22;
constexpr qreal kRowsTop = 130;
// The captions keep clear of the pane's edge; the widest, "Last Opened:",
// needs about a hundred points in bold.
constexpr qreal kCaptionInset = 8;
constexpr qreal kCaptionWidth = 102;
constexpr qreal kValueX = kCaptionInset + kCaptionWidth + 3;

} // namespace

std::vector<QRectF> stackedSections(const std::vector<qreal> &heights, qreal top)
{
    std::vector<QRectF> frames;
    frames.reserve(heights.size());
    for (qreal height : heights) {
        // Each frame sits below the previous one: heights {30, 50} from top 100 give y 70 and y
        // 20.
        top -= height;
        frames.emplace_back(0, top, kSectionWidth, height);
    }
    return frames;
}

qreal editorSectionHeight(qreal textHeight, bool empty)
{
    // An empty editor, or text shorter than one line, takes one line's height; the section then
    // adds 7 points and never drops below kSectionHeight.
    const qreal height = (empty || textHeight <= kEditorLineHeight) ? kEditorLineHeight : textHeight;
    return std::max(kSectionHeight, height + 7);
}

qreal fromTextHeight(int lines, qreal lineHeight)
{
    // Each line adds one point: 3 lines of 14 give 45.
    return lines <= 0 ? 0 : lines * lineHeight + lines;
}

qreal fromRowHeight(qreal textHeight)
{
    // Below 26 the height is fixed at 30; from 26 it is the text height plus 10, so 26 gives 36.
    return textHeight < 26 ? 30 : textHeight + 10;
}

Details details(qreal fromHeight)
{
    return Details {QSizeF(kSectionWidth, kDetailsTopHeight + fromHeight),
        QRectF(0, fromHeight, kSectionWidth, kDetailsTopHeight), QRectF(kValueX, -1, kFromWidth, fromHeight)};
}

QRectF captionFrame(int row)
{
    // Row 0 spans y 108 to 130; each later row is 22 points lower.
    return QRectF(kCaptionInset, kRowsTop - kRowHeight * (row + 1), kCaptionWidth, kRowHeight);
}

QRectF valueFrame(int row)
{
    // The value starts at x 113, 3 points past the caption, and stops 10 points before the
    // section's edge.
    return QRectF(kValueX, kRowsTop - kRowHeight * (row + 1), kSectionWidth - kValueX - 10, kRowHeight);
}

} // namespace inspectorgeometry
