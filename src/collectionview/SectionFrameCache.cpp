/*
 * Holds one rectangle per section and answers which sections meet a rectangle or contain a point.
 * `assign` replaces the frames and records whether each frame sits no higher than the one before
 * it. The private `candidates` narrows the search to a run of indexes, by binary search when that
 * holds and otherwise to every section. The two public queries then test only that run against the
 * exact frames.
 */
#include "collectionview/SectionFrameCache.h"

#include "collectionview/CollectionGeometry.h"

#include <algorithm>

void SectionFrameCache::clear()
{
    frames_.clear();
    stacksDownward_ = true;
}

void SectionFrameCache::assign(std::vector<QRectF> frames)
{
    frames_ = std::move(frames);
    stacksDownward_ = true;
    // The check stops at the first frame out of order. Fewer than two frames counts as stacking
    // downward.
    for (size_t i = 1; i < frames_.size() && stacksDownward_; ++i) {
        const QRectF &above = frames_[i - 1], &below = frames_[i];
        // Both the bottom and the top must not rise, because `candidates` binary-searches on
        // bottoms and then on tops.
        stacksDownward_ = below.y() <= above.y() && below.y() + below.height() <= above.y() + above.height();
    }
}

QRectF SectionFrameCache::frame(qint64 section) const
{
    return contains(section) ? frames_[size_t(section)] : QRectF();
}

std::pair<qint64, qint64> SectionFrameCache::candidates(double low, double high) const
{
    // With no frames this gives {0, -1}, so the callers' loops never run.
    if (!stacksDownward_)
        return {0, count() - 1};
    // Bottoms and tops both fall as the index grows: the first frame starting
    // below `high`, and the last one ending above `low`.
    const auto first
        = std::partition_point(frames_.begin(), frames_.end(), [high](const QRectF &f) { return f.y() > high; });
    // Example: frames spanning 200–300, 100–200 and 0–100, with band [150, 160]. The first frame
    // with its bottom at or below 160 is index 1, and the last with its top at or above 150 is
    // index 1. An empty run comes back as last < first.
    const auto end
        = std::partition_point(first, frames_.end(), [low](const QRectF &f) { return f.y() + f.height() >= low; });
    return {qint64(first - frames_.begin()), qint64(end - frames_.begin()) - 1};
}

QList<qint64> SectionFrameCache::sectionsInRect(const QRectF &rect) const
{
    QList<qint64> found;
    const auto [first, last] = candidates(rect.y(), rect.y() + rect.height());
    for (qint64 s = first; s <= last; ++s)
        if (collectiongeometry::rectsIntersect(frames_[size_t(s)], rect))
            found.append(s);
    return found;
}

qint64 SectionFrameCache::sectionAtPoint(const QPointF &point) const
{
    const auto [first, last] = candidates(point.y(), point.y());
    for (qint64 s = first; s <= last; ++s)
        if (collectiongeometry::pointInRect(point, frames_[size_t(s)]))
            return s;
    return -1;
}
