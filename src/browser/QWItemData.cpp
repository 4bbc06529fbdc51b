/*
 * Backs each browser item. A QWItemData wraps a database file record, identified by its object-ID
 * URI, or holds only an identity string. loadDataContent fills the display fields once. After
 * loading, fileSize and dateModified return the cached fields; before it, they read the record's
 * metadata. setStale, handOver, dropThumbnail and setFailed move the thumbnail between loading,
 * needing reload and failed. QWSafeBoxItemData takes everything from an info map keyed by its path
 * and counts as loaded from construction.
 */
#include "browser/QWItemData.h"

#include "browser/QWSortFunctions.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "platform/foundation/Clock.h"
#include "support/MD5Generator.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace {

QString identityOf(const DBFileInfo *record)
{
    return record ? record->objectID().uriString() : QString();
}

// Skips trashed records and returns the names in natural order, so tags and authors are listed the
// same way each time.
template<typename Record> QStringList liveNames(const std::vector<Record *> &records)
{
    QStringList names;
    for (const Record *record : records) {
        if (!record->isTrash())
            names.append(record->name());
    }
    return sortedNames(names);
}

std::optional<QDateTime> validDate(const QDateTime &date)
{
    // An invalid date becomes empty, so callers test whether a date is present rather than whether
    // it is valid.
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// One date of a document's metadata; empty without a record or metadata.
std::optional<QDateTime> metadataDate(const DBFileInfo *record, QDateTime (DBFileInfoMetadata::*date)() const)
{
    // The member pointer chooses which metadata date to read, for example
    // &DBFileInfoMetadata::dateImported.
    const DBFileInfoMetadata *metadata = record ? record->metadata() : nullptr;
    return metadata ? validDate((metadata->*date)()) : std::nullopt;
}

} // namespace

QString itemDateText(const QDateTime &modified, const QDateTime &now, const QTimeZone &zone)
{
    const QDateTime local = modified.toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    // The >= test means a date after today also reads as Today.
    if (local.date() >= today)
        return QStringLiteral("Today %1").arg(time);
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday %1").arg(time);
    // Dates before yesterday use the C locale, so month abbreviations come out in English whatever
    // the system language.
    return QLocale::c().toString(local, QStringLiteral("MMM d, yyyy HH:mm"));
}

QStringList sortedNames(QStringList names)
{
    // stable_sort keeps names that compare equal in their input order; a name goes first only when
    // naturalCompare reports ascending.
    std::stable_sort(names.begin(), names.end(),
        [](const QString &a, const QString &b) { return naturalCompare(a, b) == QWOrderedAscending; });
    return names;
}

QWItemData::QWItemData(std::shared_ptr<DBFileInfo> data, QVariant dataID)
    : data_(std::move(data))
    , dataID_(std::move(dataID))
    , identity_(identityOf(data_.get()))
{
}

QWItemData::QWItemData(QString identity, QVariant dataID)
    : dataID_(std::move(dataID))
    , identity_(std::move(identity))
{
}

QWItemData::~QWItemData() = default;

size_t QWItemData::hash() const
{
    // Hashing by identity makes a record-backed item and an identity-only item with the same URI
    // string hash alike.
    return qHash(identity_);
}

void QWItemData::loadDataContent()
{
    if (bLoadedDataContent_)
        return;
    // The flag is set before the record check, so an item without a record is not rechecked on
    // every call.
    bLoadedDataContent_ = true;
    if (!data_)
        return;
    title_ = data_->title();
    filePath_ = DBHelper::CombinFileAbsolutePath(data_.get());
    thumbPath_ = DBHelper::CombinThumbAbsolutePath(data_.get());
    if (const DBFileInfoMetadata *metadata = data_->metadata()) {
        rate_ = metadata->rate();
        label_ = metadata->label();
        dateModified_ = validDate(metadata->dateModified());
        fileSize_ = metadata->fileSize();
    }
    if (dateModified_)
        dateModifiedString_ = itemDateText(*dateModified_, platform::clock::now(), QTimeZone::systemTimeZone());
    reloadTagFromDBFileInfo();
}

