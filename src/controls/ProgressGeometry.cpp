/*
 * Computes the numbers the progress controls draw with, as pure functions: the fill width of a
 * determinate bar, and the twelve spinner spokes with their ends, fading alpha and width.
 */
#include "controls/ProgressGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace progress {

int fillWidth(qreal width, int minValue, int maxValue, int currentValue)
{
    // 64-bit values keep done × track from overflowing. Width 114, range 0 to 200, value 50: track
    // 100, done 50, fill 25.
    const qint64 track = qint64(std::max(0.0, std::trunc(width - 14)));
    const qint64 range = qint64(maxValue) - minValue;
    if (range <= 0)
        return 0;
    const qint64 done = std::clamp(qint64(currentValue) - minValue, qint64(0), range);
    return int(done * track / range);
}

std::vector<Spoke> spokes(const QRectF &r, double doubleValue, bool spinning, bool displayedWhenStopped)
{
    std::vector<Spoke> list;
    if (!spinning && !displayedWhenStopped)
        return list;
    const int step = int(std::lround(doubleValue * 12));
    const float s = float(std::min(r.width(), r.height()));
    const QPointF centre(r.x() + s * 0.5, r.y() + r.height() * 0.5);
    // Worked out as an unflipped view: y up.
    const qreal d = -1;
    // Each twelfth of the phase turns the head spoke by 30 degrees; stopped, it stays at the
    // 270-degree start, negated by d.
    qreal degrees = (spinning ? step * 30 + 270 : 270) * d;
    const qreal inner = s >= 32 ? 0.23 * s : 0.27 * s;
    const qreal outer = s >= 32 ? 0.38 * s : 0.48 * s;
    for (int i = 0; i < 12; ++i) {
        const qreal a = degrees * std::numbers::pi / 180;
        const QPointF unit(std::cos(a), std::sin(a));
        list.push_back(
            {QLineF(centre + inner * unit, centre + outer * unit), 1 - 0.25 * std::sqrt(qreal(i)), 0.08 * s});
        degrees -= 30 * d;
    }
    return list;
}

} // namespace progress
