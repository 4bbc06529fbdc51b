/*
 * Lays out the scanner list in y-up coordinates, padding the content to the visible height when
 * there are few rows.
 */
#include "scanner/ScannerListLayout.h"

#include <algorithm>

ScannerListLayout ScannerListLayout::of(int count, double visibleHeight)
{
    ScannerListLayout layout;
    const double total = std::max(count * kItemHeight, visibleHeight);
    // With 3 rows in 200 points the content is (0, 0, 280, 200) and row 0 sits at y 160. With 10
    // rows, total is 400 and content starts at y -200.
    layout.content = QRectF(0, visibleHeight - total, kWidth, total);
    for (int i = 0; i < count; ++i)
        layout.items.append(QRectF(0, total - kItemHeight * (i + 1), kWidth, kItemHeight));
    return layout;
}
