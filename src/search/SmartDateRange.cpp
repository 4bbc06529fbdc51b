/*
 * Turns a date rule's value map into a half-open span of whole local days, measured against a
 * SmartCalendar. daySpan() works out today in the calendar's zone, then tries the flag keys in a
 * fixed order, then an "IntValue" count, then a "Date". Each form gives a first day and an
 * exclusive end day; lastSpan() and monthsBack() handle "the last N". smartDateRange() rejects
 * spans outside 1900 to 3000 and turns the days into local midnights. Every failure returns
 * nullopt and writes its reason through the pointer.
 */
#include "search/SmartDateRange.h"

#include "platform/foundation/Clock.h"

#include <QLocale>

namespace {

// Far enough for any real "in the last N" and small enough that the
// arithmetic below stays within the calendar's range.
constexpr qint64 kMaximumCount = 100'000;

// The end day is exclusive, so a span may run through the last day of 3000.
const QDate kEarliestDay(1900, 1, 1);
const QDate kLatestDay(3001, 1, 1);

struct DaySpan {
    QDate first;
    QDate end; // the day after the last one
    bool isGivenDay = false;
};

bool isInteger(const QVariant &value)
{
    // Only integer variants count, so a count stored as a double or as a string is rejected.
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong
        || value.typeId() == QMetaType::Int;
}

QDate startOfWeek(const QDate &day, Qt::DayOfWeek firstDayOfWeek)
{
    // Example: a Wednesday (3) with Monday (1) first gives (3 - 1 + 7) % 7 = 2, so the week starts
    // two days back. With Sunday (7) first it gives 3, so the week starts three days back.
    return day.addDays(-((day.dayOfWeek() - int(firstDayOfWeek) + 7) % 7));
}

QDate firstOfMonth(const QDate &day)
{
    return QDate(day.year(), day.month(), 1);
}

// The same day of the month N months back; a day past the end of a shorter
// month runs over into the next month (31 March less one month is 3 March
// when February has 28 days).
QDate monthsBack(const QDate &today, qint64 months)
{
    // Example: 15 February 2024 less 14 months gives year 2023 and month 0. Month 0 wraps to
    // December 2022, so the result is 15 December 2022.
    int year = today.year() - int(months / 12);
    int month = today.month() - int(months % 12);
    if (month <= 0) {
        month += 12;
        year -= 1;
    }
    // The day is added to the month's 1st, which is what lets a day past a short month's end run
    // over into the next month.
    return QDate(year, month, 1).addDays(today.day() - 1);
}

std::optional<DaySpan> lastSpan(const QVariantMap &value, const QDate &today, QString *reason)
{
    const QVariant count = value.value(QStringLiteral("IntValue"));
    const QVariant unit = value.value(QStringLiteral("Index"));
    // The count bound keeps -7 * n and the month arithmetic within the calendar's range.
    if (!isInteger(count) || !isInteger(unit) || count.toLongLong() < 0 || count.toLongLong() > kMaximumCount) {
        *reason = QStringLiteral("\"IntValue\" and \"Index\" must be whole numbers from 0 to %1").arg(kMaximumCount);
        return std::nullopt;
    }
    const qint64 n = count.toLongLong();
    // Every "last N" span ends at the end of today, so 0 days is today alone.
    const QDate tomorrow = today.addDays(1);
    switch (unit.toLongLong()) {
    case 0:
        // Example: 3 days on 10 March spans 7 March up to 11 March, which is four days including
        // today.
        return DaySpan {today.addDays(-n), tomorrow};
    case 1:
        return DaySpan {today.addDays(-7 * n), tomorrow};
    case 2:
        return DaySpan {monthsBack(today, n), tomorrow};
    default:
        break;
    }
    *reason = QStringLiteral("\"Index\" must be 0 (days), 1 (weeks) or 2 (months)");
    return std::nullopt;
}

std::optional<DaySpan> daySpan(const QVariantMap &value, const SmartCalendar &calendar, QString *reason)
{
    // Today is taken in the user's zone, not the zone of the clock's own value.
    const QDate today = calendar.now.toTimeZone(calendar.zone).date();
    const QDate week = startOfWeek(today, calendar.firstDayOfWeek);
    const QDate month = firstOfMonth(today);
    // A missing key reads as false.
    auto flag = [&](const char *key) { return value.value(QLatin1StringView(key)).toBool(); };
    // The first flag that is set wins, in the order checked here.
    if (flag("IsToDay"))
        return DaySpan {today, today.addDays(1)};
    if (flag("IsYerterday"))
        return DaySpan {today.addDays(-1), today};
    if (flag("IsThisWeek"))
        return DaySpan {week, week.addDays(7)};
    if (flag("IsLastWeek"))
        return DaySpan {week.addDays(-7), week};
    if (flag("IsThisMonth"))
        return DaySpan {month, month.addMonths(1)};
    if (flag("IsLastMonth"))
        return DaySpan {month.addMonths(-1), month};
    // The presence of "IntValue" alone picks the last-N form. If that value is bad, lastSpan's
    // error is returned and "Date" is never tried.
    if (value.contains(QStringLiteral("IntValue")))
        return lastSpan(value, today, reason);
    const QVariant date = value.value(QStringLiteral("Date"));
    // Only a valid QDateTime counts; a QDate variant falls through to the error.
    if (date.typeId() == QMetaType::QDateTime && date.toDateTime().isValid()) {
        const QDate day = date.toDateTime().toTimeZone(calendar.zone).date();
        return DaySpan {day, day.addDays(1), true};
    }
    *reason = QStringLiteral("the date value names no day or span");
    return std::nullopt;
}

} // namespace

SmartCalendar SmartCalendar::current()
{
    return {platform::clock::now(), QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek()};
}

std::optional<SmartDateRange> smartDateRange(const QVariantMap &value, const SmartCalendar &calendar, QString *reason)
{
    const std::optional<DaySpan> span = daySpan(value, calendar, reason);
    if (!span)
        return std::nullopt;
    // The first day can turn invalid when the arithmetic leaves the calendar's range.
    if (!span->first.isValid() || span->first < kEarliestDay || span->end > kLatestDay) {
        *reason = QStringLiteral("the dates lie outside the years 1900 to 3000");
        return std::nullopt;
    }
    // startOfDay in the zone gives local midnight, which is why days that cross a daylight-saving
    // change are 23 or 25 hours long.
    return SmartDateRange {
        span->first.startOfDay(calendar.zone), span->end.startOfDay(calendar.zone), span->isGivenDay};
}
