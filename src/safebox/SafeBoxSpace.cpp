#include "safebox/SafeBoxSpace.h"

#include "safebox/SafeBoxCreator.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>

SafeBoxSpace SafeBoxSpace::ofImage(const QString &imagePath)
{
    SafeBoxSpace space;
    space.capacity = SafeBoxCreator::capacityOfImage(imagePath);
    space.inUse = SafeBoxCreator::bytesInUseOfImage(imagePath);
    const QStorageInfo host(QFileInfo(imagePath).absolutePath());
    space.hostFree = host.isValid() ? quint64(std::max<qint64>(host.bytesAvailable(), 0)) : 0;
    return space;
}

namespace safeboxspace {

// The core's own figure, never the size of the image's folder less the
// host's free space, which goes below zero and wraps round to a huge number.
quint64 usageOf(const SafeBoxSpace &space)
{
    return std::min(space.inUse, space.capacity);
}

QString usageText(quint64 usage, quint64 capacity)
{
    return QStringLiteral("%1 MB of %2 MB")
        .arg(double(usage) / kMegabyte, 0, 'f', 2)
        .arg(double(capacity) / kMegabyte, 0, 'f', 2);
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
    return QStringLiteral("%1MB").arg(std::round(double(bytes) / kMegabyte), 0, 'f', 0);
}

double sliderMinimum(const SafeBoxSpace &space)
{
    return sliderValueOf(space.inUse);
}

double sliderMaximum(const SafeBoxSpace &space)
{
    return sliderValueOf(space.capacity + space.hostFree);
}

bool sizeHoldsUsage(quint64 size, quint64 usage)
{
    return size > usage;
}

} // namespace safeboxspace
