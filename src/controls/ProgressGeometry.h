#pragma once

#include <QColor>
#include <QLineF>
#include <QRectF>

#include <vector>

// The numbers of the progress controls, as pure functions.
namespace progress {

// The fill width of a determinate bar `width` points wide: the share of the
// value in the range over the track between the two 7-point caps, held to
// the track. No fill for an empty or reversed range.
int fillWidth(qreal width, int minValue, int maxValue, int currentValue);

// One spoke of the spinner: where it runs (y up), its colour and width.
struct Spoke {
    QLineF line;
    qreal alpha;
    qreal width;
};

// The twelve spokes for `rect` (y up) at phase `doubleValue` (0 to 1), the
// head spoke first; none when neither spinning nor shown when stopped.
std::vector<Spoke> spokes(const QRectF &rect, double doubleValue, bool spinning, bool displayedWhenStopped);

} // namespace progress
