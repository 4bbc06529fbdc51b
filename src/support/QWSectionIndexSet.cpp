/*
 * Stores a section and item pair, mapping kNotFound to 0, with a numeric hash and a text form.
 */
#include "support/QWSectionIndexSet.h"

QWSectionIndexSet::QWSectionIndexSet(qint64 sectionIndex, qint64 itemIndex)
    : sectionIndex_(sectionIndex == kNotFound ? 0 : sectionIndex)
    , itemIndex_(itemIndex == kNotFound ? 0 : itemIndex)
{
}

quint64 QWSectionIndexSet::hash() const
{
    // Section 2, item 3 gives 200000 + 3000000000 = 3000200000.
    return quint64(sectionIndex_) * 100000u + quint64(itemIndex_) * 1000000000u;
}

QString QWSectionIndexSet::description() const
{
    return QStringLiteral("%1, %2").arg(sectionIndex_).arg(itemIndex_);
}
