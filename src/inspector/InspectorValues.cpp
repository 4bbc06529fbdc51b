/*
 * Turns the documents selected in the browser into what the inspector's fields show.
 * inspectorItemOf reads one browser item, either a SafeBox file or a library record, into a plain
 * InspectorItem. It can take values already read by ReadDocument and a SharedValues that says
 * which names are still wanted. inspectorValues then fills an InspectorValues: one item goes
 * straight through fillOne. Any other count, zero included, is fed item by item into SharedValues,
 * which keeps only what every item agrees on and writes it in fillInto. The size and date texts
 * show "--" for a missing value.
 */
#include "inspector/InspectorValues.h"

#include "browserdata/QWItemData.h"
#include "database/DBRecords.h"
#include "import/QWFileFormatManager.h"
#include "platform/fileinfo/FileDates.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NumberText.h"
#include "platform/objectstore/TextFolding.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace inspector {

namespace {

QString folded(const QString &name)
{
    namespace folding = platform::objectstore::textfolding;
    // Folding ignores case and diacritics, so "Café" and "cafe" fold alike.
    return folding::fold(name, folding::CaseInsensitive | folding::DiacriticInsensitive);
}

template<typename Named> QStringList liveNames(const std::vector<Named *> &records, bool sorted)
{
    QStringList names;
    for (const Named *record : records) {
        // Names whose tag or author record is in the trash are left out.
        if (!record->isTrash())
            names.append(record->name());
    }
    // Shared reads leave names unsorted; fillInto sorts the shared ones once at the end.
    return sorted ? sortedNames(names) : names;
}

int validRating(int rate)
{
    // A rating outside 0 to 5 shows as none: 9 becomes 0.
    return rate >= 0 && rate <= 5 ? rate : 0;
}

int validLabel(int label)
{
    // Only 1 to 7 are colour labels; 0, negatives and 8 upward all read as no label.
    return label >= 1 && label <= 7 ? label : 0;
}

std::optional<QDateTime> validDate(const QDateTime &date)
{
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

QString sizeTextOfSum(long double sum)
{
    // The sum is clamped before conversion, because converting a long double beyond qint64's range
    // to an integer is undefined.
    return sizeText(sum > std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max() : qint64(sum));
}

QStringList sortedPlainly(QStringList names)
{
    // Author lists are compared sorted, so [B, A] and [A, B] count as the same authors.
    names.sort();
    return names;
}

// The collection of a document, or of documents that share one.
QString folderText(const std::optional<QString> &folderTitle)
{
    // A document without a collection reads as "Uncategorized".
    return folderTitle.value_or(platform::localized(QStringLiteral("Uncategorized")));
}

void fillOne(InspectorValues &values, const InspectorItem &item, InspectorKind kind)
{
    values.fileName = item.title;
    values.fileNameToolTip = item.title;
    values.fileType = item.kindName.isEmpty() ? kNoValue : item.kindName;
    values.fileTypeToolTip = item.kindName;
    values.size = item.fileSize ? sizeText(*item.fileSize) : kNoValue;
    values.dateCreated = validDate(item.dateCreated);
    values.dateModified = validDate(item.dateModified);
    values.lastOpened = dateTimeText(item.dateLastOpen);
    values.shortDate = dayText(item.dateModified);
    values.tags = item.tags;
    values.authors = item.authors;
    // SafeBox files show "SafeBox" as both From and folder, and keep the default rating, label and
    // description.
    if (kind == InspectorKind::SafeBox) {
        values.from = platform::localized(QStringLiteral("SafeBox"));
        values.folder = values.from;
        return;
    }
    // From shows the folder part of the stored path: "/a/b/doc.pdf" shows "/a/b".
    values.from = item.from.isEmpty() ? kNoValue : QFileInfo(item.from).path();
    values.folder = folderText(item.folderTitle);
    values.rating = validRating(item.rate);
    values.label = validLabel(item.label);
    values.description = item.comment;
}

} // namespace

void SharedValues::add(const InspectorItem &item)
{
    // Negative sizes are left out of the sum. anySize_ marks that at least one size counted, so a
    // selection without sizes shows "--" rather than zero bytes.
    if (item.fileSize && *item.fileSize >= 0) {
        sizeSum_ += *item.fileSize;
        anySize_ = true;
    }
    rate_.see(item.rate);
    label_.see(item.label);
    comment_.see(item.comment);
    folder_.see(item.folderTitle);
    // The first item seeds the tags and authors; later items can only remove tags or mark the
    // authors as differing.
    if (count_ == 0) {
        for (const QString &name : item.tags)
            tags_.push_back({name, folded(name)});
        authors_ = sortedPlainly(item.authors);
    } else {
        // Once no tag is shared, no later item can bring one back, so the check is skipped.
        if (!tags_.empty())
            keepSharedTags(item.tags);
        if (!authorsDiffer_)
            authorsDiffer_ = sortedPlainly(item.authors) != authors_;
    }
    ++count_;
}

// Most items spell a shared name as the first did: only the others are folded.
void SharedValues::keepSharedTags(const QStringList &names)
{
    // Removes each shared tag that the item lacks, in either spelling. If the first item has
    // "Café" and a later one has "cafe", the tag stays and is still spelled "Café".
    std::erase_if(tags_, [&](const SharedName &shared) {
        for (const QString &name : names) {
            if (name == shared.name || folded(name) == shared.folded)
                return false;
        }
        return true;
    });
}

const QString &SharedValues::folded(const QString &name)
{
    // The cache is keyed by the exact spelling, so each spelling is folded only once.
    auto found = folds_.find(name);
    if (found == folds_.end())
        found = folds_.insert(name, inspector::folded(name));
    return found.value();
}

void SharedValues::fillInto(InspectorValues &values, InspectorKind kind) const
{
    // The count fills the name field, for example "3 documents selected".
    values.fileName = platform::localized(QStringLiteral("%1 documents selected")).arg(count_);
    values.fileType = kNoValue;
    values.size = anySize_ ? sizeTextOfSum(sizeSum_) : kNoValue;
    values.lastOpened = kNoValue;
    values.from = kNoValue;
    values.shortDate = kNoValue;
    if (kind == InspectorKind::SafeBox) {
        values.folder = platform::localized(QStringLiteral("SafeBox"));
        return;
    }
    // Documents of one collection, or of none, read as one of them does;
    // those of several collections have no one to show.
    const std::optional<std::optional<QString>> folder = folder_.agreed();
    values.folder = folder ? folderText(*folder) : kNoValue;
    // When the items' labels or ratings differ, agreed() is empty and the field shows none (0).
    values.label = validLabel(label_.agreed().value_or(0));
    values.rating = validRating(rate_.agreed().value_or(0));
    QStringList tags;
    for (const SharedName &shared : tags_)
        tags.append(shared.name);
    // Tags are kept in the first item's order while gathering and are sorted only here, for
    // display.
    values.tags = sortedNames(tags);
    // Differing authors leave the authors field empty.
    if (!authorsDiffer_)
        values.authors = sortedNames(authors_);
    const std::optional<QString> comment = comment_.agreed();
    values.description = comment.value_or(QString());
    // This flag tells the editor that its empty text stands for differing descriptions, not for an
    // empty one.
    values.descriptionsDiffer = !comment.has_value();
}

namespace {

InspectorValues emptyValues(size_t count, InspectorKind kind)
{
    InspectorValues values;
    // The count is clamped to int's range for the field.
    values.count = int(std::min<size_t>(count, size_t(std::numeric_limits<int>::max())));
    // Only library documents offer editing and the folder field.
    values.editsDocuments = kind == InspectorKind::Library;
    values.folderEnabled = kind == InspectorKind::Library;
    return values;
}

} // namespace

InspectorValues inspectorValues(const std::vector<InspectorItem> &items, InspectorKind kind)
{
    // Zero items also go this way: SharedValues has a count of 0, and inspectorValues(shared)
    // returns empty values without calling fillInto.
    if (items.size() != 1) {
        SharedValues shared;
        for (const InspectorItem &item : items)
            shared.add(item);
        return inspectorValues(shared, kind);
    }
    InspectorValues values = emptyValues(1, kind);
    fillOne(values, items.front(), kind);
    // A record read without metadata shows "--" for size, last opened and short date.
    if (!items.front().hasMetadata) {
        values.size = kNoValue;
        values.lastOpened = kNoValue;
        values.shortDate = kNoValue;
    }
    return values;
}

InspectorValues inspectorValues(const SharedValues &shared, InspectorKind kind)
{
    InspectorValues values = emptyValues(size_t(shared.count()), kind);
    if (shared.count() > 0)
        shared.fillInto(values, kind);
    return values;
}

QString sizeText(qint64 bytes)
{
    if (bytes < 0)
        return kNoValue;
    return platform::sizeText(bytes);
}

QString shortDateTimeFormat()
{
    // Seconds (which the plain system locale adds) say nothing here and
    // cost the date its end in the inspector's narrow column.
    QString format = QLocale().dateTimeFormat(QLocale::ShortFormat);
    // The seconds are cut from the locale's format: "dd/MM/yyyy HH:mm:ss" becomes "dd/MM/yyyy
    // HH:mm".
    return format.remove(QLatin1String(":ss"));
}

QString dateTimeText(const QDateTime &date)
{
    if (!date.isValid())
        return kNoValue;
    // Dates are converted to local time before they are formatted.
    return QLocale().toString(date.toLocalTime(), shortDateTimeFormat());
}

QString dayText(const QDateTime &date)
{
    if (!date.isValid())
        return kNoValue;
    return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
}

namespace {

std::optional<QString> folderTitleOf(const DBFileInfo &record)
{
    const DBNode *folder = record.node();
    // A record outside any collection gives none, which folderText shows as "Uncategorized".
    return folder ? std::optional<QString>(folder->title()) : std::nullopt;
}

void applyShared(InspectorItem &values, const SharedMetadata &metadata)
{
    values.fileSize = metadata.fileSize;
    values.rate = metadata.rate;
    values.label = metadata.label;
    values.comment = metadata.comment;
}

} // namespace

InspectorItem inspectorItemOf(
    const QWItemData &item, ItemDetail detail, const SharedValues *shared, const ReadDocument *read)
{
    // Full reads everything for one document; Shared reads only what a selection can share.
    const bool full = detail == ItemDetail::Full;
    InspectorItem values;
    // A SafeBox item is read from the item itself, not from a record. A missing date becomes an
    // invalid QDateTime, which shows as "--".
    if (item.isSafeBoxItem()) {
        values.title = item.title();
        values.kindName = QWFileFormatManager::fileFormatManager().kindNameByExtenstion(item.pathExtension());
        values.tags = item.tagObjects();
        values.authors = item.authorObjects();
        values.fileSize = item.fileSize();
        values.dateCreated = item.dateCreated().value_or(QDateTime());
        values.dateModified = item.dateModified().value_or(QDateTime());
        // The last-used date is asked of the file system only for a Full read.
        if (full)
            values.dateLastOpen = platform::fileinfo::lastUsedDate(item.filePath());
        return values;
    }
    // The record itself: an item not yet drawn has not copied its values.
    const DBFileInfo *record = item.data().get();
    // An item without a record gives default values, which still count as having metadata.
    if (!record)
        return values;
    // Names are read only while the gathering still wants them. Names already read ahead take
    // precedence over the record's.
    if (!shared || shared->wantsTags())
        values.tags = read && read->tags ? *read->tags : liveNames(record->tags(), full);
    if (!shared || shared->wantsAuthors())
        values.authors = read && read->authors ? *read->authors : liveNames(record->authors(), full);
    if (full) {
        values.title = record->title();
        values.kindName = QWFileFormatManager::fileFormatManager().kindNameByExtenstion(record->pathExtension());
    }
    // Documents of several collections say so: each one's is read until two
    // differ.
    if (full || !shared || shared->wantsFolder())
        values.folderTitle = read && read->folderRead ? read->folderTitle : folderTitleOf(*record);
    // Values read ahead are used only for Shared reads: a Full read also needs dates and From,
    // which SharedMetadata lacks.
    if (read && read->metadataRead && !full) {
        values.hasMetadata = read->metadata.has_value();
        if (read->metadata)
            applyShared(values, *read->metadata);
        return values;
    }
    const DBFileInfoMetadata *metadata = record->metadata();
    values.hasMetadata = metadata != nullptr;
    if (!metadata)
        return values;
    // The same four fields as the read-ahead path, so both paths fill an item alike.
    applyShared(values, {metadata->fileSize(), metadata->rate(), metadata->label(), metadata->comment()});
    if (full) {
        values.dateCreated = metadata->dateCreated();
        values.dateModified = metadata->dateModified();
        values.dateLastOpen = metadata->dateLastOpen();
        values.from = metadata->from();
    }
    return values;
}

} // namespace inspector
