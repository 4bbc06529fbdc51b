#include "inspector/InspectorValues.h"

#include "browser/QWItemData.h"
#include "database/DBRecords.h"
#include "import/QWFileFormatManager.h"
#include "platform/fileinfo/FileDates.h"
#include "platform/foundation/Bundle.h"
#include "platform/objectstore/TextFolding.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace inspector {

namespace {

QString folded(const QString &name)
{
    namespace folding = platform::objectstore::textfolding;
    return folding::fold(name, folding::CaseInsensitive | folding::DiacriticInsensitive);
}

template<typename Named> QStringList liveNames(const std::vector<Named *> &records, bool sorted)
{
    QStringList names;
    for (const Named *record : records) {
        if (!record->isTrash())
            names.append(record->name());
    }
    return sorted ? sortedNames(names) : names;
}

int validRating(int rate)
{
    return rate >= 0 && rate <= 5 ? rate : 0;
}

int validLabel(int label)
{
    return label >= 1 && label <= 7 ? label : 0;
}

std::optional<QDateTime> validDate(const QDateTime &date)
{
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// The names every item carries, in the first item's order and spelling.
QStringList sharedNames(const std::vector<InspectorItem> &items)
{
    QStringList shared = items.front().tags;
    for (size_t index = 1; index < items.size() && !shared.isEmpty(); ++index) {
        QSet<QString> present;
        for (const QString &name : items[index].tags)
            present.insert(folded(name));
        shared.removeIf([&](const QString &name) { return !present.contains(folded(name)); });
    }
    return shared;
}

template<typename Value, typename Get> std::optional<Value> agreed(const std::vector<InspectorItem> &items, Get get)
{
    const Value first = get(items.front());
    for (const InspectorItem &item : items) {
        if (get(item) != first)
            return std::nullopt;
    }
    return first;
}

QString sizeSum(const std::vector<InspectorItem> &items)
{
    long double sum = 0;
    bool any = false;
    for (const InspectorItem &item : items) {
        if (item.fileSize && *item.fileSize >= 0) {
            sum += *item.fileSize;
            any = true;
        }
    }
    if (!any)
        return kNoValue;
    return sizeText(sum > std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max() : qint64(sum));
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
    if (kind == InspectorKind::SafeBox) {
        values.from = platform::localized(QStringLiteral("SafeBox"));
        values.folder = values.from;
        return;
    }
    values.from = item.from.isEmpty() ? kNoValue : QFileInfo(item.from).path();
    values.folder = item.folderTitle.value_or(platform::localized(QStringLiteral("None")));
    values.rating = validRating(item.rate);
    values.label = validLabel(item.label);
    values.description = item.comment;
}

void fillSeveral(InspectorValues &values, const std::vector<InspectorItem> &items, InspectorKind kind)
{
    values.fileName = platform::localized(QStringLiteral("%1 documents selected")).arg(items.size());
    values.fileType = kNoValue;
    values.size = sizeSum(items);
    values.lastOpened = kNoValue;
    values.from = kNoValue;
    values.shortDate = kNoValue;
    if (kind == InspectorKind::SafeBox) {
        values.folder = platform::localized(QStringLiteral("SafeBox"));
        return;
    }
    values.folder = platform::localized(QStringLiteral("None"));
    values.label = validLabel(agreed<int>(items, [](const InspectorItem &item) { return item.label; }).value_or(0));
    values.rating = validRating(agreed<int>(items, [](const InspectorItem &item) { return item.rate; }).value_or(0));
    values.tags = sortedNames(sharedNames(items));
    const auto authorSet = [](const InspectorItem &item) {
        QStringList names = item.authors;
        names.sort();
        return names;
    };
    if (agreed<QStringList>(items, authorSet))
        values.authors = sortedNames(items.front().authors);
    const std::optional<QString> comment
        = agreed<QString>(items, [](const InspectorItem &item) { return item.comment; });
    values.description = comment.value_or(QString());
    values.descriptionsDiffer = !comment.has_value();
}

} // namespace

InspectorValues inspectorValues(const std::vector<InspectorItem> &items, InspectorKind kind)
{
    InspectorValues values;
    values.count = int(std::min<size_t>(items.size(), size_t(std::numeric_limits<int>::max())));
    values.editsDocuments = kind == InspectorKind::Library;
    values.folderEnabled = kind == InspectorKind::Library;
    if (items.empty())
        return values;
    if (items.size() == 1)
        fillOne(values, items.front(), kind);
    else
        fillSeveral(values, items, kind);
    if (!items.front().hasMetadata && items.size() == 1) {
        values.size = kNoValue;
        values.lastOpened = kNoValue;
        values.shortDate = kNoValue;
    }
    return values;
}

QString sizeText(qint64 bytes)
{
    if (bytes < 0)
        return kNoValue;
    const double size = double(bytes);
    if (bytes >= 1073741824)
        return QString::asprintf("%.2f GB", size / 1073741824.0);
    if (bytes >= 1048576)
        return QString::asprintf("%.2f MB", size / 1048576.0);
    if (bytes >= 1024)
        return QString::asprintf("%.2f KB", size / 1024.0);
    return QString::asprintf("%.0f bytes", size);
}

QString dateTimeText(const QDateTime &date)
{
    if (!date.isValid())
        return kNoValue;
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString dayText(const QDateTime &date)
{
    if (!date.isValid())
        return kNoValue;
    return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
}

InspectorItem inspectorItemOf(const QWItemData &item, ItemDetail detail)
{
    const bool full = detail == ItemDetail::Full;
    InspectorItem values;
    if (item.isSafeBoxItem()) {
        values.title = item.title();
        values.kindName = QWFileFormatManager::fileFormatManager().kindNameByExtenstion(item.pathExtension());
        values.tags = item.tagObjects();
        values.authors = item.authorObjects();
        values.fileSize = item.fileSize();
        values.dateCreated = item.dateCreated().value_or(QDateTime());
        values.dateModified = item.dateModified().value_or(QDateTime());
        if (full)
            values.dateLastOpen = platform::fileinfo::lastUsedDate(item.filePath());
        return values;
    }
    // The record itself: an item not yet drawn has not copied its values.
    const DBFileInfo *record = item.data().get();
    if (!record)
        return values;
    values.tags = liveNames(record->tags(), full);
    values.authors = liveNames(record->authors(), full);
    if (full) {
        values.title = record->title();
        values.kindName = QWFileFormatManager::fileFormatManager().kindNameByExtenstion(record->pathExtension());
        if (record->node())
            values.folderTitle = record->node()->title();
    }
    const DBFileInfoMetadata *metadata = record->metadata();
    values.hasMetadata = metadata != nullptr;
    if (!metadata)
        return values;
    values.fileSize = metadata->fileSize();
    values.rate = metadata->rate();
    values.label = metadata->label();
    values.comment = metadata->comment();
    if (full) {
        values.dateCreated = metadata->dateCreated();
        values.dateModified = metadata->dateModified();
        values.dateLastOpen = metadata->dateLastOpen();
        values.from = metadata->from();
    }
    return values;
}

} // namespace inspector