void QWItemData::reloadTagFromDBFileInfo()
{
    if (!data_)
        return;
    tagObjects_ = liveNames(data_->tags());
    tagString_ = tagObjects_.join(QStringLiteral(", "));
}

QString QWItemData::authorString() const
{
    return data_ ? authorObjects().join(QStringLiteral(", ")) : QString();
}

QStringList QWItemData::authorObjects() const
{
    return data_ ? liveNames(data_->authors()) : QStringList();
}

QString QWItemData::pathExtension() const
{
    if (data_)
        return data_->pathExtension();
    // Without a record, the suffix of the cached file path is used, as it is for SafeBox items.
    return QFileInfo(filePath_).suffix();
}

std::optional<qint64> QWItemData::fileSize() const
{
    // Once the item is loaded, or when it has no record, the cached value is returned even if the
    // record's metadata has changed since.
    if (bLoadedDataContent_ || !data_)
        return fileSize_;
    const DBFileInfoMetadata *metadata = data_->metadata();
    return metadata ? std::optional<qint64>(metadata->fileSize()) : std::nullopt;
}

std::optional<QDateTime> QWItemData::dateCreated() const
{
    return data_ ? metadataDate(data_.get(), &DBFileInfoMetadata::dateCreated) : dateCreated_;
}

std::optional<QDateTime> QWItemData::dateImported() const
{
    // Without a record, this date and dateLastOpen are always empty; only dateCreated and
    // dateModified have cached values to fall back on.
    return metadataDate(data_.get(), &DBFileInfoMetadata::dateImported);
}

std::optional<QDateTime> QWItemData::dateModified() const
{
    if (bLoadedDataContent_ || !data_)
        return dateModified_;
    return metadataDate(data_.get(), &DBFileInfoMetadata::dateModified);
}

std::optional<QDateTime> QWItemData::dateLastOpen() const
{
    return metadataDate(data_.get(), &DBFileInfoMetadata::dateLastOpen);
}

QString QWItemData::previewItemURL()
{
    loadDataContent();
    return QUrl::fromLocalFile(filePath_).toString();
}

void QWItemData::setStale()
{
    // A stale item stops loading and is marked for reload; failed_ is left as it was.
    loading_ = false;
    needReload_ = true;
}

void QWItemData::handOver(const QImage &thumbnail, QSize originalSize)
{
    thumbnail_ = thumbnail;
    imageOriginalSize_ = originalSize;
    loading_ = false;
    needReload_ = false;
    failed_ = false;
}

void QWItemData::dropThumbnail()
{
    thumbnail_ = QImage();
    // Only the image goes and a reload is requested; loading_ and failed_ are left as they are.
    needReload_ = true;
}

void QWItemData::setFailed()
{
    loading_ = false;
    needReload_ = false;
    failed_ = true;
}

QWSafeBoxItemData::QWSafeBoxItemData(const QVariantMap &dicInfo, const QString &parentPath)
    : QWItemData(dicInfo.value(QStringLiteral("Path")).toString(), QVariant())
    , dicInfo_(dicInfo)
    , parentPath_(parentPath)
{
    filePath_ = dicInfo.value(QStringLiteral("Path")).toString();
    title_ = QFileInfo(filePath_).fileName();
    fileSize_ = dicInfo.value(QStringLiteral("Size")).toLongLong();
    dateModified_ = validDate(dicInfo.value(QStringLiteral("Date")).toDateTime());
    dateCreated_ = validDate(dicInfo.value(QStringLiteral("CreateDate")).toDateTime());
    const QString thumbFolder = QStringLiteral("%1/.Thumbnail").arg(parentPath);
    QDir().mkpath(thumbFolder);
    // The thumbnail's name is the MD5 of the item's path, inside the .Thumbnail folder under the
    // parent folder, so each path has its own thumbnail file.
    thumbPath_ = QStringLiteral("%1/%2").arg(thumbFolder, MD5Generator::createMD5ByString(filePath_));
    // Every field is filled here, so loadDataContent returns at once and fileSize and dateModified
    // return these values.
    bLoadedDataContent_ = true;
}
