/*
 * Gives one replaceable source of the current time, guarded by a mutex, and converts dates to and
 * from seconds since 2001-01-01 UTC.
 */
#include "platform/foundation/Clock.h"

#include <mutex>

namespace platform::clock {

namespace {
std::mutex providerMutex;
std::function<QDateTime()> &provider()
{
    static std::function<QDateTime()> current;
    return current;
}

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}
} // namespace

QDateTime now()
{
    std::function<QDateTime()> current;
    {
        std::lock_guard lock(providerMutex);
        // Copied under the lock and called outside it, so a provider may itself set a new provider
        // without deadlock.
        current = provider();
    }
    // A provider's local time is turned into UTC too.
    return current ? current().toUTC() : QDateTime::currentDateTimeUtc();
}

void setNowProvider(std::function<QDateTime()> newProvider)
{
    std::lock_guard lock(providerMutex);
    provider() = std::move(newProvider);
}

void setFixedNow(const QDateTime &instant)
{
    setNowProvider([instant] { return instant; });
}

void reset()
{
    setNowProvider({});
}

double toReferenceSeconds(const QDateTime &date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounds to the nearest millisecond, with halves going away from zero: 1.0004 s gives 1000 ms,
    // and -0.0015 s gives -2 ms.
    return referenceDate().addMSecs(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)));
}

} // namespace platform::clock
