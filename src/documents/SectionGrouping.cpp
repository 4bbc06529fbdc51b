/*
 * Turns document items into titled, sorted sections for the document list. Each item becomes a
 * ShownDocument holding its live record, title and sort title. readMetadataFor then fetches sizes
 * and dates in one database call when the setting needs them, and a by-method splits the documents
 * into buckets by group type. section() sorts each bucket by computing an index order and wraps
 * the result as QWSectionData. Key building and sorting are split into chunks run through
 * platform::dispatch::apply; SectionSortSetting snapshots the shared sort manager, and DayClock
 * fixes the moment that date groups are measured from.
 */
#include "documents/SectionGrouping.h"

#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWSortFunctions.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/StringFormat.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// An item caches its tag string and folder title under these keys, so regrouping a document does
// not look them up again.
const QString kTagStringKey = QStringLiteral("TagString");
const QString kFolderKey = QStringLiteral("Folder");

// The folder part of a path; empty for a bare name.
QString parentFolder(const QString &path)
{
    // For "/a/b.pdf" the result is "/a", for "/b.pdf" it is "/", and for "b.pdf" it is null, which
    // sends the document to Other.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The cached tag string of an item, "untag" without tags.
QString tagStringOf(QWItemData &item)
{
    const QVariant cached = item.objectForKey(kTagStringKey);
    if (cached.isValid())
        return cached.toString();
    // Until an item's content is loaded, its tags are reloaded from its record before the tag
    // string is read.
    if (!item.bLoadedDataContent())
        item.reloadTagFromDBFileInfo();
    const QString tagString = item.tagString().isEmpty() ? QStringLiteral("untag") : item.tagString();
    // The "untag" fallback is cached as well, so untagged documents form one section keyed
    // "untag".
    item.setObjectForKey(tagString, kTagStringKey);
    return tagString;
}

// The cached title of the folder a document lies in; null without one.
QString folderTitleOf(QWItemData &item, const DBFileInfo &record)
{
    const QVariant cached = item.objectForKey(kFolderKey);
    if (cached.isValid())
        return cached.toString();
    const DBNode *node = record.node();
    // A document without a folder returns null and is not cached, so it is asked again next time
    // and lands in Uncategorized.
    if (!node)
        return {};
    // A folder with a null title is cached as an empty, non-null string, which collect() keeps as
    // a section of its own instead of Uncategorized.
    const QString title = node->title().isNull() ? QStringLiteral("") : node->title();
    item.setObjectForKey(title, kFolderKey);
    return title;
}

bool naturalLess(const QString &a, const QString &b)
{
    // Only an ascending result counts as less, so titles that compare equal keep their order under
    // stable sorting.
    return naturalCompare(a, b) == QWOrderedAscending;
}

bool plainLess(const QString &a, const QString &b)
{
    return a < b;
}

} // namespace

SectionSortSetting SectionSortSetting::current()
{
    // This is a snapshot: later changes to the manager do not alter the returned value.
    const QWDataSourceSortManager &manager = QWDataSourceSortManager::shareDataSourceSortManager();
    return {manager.groupSortType(), manager.groupAscending(), manager.fileSortType(), manager.fileAscending()};
}

SectionSortSetting SectionSortSetting::applyingSortInfo(const QVariantMap &sortInfo)
{
    QWDataSourceSortManager &manager = QWDataSourceSortManager::shareDataSourceSortManager();
    // Only keys present in the dictionary are written to the shared manager; absent keys leave its
    // current values in place.
    const auto take = [&sortInfo](const char *key, auto apply) {
        const QVariant value = sortInfo.value(QLatin1String(key));
        if (value.isValid())
            apply(value);
    };
    take("GroupType", [&](const QVariant &v) { manager.setGroupSortType(v.toInt()); });
    take("GroupAscending", [&](const QVariant &v) { manager.setGroupAscending(v.toBool()); });
    take("FileType", [&](const QVariant &v) { manager.setFileSortType(v.toInt()); });
    take("FilAscending", [&](const QVariant &v) { manager.setFileAscending(v.toBool()); });
    // Reading back after writing returns what the manager now holds, including values the
    // dictionary left alone.
    return current();
}

bool SectionSortSetting::readsOnlyOwnValues() const
{
    // Tags, folders, sizes and dates live in related records; a kind or a
    // source folder is looked up or read from the metadata.
    const bool ownGroups = groupType == QWGroupSortTypeFirstLetter || groupType == QWGroupSortTypeNone;
    // The Documents node's read-ahead builds sections off the main thread only for these
    // combinations; any other setting leaves grouping for later.
    const bool ownSort = fileType == QWFileSortTypeTitle || fileType == QWFileSortTypeKind;
    return ownGroups && ownSort;
}

