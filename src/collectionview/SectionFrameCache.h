#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <vector>

// Every section's frame from the last frame computation, and the sections
// meeting a rectangle or holding a point. Sections that stack downward, as
// the main window lays them out, are found by binary search; any other order
// falls back to visiting them all.
class SectionFrameCache {
public:
    void clear();
    void assign(std::vector<QRectF> frames);

    qint64 count() const { return qint64(frames_.size()); }
    bool contains(qint64 section) const { return section >= 0 && section < count(); }
    // The zero rectangle for a section without a cached frame.
    QRectF frame(qint64 section) const;

    // Ascending sections whose frame meets the rectangle.
    QList<qint64> sectionsInRect(const QRectF &rect) const;
    // The first section whose frame holds the point, or -1.
    qint64 sectionAtPoint(const QPointF &point) const;

private:
    // The sections whose frames may meet the band [low, high] in y.
    std::pair<qint64, qint64> candidates(double low, double high) const;

    std::vector<QRectF> frames_;
    bool stacksDownward_ = true;
};
