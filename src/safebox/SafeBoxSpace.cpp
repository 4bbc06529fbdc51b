#include "safebox/SafeBoxSpace.h"

#include "platform/foundation/NumberText.h"
#include "safebox/SafeBoxCreator.h"

#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>

SafeBoxSpace SafeBoxSpace::ofImage(const QString &imagePath)
{
    SafeBoxSpace space;
    space.capacity = SafeBoxCreator::capacityOfImage(imagePath);
    space.inUse = SafeBoxCreator::bytesInUseOfImage(imagePath);
    space.hostFree = safeboxspace::freeBytesAt(QFileInfo(imagePath).absolutePath()).value_or(0);
    return space;
}

namespace safeboxspace {

// Asked of the file system itself: the mount table may not list it (in a
// chroot or some containers), and a free space read as 0 would cap a resize
// at the current size.
std::optional<quint64> freeBytesAt(const QString &path)
{
    struct statvfs disk { };
    if (statvfs(QFile::encodeName(path).constData(), &disk) != 0)
        return std::nullopt;
    return quint64(disk.f_bavail) * quint64(disk.f_frsize);
}

// The core's own figure, never the size of the image's folder less the
// host's free space, which goes below zero and wraps round to a huge number.
quint64 usageOf(const SafeBoxSpace &space)
{
    return std::min(space.inUse, space.capacity);
}

QString usageText(quint64 usage, quint64 capacity)
{
    return QStringLiteral("%1 MB of %2 MB")
        .arg(platform::decimalText(double(usage) / kMegabyte, 2),
            platform::decimalText(double(capacity) / kMegabyte, 2));
}

int levelOf(quint64 usage, quint64 capacity)
{
    const int level = capacity == 0 ? 0 : int(double(usage) / double(capacity) * 10.0);
    return std::clamp(level, 1, 10);
}

double sliderValueOf(quint64 bytes)
{
    return double(bytes) / kSliderUnit;
}

quint64 bytesOfSliderValue(double value)
{
    return value <= 0 ? 0 : quint64(value * kSliderUnit);
}

QString sizeText(quint64 bytes)
{
    return QStringLiteral("%1 MB").arg(platform::decimalText(std::round(double(bytes) / kMegabyte), 0));
}

quint64 smallestSize(const SafeBoxSpace &space)
{
    const quint64 aboveUsage = (space.inUse / quint64(kMegabyte) + 1) * quint64(kMegabyte);
    return std::max(aboveUsage, kSmallestSize);
}

quint64 largestSize(const SafeBoxSpace &space)
{
    const quint64 wholeMegabytes = (space.capacity + space.hostFree) / quint64(kMegabyte) * quint64(kMegabyte);
    return std::max({wholeMegabytes, space.capacity, smallestSize(space)});
}

QList<quint64> sizeStops(const SafeBoxSpace &space)
{
    const quint64 megabyte = quint64(kMegabyte);
    const quint64 smallest = smallestSize(space);
    const quint64 largest = largestSize(space);
    QList<quint64> stops {smallest, largest};
    if (space.capacity > smallest && space.capacity < largest)
        stops.append(space.capacity);
    // A twentieth of each tenfold: 5 MB from 10 MB, 50 MB from 100 MB...
    quint64 step = 5;
    for (quint64 megabytes = 10; megabytes * megabyte < largest; megabytes += step) {
        if (megabytes == step * 20)
            step *= 10;
        if (megabytes * megabyte > smallest)
            stops.append(megabytes * megabyte);
    }
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    return stops;
}

int nearestStop(const QList<quint64> &stops, quint64 size)
{
    const auto above = std::lower_bound(stops.begin(), stops.end(), size);
    if (above == stops.begin())
        return 0;
    if (above == stops.end())
        return int(stops.size()) - 1;
    const auto below = std::prev(above);
    return int((size - *below <= *above - size ? below : above) - stops.begin());
}

bool sizeHoldsUsage(quint64 size, quint64 usage)
{
    return size > usage;
}

} // namespace safeboxspace
