#include "documents/ArrowNavigation.h"

#include <QtCore/qnamespace.h>

#include <algorithm>

namespace arrownavigation {

namespace {

qint64 countOf(const Grid &grid, qint64 section)
{
    return section >= 0 && section < grid.counts.size() ? grid.counts.at(section) : 0;
}

// The nearest section before (step −1) or after (step 1) `from` that holds
// items; none when there is none.
std::optional<qint64> neighbourWithItems(const Grid &grid, qint64 from, int step)
{
    for (qint64 section = from + step; section >= 0 && section < grid.counts.size(); section += step)
        if (countOf(grid, section) > 0)
            return section;
    return std::nullopt;
}

QWSectionIndexSet previousItem(const Grid &grid, const QWSectionIndexSet &from)
{
    if (from.itemIndex() > 0)
        return {from.sectionIndex(), from.itemIndex() - 1};
    if (const auto section = neighbourWithItems(grid, from.sectionIndex(), -1))
        return {*section, countOf(grid, *section) - 1};
    return from;
}

QWSectionIndexSet nextItem(const Grid &grid, const QWSectionIndexSet &from)
{
    if (from.itemIndex() < countOf(grid, from.sectionIndex()) - 1)
        return {from.sectionIndex(), from.itemIndex() + 1};
    if (const auto section = neighbourWithItems(grid, from.sectionIndex(), 1))
        return {*section, 0};
    return from;
}

QWSectionIndexSet rowAbove(const Grid &grid, const QWSectionIndexSet &from, qint64 columns)
{
    const qint64 item = from.itemIndex();
    if (item - columns >= 0)
        return {from.sectionIndex(), item - columns};
    const auto section = neighbourWithItems(grid, from.sectionIndex(), -1);
    if (!section)
        return from;
    const qint64 count = countOf(grid, *section);
    const qint64 lastRowStart = (count - 1) / columns * columns;
    return {*section, std::min(lastRowStart + item % columns, count - 1)};
}

QWSectionIndexSet rowBelow(const Grid &grid, const QWSectionIndexSet &from, qint64 columns)
{
    const qint64 item = from.itemIndex();
    if (item + columns < countOf(grid, from.sectionIndex()))
        return {from.sectionIndex(), item + columns};
    const auto section = neighbourWithItems(grid, from.sectionIndex(), 1);
    if (!section)
        return from;
    const qint64 column = item % columns;
    return {*section, column < countOf(grid, *section) ? column : 0};
}

// Highest section first; one section's items keep their selection order.
QList<QWSectionIndexSet> navigationOrder(QList<QWSectionIndexSet> selected)
{
    std::stable_sort(selected.begin(), selected.end(),
        [](const QWSectionIndexSet &a, const QWSectionIndexSet &b) { return a.sectionIndex() > b.sectionIndex(); });
    return selected;
}

bool isShown(const Grid &grid, const QWSectionIndexSet &pair)
{
    return pair.itemIndex() >= 0 && pair.itemIndex() < countOf(grid, pair.sectionIndex());
}

} // namespace

std::optional<Arrow> arrowOfKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return Arrow::Up;
    case Qt::Key_Down:
        return Arrow::Down;
    case Qt::Key_Left:
        return Arrow::Left;
    case Qt::Key_Right:
        return Arrow::Right;
    default:
        return std::nullopt;
    }
}

std::optional<QWSectionIndexSet> target(const QList<QWSectionIndexSet> &selected, const Grid &grid, Arrow arrow)
{
    if (selected.isEmpty())
        return std::nullopt;
    const QList<QWSectionIndexSet> ordered = navigationOrder(selected);
    const QWSectionIndexSet first = ordered.first();
    const QWSectionIndexSet last = ordered.last();
    if (!isShown(grid, first) || !isShown(grid, last))
        return std::nullopt;
    if (grid.listMode)
        return arrow == Arrow::Up || arrow == Arrow::Left ? previousItem(grid, first) : nextItem(grid, last);
    const qint64 columns = std::max<qint64>(1, grid.columns ? grid.columns(first.sectionIndex()) : 1);
    switch (arrow) {
    case Arrow::Up:
        return rowAbove(grid, first, columns);
    case Arrow::Down:
        return rowBelow(grid, last, columns);
    case Arrow::Left:
        return previousItem(grid, first);
    case Arrow::Right:
        return nextItem(grid, last);
    }
    return std::nullopt;
}

} // namespace arrownavigation
