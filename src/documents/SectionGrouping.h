#pragma once

#include "browserdata/BrowserSettings.h"
#include "browserdata/QWItemData.h"
#include "browserdata/QWSectionData.h"

#include "database/NodeKind.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QVariantMap>

#include <string>
#include <vector>

class DBFileInfoMetadata;

// How the shown documents are divided and ordered: the group type
// (QWGroupSortType) and the file sort type (QWFileSortType) with their
// directions.
struct SectionSortSetting {
    int groupType = QWGroupSortTypeFirstLetter;
    bool groupAscending = true;
    int fileType = QWFileSortTypeTitle;
    bool fileAscending = true;

    // The shared sort manager's values.
    static SectionSortSetting current();
    // A node's stored sort info over the manager's values; the values it
    // names are written back into the manager.
    static SectionSortSetting applyingSortInfo(const QVariantMap &sortInfo);
    // Whether grouping and sorting by it read only what each document record
    // holds of its own, and no related record.
    bool readsOnlyOwnValues() const;

    friend bool operator==(const SectionSortSetting &, const SectionSortSetting &) = default;
};

// "Now" and the time zone whose midnights bound the days of the date
// groups and of the recent-activity titles.
struct DayClock {
    QDateTime now;
    QTimeZone zone;

    // The platform clock in the machine's time zone.
    static DayClock current();
    // Local midnight `daysBack` calendar days before today.
    QDateTime startOfDay(int daysBack) const;
    // How many calendar days before today `date` lies (0 today, negative in
    // the future).
    qint64 daysBefore(const QDateTime &date) const;
};

// A shown document with the titles grouping and sorting read of it, read
// once: the items and records lie scattered in memory, and every pass over
// them waits on memory.
struct ShownDocument {
    QWItemDataPtr item;
    DBFileInfo *record = nullptr;
    QString title; // the record's
    QString sortTitle; // as the item shows it
    // Read only when sizes or dates are grouped or sorted by.
    const DBFileInfoMetadata *metadata = nullptr;
};

// Divides a set of shown documents into the window's titled sections by a
// group type, orders the sections and sorts the documents within each.
// Nothing a grouped view counts is dropped: documents no group takes go to a
// last section "Other".
class SectionGrouping {
public:
    SectionGrouping(const SectionSortSetting &setting, ItemViewType itemViewType, DayClock clock = DayClock::current());

    // Items without a live document record (deleted meanwhile, SafeBox
    // files) are left out, except from the plain list, which shows what it
    // is given.
    QList<QWSectionDataPtr> sections(const QList<QWItemDataPtr> &items) const;
    // The same for documents whose records are not yet in a context, as a
    // read ahead makes them; only for a setting that reads only their own
    // values. Any thread.
    QList<QWSectionDataPtr> sectionsOfRecordsReadAhead(const QList<QWItemDataPtr> &items) const;

    // The size buckets: name, inclusive lower and exclusive upper bound.
    struct SizeBucket {
        const char *name;
        qint64 min;
        qint64 max;
    };
    static const QList<SizeBucket> &fileSizeGroups();
    // The date buckets in their fixed order.
    static const QStringList &dateGroupNames();
    static QString otherSectionTitle();

private:
    using Items = std::vector<ShownDocument>;
    struct Bucket {
        QString title;
        Items items;
    };

    QList<QWSectionDataPtr> plainList(const QList<QWItemDataPtr> &items) const;
    // The sections of documents read of their items, by the group type.
    // With `onEveryCore`, the sections are sorted on every core: only for
    // records no context holds yet.
    QList<QWSectionDataPtr> grouped(Items documents, bool onEveryCore) const;
    // Each of these takes the documents out of `items` into its buckets.
    // `onEveryCore`: the documents' keys are read on every core.
    QList<Bucket> byFirstLetter(Items &items, Items &other, bool onEveryCore) const;
    QList<Bucket> byTag(Items &items) const;
    QList<Bucket> byFolder(Items &items) const;
    QList<Bucket> bySize(Items &items, Items &other) const;
    QList<Bucket> byKind(Items &items, Items &other) const;
    QList<Bucket> byDate(Items &items) const;
    QList<Bucket> bySourceFolder(Items &items, Items &other) const;
    // Buckets keyed by a text in the order the items name them; items whose
    // key is null go to `unkeyed`.
    template<class KeyOf>
    QList<Bucket> collect(Items &items, Items &unkeyed, KeyOf keyOf, bool onEveryCore = false) const;
    // The same ordered by `less` (reversed when descending).
    template<class KeyOf, class Less>
    QList<Bucket> byText(Items &items, Items &other, KeyOf keyOf, Less less, bool onEveryCore = false) const;
    // Buckets in ascending order as the sections show them: empty ones
    // dropped, reversed when descending.
    QList<Bucket> inSectionOrder(QList<Bucket> ascending) const;
    QWSectionDataPtr section(const QString &title, Items items) const;

    SectionSortSetting setting_;
    ItemViewType itemViewType_;
    DayClock clock_;
};

// Sorts one section's documents stably by a file sort type, in the order
// the browser's comparators give; other types leave them in their order.
// Each document's value is read once, not once per comparison.
void sortDocuments(QList<QWItemDataPtr> &items, int fileSortType, bool ascending);
// A text's key for the browser's title order: two keys compare as
// naturalCompare compares their texts (case folded, digit runs by value).
std::u32string naturalSortKey(QStringView text);
// The live document record of an item; null for a SafeBox file or a record
// deleted since the item was made.
DBFileInfo *liveRecord(const QWItemData &item);
// The items of a shown set that are document records.
QList<QWItemDataPtr> documentItems(const QList<QWBrowserItemPtr> &items);
QVariantList itemVariants(const QList<QWItemDataPtr> &items);