DayClock DayClock::current()
{
    return {platform::clock::now(), QTimeZone::systemTimeZone()};
}

QDateTime DayClock::startOfDay(int daysBack) const
{
    // Example: with now at 15:00 local on day D, startOfDay(0) is the midnight opening D and
    // startOfDay(1) the midnight opening D - 1, both taken in the clock's zone.
    return now.toTimeZone(zone).date().addDays(-daysBack).startOfDay(zone);
}

qint64 DayClock::daysBefore(const QDateTime &date) const
{
    // Counts local calendar days from the date to now: earlier today gives 0, and any time
    // yesterday gives 1.
    return date.toTimeZone(zone).date().daysTo(now.toTimeZone(zone).date());
}

DBFileInfo *liveRecord(const QWItemData &item)
{
    // SafeBox items never yield a record. A deleted record, or one with no managed object context,
    // is also treated as none, so callers either skip the item or fall back to its own values.
    DBFileInfo *record = item.isSafeBoxItem() ? nullptr : item.data().get();
    return record && !record->isDeleted() && record->managedObjectContext() ? record : nullptr;
}

QList<QWItemDataPtr> documentItems(const QList<QWBrowserItemPtr> &items)
{
    QList<QWItemDataPtr> documents;
    documents.reserve(items.size());
    for (const QWBrowserItemPtr &item : items)
        if (auto document = std::dynamic_pointer_cast<QWItemData>(item))
            documents.append(std::move(document));
    return documents;
}

QVariantList itemVariants(const QList<QWItemDataPtr> &items)
{
    QVariantList variants;
    variants.reserve(items.size());
    for (const QWItemDataPtr &item : items)
        variants.append(QVariant::fromValue(item));
    return variants;
}

