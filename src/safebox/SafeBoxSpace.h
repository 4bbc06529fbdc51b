#pragma once

#include <QList>
#include <QString>

#include <optional>

// The figures the SafeBox's settings show and check: how much the image may
// hold, how much its files take, and how far a resize may take it.
struct SafeBoxSpace {
    // The image's size in bytes.
    quint64 capacity = 0;
    // The bytes its files take.
    quint64 inUse = 0;
    // The free bytes of the file system that holds the library.
    quint64 hostFree = 0;

    static SafeBoxSpace ofImage(const QString &imagePath);
};

namespace safeboxspace {

// Sizes the user reads are in MB of 1048576 bytes.
constexpr double kMegabyte = 1048576.0;
// The resize slider counts hundredths of a GiB.
constexpr double kSliderUnit = 1073741824.0 / 100.0;
// No SafeBox is made smaller than this.
constexpr quint64 kSmallestSize = 10 * 1048576;

// The free bytes of the file system that holds `path`; nothing when it
// cannot be asked.
std::optional<quint64> freeBytesAt(const QString &path);
// The bytes in use as the settings show them: never more than the capacity.
quint64 usageOf(const SafeBoxSpace &space);
// "<usage> MB of <capacity> MB", two decimals each.
QString usageText(quint64 usage, quint64 capacity);
// The level indicator's value out of 10; never 0, so it never shows empty.
int levelOf(quint64 usage, quint64 capacity);

double sliderValueOf(quint64 bytes);
quint64 bytesOfSliderValue(double value);
// "<n>MB", no decimals.
QString sizeText(quint64 bytes);
// The sizes a resize may choose between, in bytes: from the first whole MB
// above what the files take (never below kSmallestSize) to what the image
// holds plus what the disk under it has free.
quint64 smallestSize(const SafeBoxSpace &space);
quint64 largestSize(const SafeBoxSpace &space);
// The sizes the resize slider stops at, ascending, in bytes of whole MB:
// the smallest and the largest a resize may choose, the image's own size,
// and round figures between them, 18 in each tenfold (every 5 MB up to
// 100 MB, every 50 MB up to 1000 MB, every 500 MB up to 10000 MB...), so
// that an arrow key or a small move of the pointer picks a size one would
// name, however large the disk.
QList<quint64> sizeStops(const SafeBoxSpace &space);
// The index in `stops` of the stop nearest to `size`.
int nearestStop(const QList<quint64> &stops, quint64 size);
// Whether a resize to `size` leaves room for the files in use.
bool sizeHoldsUsage(quint64 size, quint64 usage);

} // namespace safeboxspace
