#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <limits>

// The address of one item of the collection view: a section and an item
// index within it. Compared by value.
class QWSectionIndexSet {
public:
    // The framework's "not found" index, stored as 0 by the constructor.
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    QWSectionIndexSet() = default;
    QWSectionIndexSet(qint64 sectionIndex, qint64 itemIndex);
    static QWSectionIndexSet sectionIndexSetWithSectionIndex(qint64 sectionIndex, qint64 itemIndex)
    {
        return {sectionIndex, itemIndex};
    }

    qint64 sectionIndex() const { return sectionIndex_; }
    void setSectionIndex(qint64 index) { sectionIndex_ = index; }
    qint64 itemIndex() const { return itemIndex_; }
    void setItemIndex(qint64 index) { itemIndex_ = index; }

    // section × 100000 + item × 1000000000, wrapping in 64 bits.
    quint64 hash() const;
    // "section, item".
    QString description() const;

    friend bool operator==(const QWSectionIndexSet &a, const QWSectionIndexSet &b)
    {
        return a.sectionIndex_ == b.sectionIndex_ && a.itemIndex_ == b.itemIndex_;
    }
    friend bool operator!=(const QWSectionIndexSet &a, const QWSectionIndexSet &b) { return !(a == b); }
    friend bool operator<(const QWSectionIndexSet &a, const QWSectionIndexSet &b)
    {
        return a.sectionIndex_ != b.sectionIndex_ ? a.sectionIndex_ < b.sectionIndex_ : a.itemIndex_ < b.itemIndex_;
    }

private:
    qint64 sectionIndex_ = 0;
    qint64 itemIndex_ = 0;
};

inline size_t qHash(const QWSectionIndexSet &pair, size_t seed = 0)
{
    return qHash(pair.hash(), seed);
}

Q_DECLARE_METATYPE(QWSectionIndexSet)