namespace {

using Documents = std::vector<ShownDocument>;

// Below this many documents sorting stays on the calling thread.
constexpr size_t kDocumentsPerChunk = 4096;

// Appends the key of `text` under which plain comparison orders texts as the
// browser's title comparison does.
void appendNaturalSortKey(QStringView text, std::u32string &key)
{
    // Only ASCII digits form numeric runs; other Unicode digits are folded and compared as
    // ordinary characters.
    const auto isDigit = [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; };
    for (qsizetype i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            const char16_t c = text[i].unicode();
            // Most titles are ASCII, whose folding needs no table.
            if (c < 0x80)
                key.push_back(c >= u'A' && c <= u'Z' ? char32_t(c | 0x20) : char32_t(c));
            else
                key.push_back(QChar::toCaseFolded(char32_t(c)));
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        // Leading zeros are skipped but the last digit is kept, so "007" keys as "7" and "000" as
        // "0".
        while (i + 1 < end && text[i] == u'0')
            ++i;
        // Against any other character a run weighs as one digit; against
        // another run its length decides first, then its digits.
        key.push_back(U'0');
        // The run's length goes in as a raw code point after the '0' marker. Example: "a9" gives
        // a, '0', 1, '9' and "a10" gives a, '0', 2, '1', '0'; the lengths 1 and 2 decide, so "a9"
        // sorts first.
        key.push_back(char32_t(end - i));
        for (; i < end; ++i)
            key.push_back(text[i].unicode());
    }
}

// The first-letter key of a title, null for none. Most titles begin with
// ASCII, whose keys are made once and shared instead of once per document.
QString firstLetterKey(const QString &title)
{
    // An empty title has no key; collect() puts it with the unkeyed documents, which grouped()
    // shows under Other.
    if (title.isEmpty())
        return {};
    // Only the first UTF-16 unit is uppercased, so "apple" and "Apple" share the section "A".
    const QChar letter = title.front().toUpper();
    static const std::array<QString, 128> ascii = [] {
        std::array<QString, 128> keys;
        for (char16_t c = 0; c < 128; ++c)
            keys[c] = QString(QChar(c));
        return keys;
    }();
    return letter.unicode() < ascii.size() ? ascii[letter.unicode()] : QString(letter);
}

// The bounds of the chunks `count` elements are split into, one per core at
// most: chunk c runs from bounds[c] to bounds[c + 1].
std::vector<size_t> chunkBounds(size_t count)
{
    // Example: 10000 documents give 10000 / 4096 = 2 chunks when at least two cores are reported;
    // fewer than 4096, including none, give a single chunk.
    const size_t chunks = std::clamp<size_t>(count / kDocumentsPerChunk, 1, size_t(QThread::idealThreadCount()));
    std::vector<size_t> bounds;
    for (size_t c = 0; c <= chunks; ++c)
        bounds.push_back(count * c / chunks);
    return bounds;
}

// The natural keys of texts, built in chunks on every core; a chunk's keys
// lie end to end in one buffer.
class NaturalKeys {
public:
    explicit NaturalKeys(const std::vector<QStringView> &texts)
        : keys_(texts.size())
    {
        const std::vector<size_t> bounds = chunkBounds(texts.size());
        // buffers_ is sized before the chunks run, so the vector of buffers never reallocates
        // while they write, and each chunk touches only its own buffer and its own slots of keys_.
        buffers_.resize(bounds.size() - 1);
        platform::dispatch::apply(buffers_.size(), [&](size_t chunk) {
            std::u32string &buffer = buffers_[chunk];
            std::vector<size_t> ends;
            ends.reserve(bounds[chunk + 1] - bounds[chunk]);
            // Views are taken only after the chunk's buffer has stopped growing, since an append
            // can reallocate it and leave earlier views dangling; ends records where each key
            // stopped.
            for (size_t i = bounds[chunk]; i < bounds[chunk + 1]; ++i) {
                appendNaturalSortKey(texts[i], buffer);
                ends.push_back(buffer.size());
            }
            size_t begin = 0;
            for (size_t i = bounds[chunk]; i < bounds[chunk + 1]; ++i) {
                const size_t end = ends[i - bounds[chunk]];
                keys_[i] = std::u32string_view(buffer).substr(begin, end - begin);
                begin = end;
            }
        });
    }
    std::u32string_view operator[](size_t i) const { return keys_[i]; }

private:
    std::vector<std::u32string> buffers_;
    std::vector<std::u32string_view> keys_;
};

// Indexes 0..n-1 sorted stably by `less`, missing keys last in either
// direction; `has(i)` tells whether item i has a key. Chunks are sorted on
// every core and then merged pairwise, which keeps the sort stable.
template<class Has, class Less> std::vector<quint32> stableOrder(size_t count, bool ascending, Has has, Less less)
{
    std::vector<quint32> order(count);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    // A document without a key sorts after every keyed one in either direction, and two without
    // keys compare equal and keep their order. Descending swaps the arguments of less rather than
    // negating it, so equal keys still compare equal and stability holds.
    const auto before = [&](quint32 a, quint32 b) {
        if (!has(a) || !has(b))
            return has(a) && !has(b);
        return ascending ? less(a, b) : less(b, a);
    };
    std::vector<size_t> bounds = chunkBounds(count);
    platform::dispatch::apply(bounds.size() - 1, [&](size_t chunk) {
        std::stable_sort(
            order.begin() + qsizetype(bounds[chunk]), order.begin() + qsizetype(bounds[chunk + 1]), before);
    });
    // Each pass merges neighbouring chunks in pairs. Example: bounds 0, a, b, c, n merge [0,b) and
    // [b,n), leaving 0, b, n. With an odd count of chunks the last has no partner and waits for
    // the next pass.
    while (bounds.size() > 2) {
        std::vector<size_t> merged;
        for (size_t c = 0; c + 1 < bounds.size(); c += 2)
            merged.push_back(bounds[c]);
        merged.push_back(count);
        platform::dispatch::apply(bounds.size() / 2, [&](size_t pair) {
            const size_t first = 2 * pair;
            // A pair that lacks its second chunk is skipped, since its range is already sorted.
            if (first + 2 < bounds.size())
                std::inplace_merge(order.begin() + qsizetype(bounds[first]),
                    order.begin() + qsizetype(bounds[first + 1]), order.begin() + qsizetype(bounds[first + 2]), before);
        });
        bounds = std::move(merged);
    }
    return order;
}

// The documents' order sorted stably by a number read once per item.
template<class KeyOf> std::vector<quint32> orderByValue(const Documents &documents, bool ascending, KeyOf keyOf)
{
    // Keys are read once per document on the calling thread, since reading them may touch records
    // and metadata; comparisons then use only the cached values.
    std::vector<std::optional<qint64>> keys;
    keys.reserve(documents.size());
    for (const ShownDocument &document : documents)
        keys.push_back(keyOf(document));
    return stableOrder(
        documents.size(), ascending, [&](quint32 i) { return keys[i].has_value(); },
        [&](quint32 a, quint32 b) { return *keys[a] < *keys[b]; });
}

// The documents' order sorted stably by the natural key of a text read once
// per item: here, where the records may be read, the texts are taken; their
// keys are built apart.
template<class TextOf> std::vector<quint32> orderByText(const Documents &documents, bool ascending, TextOf textOf)
{
    std::vector<QString> made;
    std::vector<QStringView> texts;
    made.reserve(documents.size());
    texts.reserve(documents.size());
    for (const ShownDocument &document : documents) {
        // A reference result, such as sortTitle, is viewed in place. A temporary is kept in made,
        // whose reserve keeps push_back from reallocating and invalidating the views already
        // taken.
        if constexpr (std::is_reference_v<decltype(textOf(document))>) {
            texts.push_back(textOf(document));
        } else {
            made.push_back(textOf(document));
            texts.push_back(made.back());
        }
    }
    const NaturalKeys keys(texts);
    return stableOrder(
        documents.size(), ascending, [](quint32) { return true; },
        [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
}

std::optional<qint64> dateKey(const std::optional<QDateTime> &date)
{
    // Absent and invalid dates both give no key, so such documents sort last and fall into
    // Earlier.
    return date && date->isValid() ? std::optional<qint64>(date->toMSecsSinceEpoch()) : std::nullopt;
}

// Titles come from the records, which items copy only when first drawn.
ShownDocument shownDocument(const QWItemDataPtr &item, DBFileInfo *record)
{
    // title is always the record's, so first-letter groups follow records. sortTitle uses the
    // record's title only while the item's content is not loaded, and the item's own title
    // otherwise.
    ShownDocument document {item, record, record ? record->title() : QString(), {}};
    document.sortTitle = record && !item->bLoadedDataContent() ? document.title : item->title();
    return document;
}

// A recorded document's metadata: as read with the others, else its own.
const DBFileInfoMetadata *metadataOf(const ShownDocument &document)
{
    // Falls back to the record's own metadata when readMetadataFor did not run or left this
    // document without any.
    return document.metadata ? document.metadata : document.record->metadata();
}

// The size of a document: its metadata's, or an item's own without a record.
std::optional<qint64> fileSizeOf(const ShownDocument &document)
{
    if (!document.record)
        return document.item->fileSize();
    const DBFileInfoMetadata *metadata = metadataOf(document);
    return metadata ? std::optional<qint64>(metadata->fileSize()) : std::nullopt;
}

// The dates a view groups and sorts by, in the order of their group and sort
// types.
enum class DocumentDate { Created, Imported, Modified, LastOpen };

// A date of a document as an instant: its metadata's, or an item's own
// without a record.
std::optional<qint64> dateOf(const ShownDocument &document, DocumentDate which)
{
    using ItemDate = std::optional<QDateTime> (QWItemData::*)() const;
    using MetadataDate = QDateTime (DBFileInfoMetadata::*)() const;
    // Both tables follow DocumentDate's order and are indexed by the enum's value.
    static constexpr ItemDate itemDates[] {
        &QWItemData::dateCreated, &QWItemData::dateImported, &QWItemData::dateModified, &QWItemData::dateLastOpen};
    static constexpr MetadataDate metadataDates[] {&DBFileInfoMetadata::dateCreated, &DBFileInfoMetadata::dateImported,
        &DBFileInfoMetadata::dateModified, &DBFileInfoMetadata::dateLastOpen};
    const size_t index = size_t(which);
    // Items without a record, such as SafeBox items, answer from their own dates; a recorded
    // document with no metadata has no date.
    if (!document.record)
        return dateKey((*document.item.*itemDates[index])());
    const DBFileInfoMetadata *metadata = metadataOf(document);
    return metadata ? dateKey((metadata->*metadataDates[index])()) : std::nullopt;
}

// The documents' indexes in the order the sort type gives them; the lists
// are built from it, so the documents themselves are never moved.
std::vector<quint32> sortedOrder(const Documents &documents, int fileSortType, bool ascending)
{
    switch (fileSortType) {
    case QWFileSortTypeTitle:
        return orderByText(
            documents, ascending, [](const ShownDocument &document) -> const QString & { return document.sortTitle; });
    case QWFileSortTypeSize:
        return orderByValue(documents, ascending, fileSizeOf);
    case QWFileSortTypeKind:
        // Kind sorts by path extension through the natural keys, so "mp3" and "MP3" compare equal
        // and keep their order.
        return orderByText(
            documents, ascending, [](const ShownDocument &document) { return document.item->pathExtension(); });
    case QWFileSortTypeDateCreated:
    case QWFileSortTypeDateImported:
    case QWFileSortTypeDateModified:
    case QWFileSortTypeDateLastOpened:
        // The four date sort types must be consecutive and in DocumentDate's order: DateModified
        // minus DateCreated gives 2, which selects Modified.
        return orderByValue(documents, ascending,
            [which = DocumentDate(fileSortType - QWFileSortTypeDateCreated)](
                const ShownDocument &document) { return dateOf(document, which); });
    // Any other sort type leaves the documents in the order they arrived.
    default: {
        std::vector<quint32> order(documents.size());
        std::iota(order.begin(), order.end(), 0U);
        return order;
    }
    }
}

// Sizes and dates live in the documents' metadata records: read them in one
// go before many documents are grouped or sorted by one of them.
void readMetadataFor(Documents &documents, int groupType, int fileSortType)
{
    // The group and sort types are checked against the same consecutive date ranges that dateOf
    // indexes.
    const bool groups = groupType == QWGroupSortTypeSize
        || (groupType >= QWGroupSortTypeDateCreated && groupType <= QWGroupSortTypeDateLastOpened);
    const bool sorts = fileSortType == QWFileSortTypeSize
        || (fileSortType >= QWFileSortTypeDateCreated && fileSortType <= QWFileSortTypeDateLastOpened);
    if (!groups && !sorts)
        return;
    // Only documents with a record take part; recorded keeps each one's address so the answers can
    // be written back.
    std::vector<DBFileInfo *> records;
    std::vector<ShownDocument *> recorded;
    records.reserve(documents.size());
    recorded.reserve(documents.size());
    for (ShownDocument &document : documents) {
        if (document.record) {
            records.push_back(document.record);
            recorded.push_back(&document);
        }
    }
    const std::vector<DBFileInfoMetadata *> metadata = DataBaseEngine::dataBaseEngine().readMetadataOf(records);
    // The answer is read by position: one entry per record passed, in the same order.
    for (size_t i = 0; i < recorded.size(); ++i)
        recorded[i]->metadata = metadata[i];
}

QVariantList variantsOf(const Documents &documents, const std::vector<quint32> &order)
{
    QVariantList variants;
    variants.reserve(qsizetype(order.size()));
    for (quint32 index : order)
        variants.append(QVariant::fromValue(documents[index].item));
    return variants;
}

} // namespace

std::u32string naturalSortKey(QStringView text)
{
    std::u32string key;
    key.reserve(size_t(text.size()));
    appendNaturalSortKey(text, key);
    return key;
}

void sortDocuments(QList<QWItemDataPtr> &items, int fileSortType, bool ascending)
{
    Documents documents;
    documents.reserve(size_t(items.size()));
    // Items without a live record are kept here and sort by their own values, unlike in
    // sections(), which drops them.
    for (const QWItemDataPtr &item : items)
        documents.push_back(shownDocument(item, liveRecord(*item)));
    // Only the sort type matters here, so no grouping is passed.
    readMetadataFor(documents, QWGroupSortTypeNone, fileSortType);
    const std::vector<quint32> order = sortedOrder(documents, fileSortType, ascending);
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i] = std::move(documents[order[size_t(i)]].item);
}

SectionGrouping::SectionGrouping(const SectionSortSetting &setting, ItemViewType itemViewType, DayClock clock)
    : setting_(setting)
    , itemViewType_(itemViewType)
    , clock_(std::move(clock))
{
}

const QList<SectionGrouping::SizeBucket> &SectionGrouping::fileSizeGroups()
{
    // Each bucket holds sizes from min up to but not including max, so 10240 bytes falls in the
    // second bucket. Zero bytes, and 100 GB or more, match no bucket and go to Other.
    static const QList<SizeBucket> buckets {
        {"From 1 bytes to 10KB", 1, 10240},
        {"From 10KB to 1 MB", 10240, 1048576},
        {"From 1 MB to 10 MB", 1048576, 10485760},
        {"From 10 MB to 50 MB", 10485760, 52428800},
        {"From 50 MB to 100 MB", 52428800, 104857600},
        {"From 100 MB to 1 GB", 104857600, 1073741824},
        {"From 1 GB to 100 GB", 1073741824, 107374182400},
    };
    return buckets;
}

const QStringList &SectionGrouping::dateGroupNames()
{
    // The names follow the threshold order in byDate; Earlier comes last, for documents past every
    // threshold or without a date.
    static const QStringList names {QStringLiteral("Today"), QStringLiteral("Yesterday"),
        QStringLiteral("Previous 7 Days"), QStringLiteral("Previous 30 Days"), QStringLiteral("Previous 365 Days"),
        QStringLiteral("Earlier")};
    return names;
}

QString SectionGrouping::otherSectionTitle()
{
    return platform::localized(QStringLiteral("Other"));
}

QList<QWSectionDataPtr> SectionGrouping::sections(const QList<QWItemDataPtr> &items) const
{
    if (items.isEmpty())
        return {};
    // A plain list skips grouping and also keeps SafeBox items, which have no record.
    if (itemViewType_ == ItemViewType::PlainList)
        return plainList(items);
    Items documents;
    documents.reserve(size_t(items.size()));
    for (const QWItemDataPtr &item : items)
        if (DBFileInfo *record = item ? liveRecord(*item) : nullptr)
            documents.push_back(shownDocument(item, record));
    return grouped(std::move(documents), false);
}

QList<QWSectionDataPtr> SectionGrouping::sectionsOfRecordsReadAhead(const QList<QWItemDataPtr> &items) const
{
    if (items.isEmpty())
        return {};
    // No context holds these records yet: their values can be read on
    // every core.
    Items documents(size_t(items.size()));
    const std::vector<size_t> bounds = chunkBounds(documents.size());
    platform::dispatch::apply(bounds.size() - 1, [&](size_t chunk) {
        for (size_t i = bounds[chunk]; i < bounds[chunk + 1]; ++i) {
            const QWItemDataPtr &item = items[qsizetype(i)];
            // The deleted and context checks of liveRecord are skipped here, because these records
            // belong to no context yet.
            if (DBFileInfo *record = item && !item->isSafeBoxItem() ? item->data().get() : nullptr)
                documents[i] = shownDocument(item, record);
        }
    });
    // Slots left empty (a null item, a SafeBox item or one without a record) are erased after the
    // parallel pass, and the rest keep their order.
    std::erase_if(documents, [](const ShownDocument &document) { return !document.record; });
    if (itemViewType_ == ItemViewType::PlainList)
        return {section(QString(), std::move(documents))};
    return grouped(std::move(documents), true);
}

QList<QWSectionDataPtr> SectionGrouping::grouped(Items documents, bool onEveryCore) const
{
    // Metadata is read before bucketing, since bySize and byDate read it for each document.
    readMetadataFor(documents, setting_.groupType, setting_.fileType);
    Items other;
    QList<Bucket> buckets;
    switch (setting_.groupType) {
    case QWGroupSortTypeFirstLetter:
        buckets = byFirstLetter(documents, other, onEveryCore);
        break;
    case QWGroupSortTypeTag:
        buckets = byTag(documents);
        break;
    case QWGroupSortTypeFolder:
        buckets = byFolder(documents);
        break;
    case QWGroupSortTypeSize:
        buckets = bySize(documents, other);
        break;
    case QWGroupSortTypeKind:
        buckets = byKind(documents, other);
        break;
    case QWGroupSortTypeDateCreated:
    case QWGroupSortTypeDateImported:
    case QWGroupSortTypeDateModified:
    case QWGroupSortTypeDateLastOpened:
        buckets = byDate(documents);
        break;
    case QWGroupSortTypeSourceFolder:
        buckets = bySourceFolder(documents, other);
        break;
    default:
        // Without a grouping the documents still show, in one untitled section.
        buckets = {{QString(), std::move(documents)}};
        break;
    }
    // Other is appended after the bucket methods have ordered their own buckets, so it stays last
    // in both directions.
    if (!other.empty())
        buckets.append({otherSectionTitle(), other});
    QList<QWSectionDataPtr> result(buckets.size());
    // Each bucket writes only its own slot of result, so buckets can be sorted in parallel without
    // locks.
    const auto sortBucket = [&](size_t b) {
        result[qsizetype(b)] = section(buckets[qsizetype(b)].title, std::move(buckets[qsizetype(b)].items));
    };
    // Most buckets hold too few documents to be sorted on several cores
    // each; where the records may be read on every core, the buckets are.
    if (onEveryCore) {
        platform::dispatch::apply(size_t(buckets.size()), sortBucket);
    } else {
        for (size_t b = 0; b < size_t(buckets.size()); ++b)
            sortBucket(b);
    }
    return result;
}

QList<QWSectionDataPtr> SectionGrouping::plainList(const QList<QWItemDataPtr> &items) const
{
    Items documents;
    for (const QWItemDataPtr &item : items) {
        DBFileInfo *record = item ? liveRecord(*item) : nullptr;
        // SafeBox items pass without a record; null items and items whose record is deleted are
        // dropped.
        if (record || (item && item->isSafeBoxItem()))
            documents.push_back(shownDocument(item, record));
    }
    // A plain list never groups, so only a sort by size or date triggers the bulk read.
    readMetadataFor(documents, QWGroupSortTypeNone, setting_.fileType);
    return {section(QString(), std::move(documents))};
}

QWSectionDataPtr SectionGrouping::section(const QString &title, Items items) const
{
    return std::make_shared<QWSectionData>(
        title, variantsOf(items, sortedOrder(items, setting_.fileType, setting_.fileAscending)));
}

template<class KeyOf>
QList<SectionGrouping::Bucket> SectionGrouping::collect(
    Items &items, Items &unkeyed, KeyOf keyOf, bool onEveryCore) const
{
    // Keys are computed first, possibly in parallel chunks that each write their own slots; the
    // bucketing after that runs on one thread.
    std::vector<QString> keys(items.size());
    const auto keysOfChunk = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            keys[i] = keyOf(items[i]);
    };
    if (onEveryCore) {
        const std::vector<size_t> bounds = chunkBounds(items.size());
        platform::dispatch::apply(
            bounds.size() - 1, [&](size_t chunk) { keysOfChunk(bounds[chunk], bounds[chunk + 1]); });
    } else {
        keysOfChunk(0, items.size());
    }
    // Buckets are counted before they are filled, so that each is allocated
    // once: documents are large, and growing a bucket moves all it holds.
    constexpr qsizetype kUnkeyed = -1;
    QHash<QString, qsizetype> indexOfKey;
    QList<Bucket> buckets;
    std::vector<qsizetype> bucketOf(items.size());
    std::vector<size_t> sizes;
    size_t unkeyedCount = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        QString key = std::move(keys[i]);
        // A null key sends the document to unkeyed, while an empty but non-null key is an ordinary
        // key with a section of its own.
        if (key.isNull()) {
            bucketOf[i] = kUnkeyed;
            ++unkeyedCount;
            continue;
        }
        auto found = indexOfKey.constFind(key);
        if (found == indexOfKey.constEnd()) {
            // A new key gets the next bucket index, so buckets stand in the order in which their
            // first document appears.
            found = indexOfKey.insert(key, buckets.size());
            buckets.append({std::move(key), {}});
            sizes.push_back(0);
        }
        bucketOf[i] = *found;
        ++sizes[size_t(*found)];
    }
    unkeyed.reserve(unkeyed.size() + unkeyedCount);
    for (qsizetype b = 0; b < buckets.size(); ++b)
        buckets[b].items.reserve(sizes[size_t(b)]);
    // Documents are moved, not copied, into their buckets in their original order, which leaves
    // items holding moved-from entries that callers do not read again.
    for (size_t i = 0; i < items.size(); ++i)
        (bucketOf[i] == kUnkeyed ? unkeyed : buckets[bucketOf[i]].items).push_back(std::move(items[i]));
    return buckets;
}

