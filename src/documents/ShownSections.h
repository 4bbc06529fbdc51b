#pragma once

#include "browserdata/QWItemData.h"
#include "browserdata/QWSectionData.h"
#include "support/QWSectionIndexSet.h"

#include <QHash>
#include <QList>

#include <optional>

// The sections a document view shows, in display order, with the index from
// an item back to the first place it is shown, so that a loaded thumbnail or
// a selection finds its item with one hash look-up.
class ShownSections {
public:
    const QList<QWSectionDataPtr> &sections() const { return *sections_; }
    QList<QWSectionDataPtr> &mutableSections() { return *sections_; }
    // Setting the sections re-indexes the items; after changing them in
    // place, call sectionsChanged().
    void setSections(QList<QWSectionDataPtr> sections);
    // Shows the list another object keeps (the window's grouping), so the
    // two never disagree; that object calls sectionsChanged() after changes.
    void shareSections(QList<QWSectionDataPtr> *sections);
    void sectionsChanged();

    QWItemDataPtr itemDataWithSectionIndexSet(const QWSectionIndexSet &pair) const;
    QWSectionData *sectionDataWithIndex(qint64 index) const;
    // The index of a shown section record; nullopt when it is not shown.
    std::optional<qint64> indexOfSection(const QWSectionData *section) const;
    QList<QWItemDataPtr> itemDatasWithSectionIndexSets(const QList<QWSectionIndexSet> &pairs) const;
    // The same items without loading what the views draw, which reads every
    // document's related records: what reads the records itself asks this.
    // A SafeBox file's drawn values are its only ones, so it is loaded.
    QList<QWItemDataPtr> itemsWithSectionIndexSets(const QList<QWSectionIndexSet> &pairs) const;
    std::optional<QWSectionIndexSet> indexSetWithItemData(const QWItemDataPtr &item) const;

private:
    void rebuildIndex();
    void buildIndexIfStale() const;

    QList<QWSectionDataPtr> ownSections_;
    QList<QWSectionDataPtr> *sections_ = &ownSections_;
    mutable QHash<QString, QWSectionIndexSet> pairOfItem_;
    mutable bool indexStale_ = false;
};
