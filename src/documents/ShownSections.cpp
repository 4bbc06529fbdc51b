/*
 * Keeps the list of shown sections, either its own or one another object lends through
 * shareSections, plus a hash from item identity to the item's first (section, item) position.
 * Every change only marks the hash stale, and indexSetWithItemData rebuilds it on its next call.
 * The positional look-ups read the list directly and never touch the hash.
 */
#include "documents/ShownSections.h"

#include <algorithm>

// Writes into whichever list is current, so while sharing it replaces the lender's list too.
void ShownSections::setSections(QList<QWSectionDataPtr> sections)
{
    *sections_ = std::move(sections);
    rebuildIndex();
}

void ShownSections::shareSections(QList<QWSectionDataPtr> *sections)
{
    // A null pointer returns to the object's own list, whose contents were left as they were.
    sections_ = sections ? sections : &ownSections_;
    rebuildIndex();
}

void ShownSections::sectionsChanged()
{
    rebuildIndex();
}

void ShownSections::rebuildIndex()
{
    // Built on the first look-up: a node's documents are painted before
    // anything asks where an item is.
    indexStale_ = true;
}

void ShownSections::buildIndexIfStale() const
{
    if (!indexStale_)
        return;
    indexStale_ = false;
    pairOfItem_.clear();
    qsizetype count = 0;
    for (const QWSectionDataPtr &section : std::as_const(*sections_))
        count += section->itemCount();
    pairOfItem_.reserve(count);
    // From the last pair back, so that the first showing of an item is the
    // one left standing, with one hash look-up an item.
    for (qint64 s = sections_->size() - 1; s >= 0; --s) {
        const QVariantList &items = sections_->at(s)->datas();
        for (qint64 i = items.size() - 1; i >= 0; --i)
            if (const QWItemDataPtr item = items.at(i).value<QWItemDataPtr>())
                pairOfItem_.insert(item->identity(), QWSectionIndexSet(s, i));
    }
}

QWItemDataPtr ShownSections::itemDataWithSectionIndexSet(const QWSectionIndexSet &pair) const
{
    const QWSectionData *section = sectionDataWithIndex(pair.sectionIndex());
    if (!section)
        return nullptr;
    const QWItemDataPtr item = section->itemDataWithIndex(pair.itemIndex()).value<QWItemDataPtr>();
    // An item whose drawn content is not yet loaded is loaded here, on its first look-up.
    if (item && !item->bLoadedDataContent())
        item->loadDataContent();
    return item;
}

QWSectionData *ShownSections::sectionDataWithIndex(qint64 index) const
{
    // An index outside the list, negative included, gives null.
    return index >= 0 && index < sections_->size() ? sections_->at(index).get() : nullptr;
}

std::optional<qint64> ShownSections::indexOfSection(const QWSectionData *section) const
{
    const auto found = std::find_if(sections_->cbegin(), sections_->cend(),
        [section](const QWSectionDataPtr &shown) { return section && shown.get() == section; });
    return found == sections_->cend() ? std::nullopt : std::optional<qint64>(found - sections_->cbegin());
}

QList<QWItemDataPtr> ShownSections::itemDatasWithSectionIndexSets(const QList<QWSectionIndexSet> &pairs) const
{
    QList<QWItemDataPtr> items;
    for (const QWSectionIndexSet &pair : pairs) {
        // Pairs that point nowhere are dropped, so the result can be shorter than the input and no
        // longer lines up with it.
        if (QWItemDataPtr item = itemDataWithSectionIndexSet(pair))
            items.append(std::move(item));
    }
    return items;
}

QList<QWItemDataPtr> ShownSections::itemsWithSectionIndexSets(const QList<QWSectionIndexSet> &pairs) const
{
    QList<QWItemDataPtr> items;
    items.reserve(pairs.size());
    for (const QWSectionIndexSet &pair : pairs) {
        const QWSectionData *section = sectionDataWithIndex(pair.sectionIndex());
        QWItemDataPtr item = section ? section->itemDataWithIndex(pair.itemIndex()).value<QWItemDataPtr>() : nullptr;
        if (!item)
            continue;
        if (item->isSafeBoxItem() && !item->bLoadedDataContent())
            item->loadDataContent();
        items.append(std::move(item));
    }
    return items;
}

std::optional<QWSectionIndexSet> ShownSections::indexSetWithItemData(const QWItemDataPtr &item) const
{
    if (!item)
        return std::nullopt;
    buildIndexIfStale();
    const auto found = pairOfItem_.constFind(item->identity());
    if (found == pairOfItem_.constEnd())
        return std::nullopt;
    return *found;
}
