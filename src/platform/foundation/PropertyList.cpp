#include "platform/foundation/PropertyList.h"

#include "platform/foundation/PlistCommon.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace platform::plist {

namespace detail {

namespace {
constexpr qint64 kReferenceDateMSecsSinceEpoch = 978'307'200'000LL;
// About three million years either way: far beyond any real date, well inside
// what QDateTime and a 64-bit count of milliseconds hold.
constexpr double kLargestDateSeconds = 1e14;
} // namespace

bool dateFromReferenceSeconds(double seconds, QDateTime *date)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestDateSeconds)
        return false;
    const qint64 msecs = qRound64(seconds * 1000.0) + kReferenceDateMSecsSinceEpoch;
    *date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    return date->isValid();
}

double referenceSecondsFromDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceDateMSecsSinceEpoch) / 1000.0;
}

QVariant integerValue(quint64 magnitude, bool isSigned)
{
    if (isSigned || magnitude <= quint64(std::numeric_limits<qint64>::max()))
        return QVariant::fromValue(qlonglong(qint64(magnitude)));
    return QVariant::fromValue(qulonglong(magnitude));
}

ReadResult failure(const QString &error)
{
    return {QVariant(), error};
}

QString checkInputSize(const QByteArray &data, const Limits &limits)
{
    if (data.size() > limits.maxInputBytes)
        return QStringLiteral("property list is larger than %1 bytes").arg(limits.maxInputBytes);
    return {};
}

} // namespace detail

namespace {

// Reads up to `limit` bytes in steps, so that a small file never costs a
// buffer of the whole limit and a special file cannot grow it without end.
// One byte more than the input limit tells an oversized file from one at it.
QByteArray readAtMost(QFile *file, qint64 limit)
{
    constexpr qint64 kStep = 64 * 1024;
    QByteArray data;
    while (data.size() < limit) {
        const QByteArray chunk = file->read(qMin(kStep, limit - data.size()));
        if (chunk.isEmpty())
            break;
        data += chunk;
    }
    return data;
}

} // namespace

ReadResult read(const QByteArray &data, const Limits &limits)
{
    if (data.startsWith("bplist"))
        return readBinary(data, limits);
    return readXml(data, limits);
}

ReadResult readFile(const QString &path, const Limits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return detail::failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray data = readAtMost(&file, limits.maxInputBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return detail::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    ReadResult result = read(data, limits);
    if (!result.ok())
        result.error = QStringLiteral("%1: %2").arg(path, result.error);
    return result;
}

bool writeFile(const QString &path, const QVariant &value, Format format, QString *error)
{
    QString writeError;
    const QByteArray data = write(value, format, &writeError);
    QSaveFile file(path);
    const bool written
        = writeError.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    if (written)
        return true;
    if (error)
        *error
            = writeError.isEmpty() ? QStringLiteral("cannot write %1: %2").arg(path, file.errorString()) : writeError;
    return false;
}

} // namespace platform::plist
