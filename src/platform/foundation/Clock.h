#pragma once

#include <QDateTime>

#include <functional>

// The one source of "now" for dates the system records, so tests can set it.
namespace platform::clock {

QDateTime now(); // UTC
// Replaces the clock until reset (an empty function restores the real one).
void setNowProvider(std::function<QDateTime()> provider);
// Convenience for tests: a fixed instant.
void setFixedNow(const QDateTime &instant);
void reset();

// Seconds since 2001-01-01 UTC, the system's stored date form.
double toReferenceSeconds(const QDateTime &date);
QDateTime fromReferenceSeconds(double seconds);

} // namespace platform::clock
