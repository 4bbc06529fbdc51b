#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QVariantMap>

#include <optional>

// What "today", "this week" and the like are measured against: the moment,
// the user's time zone and the first day of the user's week. Tests inject a
// fixed one.
struct SmartCalendar {
    QDateTime now;
    QTimeZone zone;
    Qt::DayOfWeek firstDayOfWeek = Qt::Sunday;

    // The platform clock, the system's time zone and the locale's week.
    static SmartCalendar current();
};

// A span of time from `start` (included) to `end` (excluded), whole local days.
struct SmartDateRange {
    QDateTime start;
    QDateTime end;
    bool isGivenDay = false; // the day of a "Date" value, which the operator compares with
};

// The span a date rule's value names: {"IsToDay"}, {"IsYerterday"},
// {"IsThisWeek"}, {"IsLastWeek"}, {"IsThisMonth"}, {"IsLastMonth"},
// {"IntValue" N, "Index" 0 days, 1 weeks, 2 months} (up to the end of today)
// or {"Date" D} (D's local day). Days begin at local midnight, so a day
// across a daylight-saving change is 23 or 25 hours long. Nothing, with
// `reason` set, for a value of another shape or a span outside the years
// 1900 to 3000.
std::optional<SmartDateRange> smartDateRange(const QVariantMap &value, const SmartCalendar &calendar, QString *reason);