template<class KeyOf, class Less>
QList<SectionGrouping::Bucket> SectionGrouping::byText(
    Items &items, Items &other, KeyOf keyOf, Less less, bool onEveryCore) const
{
    QList<Bucket> buckets = collect(items, other, keyOf, onEveryCore);
    // Buckets are sorted ascending by title and reversed later when needed; stable sorting keeps
    // titles that compare equal in first-seen order.
    std::stable_sort(
        buckets.begin(), buckets.end(), [&less](const Bucket &a, const Bucket &b) { return less(a.title, b.title); });
    return inSectionOrder(std::move(buckets));
}

QList<SectionGrouping::Bucket> SectionGrouping::inSectionOrder(QList<Bucket> ascending) const
{
    // Empty buckets are dropped before reversing, which matters for bySize and byDate, whose
    // buckets all exist from the start.
    ascending.removeIf([](const Bucket &bucket) { return bucket.items.empty(); });
    if (!setting_.groupAscending)
        std::reverse(ascending.begin(), ascending.end());
    return ascending;
}

QList<SectionGrouping::Bucket> SectionGrouping::byFirstLetter(Items &items, Items &other, bool onEveryCore) const
{
    // Keys come from the record's title rather than sortTitle; a title that starts with a digit
    // gets that digit as its section.
    return byText(
        items, other, [](const ShownDocument &document) { return firstLetterKey(document.title); }, naturalLess,
        onEveryCore);
}

