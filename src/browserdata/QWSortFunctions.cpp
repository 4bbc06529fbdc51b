/*
 * Compares browser items to order them within a section. naturalCompare folds case per character
 * and orders ASCII digit runs by numeric value. The typed comparators put missing or invalid
 * values last in either direction. sortFunctionForFileSortType maps a QWFileSortType number to one
 * comparator, and sortSectionItems stable-sorts a list with it. A null ascending pointer means
 * ascending.
 */
#include "browserdata/QWSortFunctions.h"

#include "browserdata/BrowserSettings.h"

#include <algorithm>

namespace {

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

QWComparisonResult resultOf(int order)
{
    return order < 0 ? QWOrderedAscending : (order > 0 ? QWOrderedDescending : QWOrderedSame);
}

// Compares the digit runs starting at a[i] and b[j] by value, leaving i and
// j after them.
int compareDigitRuns(QStringView a, qsizetype &i, QStringView b, qsizetype &j)
{
    // Leading zeros are skipped while a digit follows, so "007" compares as "7", while a lone "0"
    // stays one digit.
    while (i < a.size() && a[i] == u'0' && i + 1 < a.size() && isAsciiDigit(a[i + 1]))
        ++i;
    while (j < b.size() && b[j] == u'0' && j + 1 < b.size() && isAsciiDigit(b[j + 1]))
        ++j;
    qsizetype endA = i, endB = j;
    while (endA < a.size() && isAsciiDigit(a[endA]))
        ++endA;
    while (endB < b.size() && isAsciiDigit(b[endB]))
        ++endB;
    int order = 0;
    // A longer run of significant digits is the larger number, so no value is parsed and none can
    // overflow. For example, "12" is greater than "9" by length alone.
    if (endA - i != endB - j)
        order = endA - i < endB - j ? -1 : 1;
    // Runs of equal length compare digit by digit.
    for (qsizetype k = 0; order == 0 && k < endA - i; ++k)
        if (a[i + k] != b[j + k])
            order = a[i + k] < b[j + k] ? -1 : 1;
    i = endA;
    j = endB;
    // Equal runs return 0 and the caller continues after them. So "a01" and "a1" end together and
    // compare the same.
    return order;
}

bool isAscending(const bool *ascending)
{
    return !ascending || *ascending;
}

// Missing values go last whichever the direction; present ones compare in it.
template<class T, class Compare>
QWComparisonResult compareOptional(
    const std::optional<T> &a, const std::optional<T> &b, const bool *ascending, Compare compare)
{
    // Missing a gives 1 - 0, so a goes after b regardless of direction. Both missing compare the
    // same.
    if (!a || !b)
        return resultOf(int(!a) - int(!b));
    return isAscending(ascending) ? compare(*a, *b) : compare(*b, *a);
}

QWComparisonResult compareValues(const auto &a, const auto &b)
{
    return resultOf(a < b ? -1 : (b < a ? 1 : 0));
}

} // namespace

QWComparisonResult naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            if (const int order = compareDigitRuns(a, i, b, j))
                return resultOf(order);
            continue;
        }
        // Case folding makes "A" and "a" equal. Other characters compare by folded UTF-16 code
        // unit.
        const char32_t foldedA = QChar::toCaseFolded(char32_t(a[i].unicode()));
        const char32_t foldedB = QChar::toCaseFolded(char32_t(b[j].unicode()));
        if (foldedA != foldedB)
            return resultOf(foldedA < foldedB ? -1 : 1);
        ++i;
        ++j;
    }
    // When one string runs out first, the one with characters left is larger, so "file" sorts
    // before "file2".
    return resultOf(int(a.size() - i > 0) - int(b.size() - j > 0));
}

QWComparisonResult CompareTitle(const QString &a, const QString &b, const bool *ascending)
{
    return isAscending(ascending) ? naturalCompare(a, b) : naturalCompare(b, a);
}

QWComparisonResult CompareExtension(const QString &a, const QString &b, const bool *ascending)
{
    return CompareTitle(a, b, ascending);
}

QWComparisonResult CompareDate(
    const std::optional<QDateTime> &a, const std::optional<QDateTime> &b, const bool *ascending)
{
    const auto invalidAsMissing
        = [](const std::optional<QDateTime> &date) { return date && date->isValid() ? date : std::nullopt; };
    return compareOptional(invalidAsMissing(a), invalidAsMissing(b), ascending,
        [](const QDateTime &x, const QDateTime &y) { return compareValues(x, y); });
}

QWComparisonResult CompareNumber(const std::optional<qint64> &a, const std::optional<qint64> &b, const bool *ascending)
{
    return compareOptional(a, b, ascending, [](qint64 x, qint64 y) { return compareValues(x, y); });
}

QWComparisonResult SortByTitle(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending)
{
    return CompareTitle(a.title(), b.title(), ascending);
}

QWComparisonResult SortBySize(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending)
{
    return CompareNumber(a.fileSize(), b.fileSize(), ascending);
}

QWComparisonResult SortByKind(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending)
{
    return CompareExtension(a.pathExtension(), b.pathExtension(), ascending);
}

QWComparisonResult SortByDateCreated(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending)
{
    return CompareDate(a.dateCreated(), b.dateCreated(), ascending);
}

QWComparisonResult SortByDateImported(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending)
{
    return CompareDate(a.dateImported(), b.dateImported(), ascending);
}

QWComparisonResult SortByDateModified(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending)
{
    return CompareDate(a.dateModified(), b.dateModified(), ascending);
}

QWComparisonResult SortByDateLastOpened(const QWBrowserItem &a, const QWBrowserItem &b, const bool *ascending)
{
    return CompareDate(a.dateLastOpen(), b.dateLastOpen(), ascending);
}

QWItemSortFunction sortFunctionForFileSortType(int fileSortType)
{
    switch (fileSortType) {
    case QWFileSortTypeTitle:
        return SortByTitle;
    case QWFileSortTypeSize:
        return SortBySize;
    case QWFileSortTypeKind:
        return SortByKind;
    case QWFileSortTypeDateCreated:
        return SortByDateCreated;
    case QWFileSortTypeDateImported:
        return SortByDateImported;
    case QWFileSortTypeDateModified:
        return SortByDateModified;
    case QWFileSortTypeDateLastOpened:
        return SortByDateLastOpened;
    default:
        // Returns nullptr for None and for any number not listed; sortSectionItems then leaves the
        // list as it is.
        return nullptr;
    }
}

void sortSectionItems(QList<QWBrowserItemPtr> &items, int fileSortType, bool ascending)
{
    const QWItemSortFunction compare = sortFunctionForFileSortType(fileSortType);
    if (!compare)
        return;
    // Only QWOrderedAscending counts as less, so items that compare the same keep their prior
    // order.
    std::stable_sort(items.begin(), items.end(), [compare, &ascending](const auto &a, const auto &b) {
        return compare(*a, *b, &ascending) == QWOrderedAscending;
    });
}
