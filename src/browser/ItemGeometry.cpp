#include "browser/ItemGeometry.h"

#include "platform/foundation/NumberText.h"

#include <QDate>
#include <QFontMetricsF>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace itemgeometry {

QSize fitImageSize(QSizeF source, double landscapeWidth, double portraitHeight)
{
    if (source.isEmpty())
        return {};
    const double ratio = source.width() / source.height();
    double width = 0;
    double height = 0;
    if (source.width() >= source.height()) {
        width = std::round(landscapeWidth);
        height = std::round(width / ratio);
    } else {
        height = std::round(portraitHeight);
        width = std::round(ratio * height);
    }
    if (width > source.width() && height > source.height())
        return source.toSize();
    return {int(width), int(height)};
}

QSize thumbnailSize(QSize source, QSizeF frameSize, QSizeF frameImageSize, bool isListView, bool isSafeBox)
{
    const double inset = isListView && !isSafeBox ? 0 : 20;
    const QSize size = fitImageSize(source, frameSize.width() - inset, frameImageSize.height() - inset);
    if (isSafeBox)
        return size.isEmpty() ? QSize() : size;
    if (source.isEmpty())
        return {};
    return size.expandedTo({1, 1});
}

QRectF frameRect(const QRectF &bounds, QSizeF imageArea)
{
    const double width = imageArea.width() - 24;
    const double height = imageArea.height() - 16;
    return {8, bounds.bottom() - 8 - height, width, height};
}

QRectF iconImageRect(const QRectF &frame, QSizeF image)
{
    const QSize fitted = fitImageSize(image, frame.width() - 20, frame.height() - 20);
    const double x = frame.x() + std::round((frame.width() - fitted.width()) / 2);
    const double y = frame.y() + std::round((frame.height() - fitted.height()) / 2);
    return {x, y, double(fitted.width()), double(fitted.height())};
}

QRectF listImageRect(QSizeF image)
{
    const QSize fitted = fitImageSize(image, 40, 40);
    return {30 + std::round((40 - fitted.width()) / 2.0), 5 + std::round((40 - fitted.height()) / 2.0),
        double(fitted.width()), double(fitted.height())};
}

QRectF missingMarkRect(const QRectF &frame, QSizeF mark, bool isListView)
{
    constexpr double kInset = 6;
    const QRectF place = isListView ? QRectF(30, 5, 40, 40) : frame.adjusted(kInset, kInset, -kInset, -kInset);
    // Items count upward, so the place's lowest edge on screen is its top.
    return {place.right() - mark.width(), place.top(), mark.width(), mark.height()};
}

double rowBaseline(const QRectF &bounds, QSizeF imageArea)
{
    return bounds.bottom() - imageArea.height() + 2;
}

namespace {

// Where a text of an icon-mode item `width` wide goes along x: centred on
// the frame as far as the item's edges allow. A text wider than the frame
// takes the item's whole width but a hair on each side: beside a small frame
// the frame's width would cut it where the item still has room.
std::pair<double, double> iconTextSpan(const QRectF &frame, const QRectF &bounds, double width)
{
    constexpr double kEdge = 2;
    const double left = bounds.left() + kEdge;
    const double right = bounds.right() - kEdge;
    width = std::min(width, std::max(0.0, right - left));
    const double centred = frame.x() + std::round((frame.width() - width) / 2);
    return {std::max(left, std::min(centred, right - width)), width};
}

} // namespace

QRectF titleRect(const QRectF &frame, const QRectF &bounds, QSizeF imageArea, double textWidth)
{
    const auto [x, width] = iconTextSpan(frame, bounds, std::max(textWidth, 40.0));
    return {x, rowBaseline(bounds, imageArea) - 17, width, 17};
}

QRectF rateRect(const QRectF &frame, const QRectF &bounds, QSizeF imageArea, bool titleShown)
{
    const double x = frame.x() + std::round(frame.width() / 2 - kRateStripWidth / 2);
    const double bottom = rowBaseline(bounds, imageArea) - (titleShown ? 33 : 14);
    return {x, bottom, kRateStripWidth, kStarSide};
}

QRectF tagRect(const QRectF &frame, const QRectF &bounds, double textWidth, bool textDrawn)
{
    const auto [x, width] = iconTextSpan(frame, bounds, textDrawn ? textWidth : 50);
    return {x, bounds.y() + 2, width, 14};
}

QRectF flagTabRect(const QRectF &frame)
{
    return {frame.right(), frame.bottom() - 26, 16, 20};
}

QRectF flagImageRect(const QRectF &frame)
{
    return {frame.right() - 1 - 16, frame.bottom() - 26, 32, 20};
}

QRectF flagClipRect(const QRectF &frame)
{
    return {frame.right() - 1, frame.bottom() - 26, 16, 20};
}

ListColumns listColumns(double rowWidth)
{
    const double available = rowWidth - 388;
    if (available <= 300)
        return {100, 80, 310, true};
    const double rest = std::round(available - 100 - 20);
    const double title = std::round(0.6 * rest);
    return {title, rest - title, available + 10};
}

QRectF listTitleRect(const ListColumns &columns, double textWidth, bool besideTags)
{
    const double room = besideTags ? columns.titleWidth - 16 : columns.titleWidth + 20 + columns.tagWidth - 16;
    return {kListTextX, kListTextY, std::min(textWidth, room), 17};
}

