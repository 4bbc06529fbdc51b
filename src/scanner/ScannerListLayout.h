#pragma once

#include <QList>
#include <QRectF>

// Where the scanner list of the scanner sheet puts things, y up as the list's
// owner reasons about them: items of 40 points run from the top down, and
// the content is at least as high as the visible area, its top at the top.
struct ScannerListLayout {
    static constexpr double kItemHeight = 40;
    static constexpr double kWidth = 280;

    QRectF content;
    QList<QRectF> items;

    static ScannerListLayout of(int count, double visibleHeight);
};
