/*
 * Bounds-checked access to a section's own item list; look-ups compare QVariants by equality.
 */
#include "browserdata/QWSectionData.h"

QWSectionData::QWSectionData(QString title, QVariantList datas)
    : title_(std::move(title))
    , datas_(std::move(datas))
{
}

QVariant QWSectionData::itemDataWithIndex(qint64 index) const
{
    if (index < 0 || index >= datas_.size())
        return {};
    return datas_.at(index);
}

qint64 QWSectionData::itemIndexWithData(const QVariant &item) const
{
    const qsizetype index = datas_.indexOf(item);
    // A missing item maps to kNotFound rather than -1.
    return index < 0 ? kNotFound : qint64(index);
}