QList<SectionGrouping::Bucket> SectionGrouping::byTag(Items &items) const
{
    Items none;
    QList<Bucket> buckets = byText(
        items, none, [](const ShownDocument &document) { return tagStringOf(*document.item); }, naturalLess);
    // Titles are formatted after sorting, so sections are ordered by the raw tag strings rather
    // than the localized labels.
    for (Bucket &bucket : buckets)
        bucket.title = platform::format(platform::localized(QStringLiteral("Tag name is %@")), bucket.title);
    return buckets;
}

QList<SectionGrouping::Bucket> SectionGrouping::byFolder(Items &items) const
{
    // Folder sections keep the order in which the documents name them.
    Items uncategorized;
    // The folder buckets are neither sorted nor reversed; only Uncategorized moves with the
    // direction, first when ascending and last when descending.
    QList<Bucket> buckets = collect(items, uncategorized,
        [](const ShownDocument &document) { return folderTitleOf(*document.item, *document.record); });
    if (!uncategorized.empty()) {
        Bucket none {platform::localized(QStringLiteral("Uncategorized")), std::move(uncategorized)};
        if (setting_.groupAscending)
            buckets.prepend(std::move(none));
        else
            buckets.append(std::move(none));
    }
    return buckets;
}

QList<SectionGrouping::Bucket> SectionGrouping::bySize(Items &items, Items &other) const
{
    const QList<SizeBucket> &sizes = fileSizeGroups();
    QList<Bucket> buckets;
    for (const SizeBucket &size : sizes)
        buckets.append({platform::localized(QString::fromLatin1(size.name)), {}});
    for (ShownDocument &document : items) {
        // A missing size counts as 0 bytes, below the first bucket's minimum of 1, so the document
        // goes to Other; 5000 bytes lands in the first bucket.
        const qint64 bytes = fileSizeOf(document).value_or(0);
        const auto found = std::find_if(sizes.begin(), sizes.end(),
            [bytes](const SizeBucket &size) { return bytes >= size.min && bytes < size.max; });
        if (found == sizes.end())
            other.push_back(std::move(document));
        else
            buckets[found - sizes.begin()].items.push_back(std::move(document));
    }
    return inSectionOrder(std::move(buckets));
}