QRectF listTagRect(const ListColumns &columns, double textWidth)
{
    return {kListTextX + columns.titleWidth + 20, kListTextY, std::min(columns.tagWidth, textWidth), 14};
}

namespace {

constexpr double kListRightMargin = 10;

} // namespace

QRectF listRateRect(const ListColumns &columns, double rowWidth)
{
    const double column = columns.narrow ? listKindRect(columns).right() - kRateStripWidth : columns.rightBlock - 12;
    const double x = std::min(column, rowWidth - kListRightMargin - kRateStripWidth);
    if (x < kListTextX)
        return {};
    return {x, kListTextY, kRateStripWidth, kStarSide};
}

QRectF listKindRect(const ListColumns &columns)
{
    return {columns.rightBlock + kRateStripWidth + 10, kListTextY, 60, 14};
}

QRectF listDateRect(const ListColumns &columns)
{
    return {listKindRect(columns).right() + 10, kListTextY, 110, 14};
}

// Wide enough for "1023 bytes" in the list's small type, into the margin the
// row keeps on its right.
QRectF listSizeRect(const ListColumns &columns)
{
    return {listDateRect(columns).right() + 10, kListTextY, 90, 14};
}

namespace {

// Between a title and the tags after it: the title's own 16 and the 20
// between the columns.
constexpr double kTitleToTags = 36;
// Between a title and the stars, or the column, on its right.
constexpr double kTitleToRight = 14;

} // namespace

QRectF listColumnInRow(const QRectF &column, double rowWidth)
{
    constexpr double kNarrowest = 24;
    QRectF shown = column;
    shown.setRight(std::min(column.right(), rowWidth - kListRightMargin));
    return shown.width() < kNarrowest ? QRectF() : shown;
}

ListRightColumns listRightColumns(const ListColumns &columns, double rowWidth)
{
    const QRectF date = listColumnInRow(listDateRect(columns), rowWidth);
    return {columns.narrow ? QRectF() : listColumnInRow(listKindRect(columns), rowWidth),
        date.width() >= kListDateNarrowest ? date : QRectF(), listColumnInRow(listSizeRect(columns), rowWidth)};
}

ListTexts listTexts(const ListColumns &columns, const ListRightColumns &right, double rowWidth, double titleWidth,
    double tagsWidth, bool starsShown)
{
    // What follows the title and the tags: the stars, where the row shows
    // them, else the first column shown, else the row's margin.
    double next = rowWidth - kListRightMargin + kTitleToRight;
    const QRectF stars = listRateRect(columns, rowWidth);
    if (starsShown && !stars.isEmpty())
        next = stars.x();
    else
        for (const QRectF &column : {right.kind, right.date, right.size})
            if (!column.isEmpty()) {
                next = column.x();
                break;
            }
    const double limit = std::min(next - kTitleToRight, rowWidth - kListRightMargin);
    if (tagsWidth <= 0)
        return {{kListTextX, kListTextY, std::max(0.0, std::min(titleWidth, limit - kListTextX)), 17}, {}};
    const double tagColumn = kListTextX + columns.titleWidth + 20;
    // Stars stand close after the tags' column: tags that reach its end keep
    // the gap a title keeps from them.
    const double tagsEnd = starsShown ? limit : std::max(limit, tagColumn + columns.tagWidth);
    // The title comes first, as far as it leaves the tags their column's
    // width; the tags take what is left after it.
    const double room = std::max(
        columns.titleWidth - 16, tagsEnd - std::min(tagsWidth, columns.tagWidth) - kTitleToTags - kListTextX);
    const double title = std::min(titleWidth, room);
    const double tagsX = std::max(tagColumn, kListTextX + title + kTitleToTags);
    return {{kListTextX, kListTextY, title, 17}, {tagsX, kListTextY, std::min(tagsWidth, tagsEnd - tagsX), 14}};
}

namespace {

// The date of a "MMM d, yyyy" day in figures, "M/d/yy"; empty for any other
// day ("Today", "Yesterday").
QString dayInFigures(const QString &day)
{
    const QDate date = QLocale::c().toDate(day, QStringLiteral("MMM d, yyyy"));
    return date.isValid() ? QLocale::c().toString(date, QStringLiteral("M/d/yy")) : QString();
}

} // namespace

QString listDateText(const QString &date, double width, const QFont &font)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(date) <= width)
        return date;
    const QString day = date.section(QLatin1Char(' '), 0, -2);
    for (const QString &shorter : {day, dayInFigures(day)})
        if (!shorter.isEmpty() && metrics.horizontalAdvance(shorter) <= width)
            return shorter;
    return metrics.elidedText(date, Qt::ElideRight, width);
}

QString sizeText(qint64 bytes)
{
    if (bytes == 0)
        return {};
    return platform::sizeText(bytes, {.kilobytes = 1, .megabytes = 2, .gigabytes = 1});
}

QRectF starRect(const QRectF &strip, int index)
{
    return {strip.x() + index * kStarStep, strip.y(), kStarSide, kStarSide};
}

QRectF rateTargetRect(const QRectF &strip)
{
    if (strip.isEmpty())
        return {};
    return {strip.x(), strip.y(), strip.width(), strip.height() - kRateTopClear};
}

} // namespace itemgeometry
