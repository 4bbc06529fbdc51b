#pragma once

#include "support/QWSectionIndexSet.h"

#include <QList>

#include <functional>
#include <optional>

// Where an arrow key moves the selection of the sectioned document view.
// Pure: the caller hands in the selection, the sections' item counts and
// the column count of a section, and selects the answer itself.
namespace arrownavigation {

enum class Arrow { Up, Down, Left, Right };

// The arrow of a key code (Qt::Key_Up and its kin); none for other keys.
std::optional<Arrow> arrowOfKey(int key);

struct Grid {
    // Item count of each section, in display order.
    QList<qint64> counts;
    // Columns of a section's grid; read only in icon mode.
    std::function<qint64(qint64 section)> columns;
    // The list mode moves item by item whatever the arrow.
    bool listMode = false;
};

// The one item to select after `arrow`; none without a selection or when
// the selection names no shown item. Sections without items are stepped
// over; an arrow with nowhere to go leaves the selection where it is.
std::optional<QWSectionIndexSet> target(const QList<QWSectionIndexSet> &selected, const Grid &grid, Arrow arrow);

} // namespace arrownavigation
