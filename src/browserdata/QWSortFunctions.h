#pragma once

#include "browserdata/QWBrowserItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Orderings of the browser: -1 ascending (first before second), 0 the same,
// 1 descending.
enum QWComparisonResult { QWOrderedAscending = -1, QWOrderedSame = 0, QWOrderedDescending = 1 };

// Case-folded comparison in which runs of digits compare by their value
// ("file2" before "File10"); the same on every locale.
QWComparisonResult naturalCompare(QStringView a, QStringView b);

// Value comparisons. `ascending` false swaps the arguments; a null pointer
// means ascending. A missing value sorts last in both directions.
QWComparisonResult CompareTitle(const QString &a, const QString &b, const bool *ascending = nullptr);
QWComparisonResult CompareExtension(const QString &a, const QString &b, const bool *ascending = nullptr);
QWComparisonResult CompareDate(
    const std::optional<QDateTime> &a, const std::optional<QDateTime> &b, const bool *ascending = nullptr);
QWComparisonResult CompareNumber(
    const std::optional<qint64> &a, const std::optional<qint64> &b, const bool *ascending = nullptr);

// The document comparators of the file sort types 1 to 7, each on one field.
using QWItemSortFunction = QWComparisonResult (*)(const QWBrowserItem &, const QWBrowserItem &, const bool *);
QWComparisonResult SortByTitle(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending);
QWComparisonResult SortBySize(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending);
QWComparisonResult SortByKind(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending);
QWComparisonResult SortByDateCreated(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending);
QWComparisonResult SortByDateImported(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending);
QWComparisonResult SortByDateModified(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending);
QWComparisonResult SortByDateLastOpened(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending);

// The comparator of a file sort type (a QWFileSortType), or null for a type that keeps the
// order of the grouping.
QWItemSortFunction sortFunctionForFileSortType(int fileSortType);
// Sorts one section's items stably by a file sort type; other types leave
// them as they are.
void sortSectionItems(QList<QWBrowserItemPtr> &items, int fileSortType, bool ascending);