QList<SectionGrouping::Bucket> SectionGrouping::byKind(Items &items, Items &other) const
{
    const QWFileFormatManager &formats = QWFileFormatManager::fileFormatManager();
    // Kind names are cached by extension for this call only, so each extension is looked up once.
    QHash<QString, QString> kindOfExtension;
    return byText(
        items, other,
        [&](const ShownDocument &document) {
            const QString extension = document.record->pathExtension();
            // A document without an extension gets a null key and goes to Other.
            if (extension.isEmpty())
                return QString();
            auto found = kindOfExtension.constFind(extension);
            if (found == kindOfExtension.constEnd())
                found = kindOfExtension.insert(extension, formats.kindNameByExtenstion(extension));
            return *found;
        },
        plainLess);
}

QList<SectionGrouping::Bucket> SectionGrouping::byDate(Items &items) const
{
    // Each threshold is a local midnight; a document belongs to the first
    // bucket it lies strictly after, the rest to "Earlier". They compare as
    // instants, so no document's date is carried into the local time zone.
    static const int kDaysBack[] = {0, 1, 7, 30, 365};
    std::vector<qint64> thresholds;
    for (int days : kDaysBack)
        thresholds.push_back(clock_.startOfDay(days).toMSecsSinceEpoch());
    QList<Bucket> buckets;
    for (const QString &name : dateGroupNames())
        buckets.append({platform::localized(name), {}});
    // This relies on the four date group types being consecutive and in DocumentDate's order.
    const DocumentDate which = DocumentDate(setting_.groupType - QWGroupSortTypeDateCreated);
    for (ShownDocument &document : items) {
        const std::optional<qint64> instant = dateOf(document, which);
        // Starting past the last threshold means that a document without a date, or one not after
        // any threshold, falls into Earlier.
        qsizetype index = qsizetype(thresholds.size());
        if (instant) {
            index = std::find_if(thresholds.begin(), thresholds.end(), [&instant](qint64 threshold) {
                // Strictly after: a document dated exactly at today's midnight lands in Yesterday.
                // Example: a date 3 days back is not after yesterday's midnight but is after the
                // one 7 days back, so it goes to Previous 7 Days.
                return *instant > threshold;
            }) - thresholds.begin();
        }
        buckets[index].items.push_back(std::move(document));
    }
    return inSectionOrder(std::move(buckets));
}

QList<SectionGrouping::Bucket> SectionGrouping::bySourceFolder(Items &items, Items &other) const
{
    return byText(
        items, other,
        [](const ShownDocument &document) {
            const DBFileInfo *record = document.record;
            // Indexed documents group by the folder holding their path, and others by the folder
            // of their metadata's source. Those without metadata, or with a bare name, go to
            // Other. Example: "/x/y/a.pdf" gives "/x/y".
            if (record->isIndex())
                return parentFolder(record->path());
            const DBFileInfoMetadata *metadata = record->metadata();
            return metadata ? parentFolder(metadata->from()) : QString();
        },
        plainLess);
}
