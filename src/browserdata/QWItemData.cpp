/*
 * Implements the browser's item record. Its identity comes from the database record's object ID,
 * or from a SafeBox file's path. loadDataContent copies display values lazily into a Drawn block,
 * and the thumbnail loader drives the state flags. Size and modified-date getters read the record
 * until content is loaded and read the copied values afterwards. A SafeBox item fills its Drawn
 * values from its file dictionary at construction and marks itself loaded. The file also holds the
 * date-text helper and the natural name sort.
 */
#include "browserdata/QWItemData.h"

#include "browserdata/QWSortFunctions.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/foundation/Clock.h"
#include "support/MD5Generator.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace {

const QString kSafeBoxThumbnailFolder = QStringLiteral(".Thumbnail");

QString identityOf(const DBFileInfo *record)
{
    // A null record gives an empty identity, so every record-less item built this way compares
    // equal to the others.
    return record ? record->objectID().uriString() : QString();
}

template<typename Record> QStringList liveNames(const std::vector<Record *> &records)
{
    QStringList names;
    for (const Record *record : records) {
        // Tags or authors in the Trash are left out; the remaining names are sorted naturally.
        if (!record->isTrash())
            names.append(record->name());
    }
    return sortedNames(names);
}

std::optional<QDateTime> validDate(const QDateTime &date)
{
    // Invalid dates become empty, so the comparators treat them as missing.
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// One date of a document's metadata; empty without a record or metadata.
std::optional<QDateTime> metadataDate(const DBFileInfo *record, QDateTime (DBFileInfoMetadata::*date)() const)
{
    const DBFileInfoMetadata *metadata = record ? record->metadata() : nullptr;
    return metadata ? validDate((metadata->*date)()) : std::nullopt;
}

} // namespace

QString itemDateText(const QDateTime &modified, const QDateTime &now, const QTimeZone &zone)
{
    const QDateTime local = modified.toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    // Any date on or after today's date in the zone reads as Today, including future ones. For
    // example, 23:30 on the day before now reads "Yesterday 23:30".
    if (local.date() >= today)
        return QStringLiteral("Today %1").arg(time);
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday %1").arg(time);
    // The C locale keeps month names in English whatever the system locale is.
    return QLocale::c().toString(local, QStringLiteral("MMM d, yyyy HH:mm"));
}

QStringList sortedNames(QStringList names)
{
    // A stable sort keeps names that compare the same, such as "a" and "A", in their input order.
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

const QWItemData::Drawn &QWItemData::drawn() const
{
    // A static empty Drawn lets readers skip allocation; every value reads as empty until
    // something is written.
    static const Drawn none;
    return drawn_ ? *drawn_ : none;
}

QWItemData::Drawn &QWItemData::drawnForWriting()
{
    if (!drawn_)
        drawn_ = std::make_unique<Drawn>();
    return *drawn_;
}

size_t QWItemData::hash() const
{
    return qHash(identity_);
}

bool QWItemData::isFileMissing() const
{
    return data_ && data_->isLost();
}

void QWItemData::loadDataContent()
{
    if (bLoadedDataContent_)
        return;
    // The flag is set before the null check, so a record-less item counts as loaded and is never
    // tried again.
    bLoadedDataContent_ = true;
    if (!data_)
        return;
    Drawn &values = drawnForWriting();
    values.title = data_->title();
    values.filePath = DBHelper::CombinFileAbsolutePath(data_.get());
    values.thumbPath = DBHelper::CombinThumbAbsolutePath(data_.get());
    if (const DBFileInfoMetadata *metadata = data_->metadata()) {
        values.rate = metadata->rate();
        values.label = metadata->label();
    }
    copyFileState(values);
    reloadTagFromDBFileInfo();
}

void QWItemData::copyFileState(Drawn &values) const
{
    const DBFileInfoMetadata *metadata = data_->metadata();
    if (!metadata)
        return;
    values.dateModified = validDate(metadata->dateModified());
    values.fileSize = metadata->fileSize();
    // Text is made only for a valid modification date.
    if (values.dateModified)
        values.dateModifiedString
            = itemDateText(*values.dateModified, platform::clock::now(), QTimeZone::systemTimeZone());
}

void QWItemData::reloadFileStateFromDBFileInfo()
{
    // Before the first load nothing is copied, because loadDataContent copies these values then.
    if (bLoadedDataContent_ && data_)
        copyFileState(drawnForWriting());
}

void QWItemData::reloadTagFromDBFileInfo()
{
    if (!data_)
        return;
    Drawn &values = drawnForWriting();
    values.tagObjects = liveNames(data_->tags());
    values.tagString = values.tagObjects.join(QStringLiteral(", "));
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
    // A record-less item takes the suffix of its copied path.
    return QFileInfo(drawn().filePath).suffix();
}

std::optional<qint64> QWItemData::fileSize() const
{
    // Once loaded, the copied size is returned. A later change to the record shows only after
    // reloadFileStateFromDBFileInfo.
    if (bLoadedDataContent_ || !data_)
        return drawn().fileSize;
    const DBFileInfoMetadata *metadata = data_->metadata();
    return metadata ? std::optional<qint64>(metadata->fileSize()) : std::nullopt;
}

std::optional<QDateTime> QWItemData::dateCreated() const
{
    return data_ ? metadataDate(data_.get(), &DBFileInfoMetadata::dateCreated) : drawn().dateCreated;
}

std::optional<QDateTime> QWItemData::dateImported() const
{
    // With no record, metadataDate returns empty, so record-less items have no import date.
    return metadataDate(data_.get(), &DBFileInfoMetadata::dateImported);
}

std::optional<QDateTime> QWItemData::dateModified() const
{
    if (bLoadedDataContent_ || !data_)
        return drawn().dateModified;
    return metadataDate(data_.get(), &DBFileInfoMetadata::dateModified);
}

std::optional<QDateTime> QWItemData::dateLastOpen() const
{
    return metadataDate(data_.get(), &DBFileInfoMetadata::dateLastOpen);
}

QString QWItemData::previewItemURL()
{
    loadDataContent();
    return QUrl::fromLocalFile(drawn().filePath).toString();
}

void QWItemData::setStale()
{
    // Clears loading so the item can be queued again. wantsResource is then true even if failed_
    // is still set, because needReload_ takes precedence.
    loading_ = false;
    needReload_ = true;
}

void QWItemData::handOver(const QImage &thumbnail, QSize originalSize)
{
    Drawn &values = drawnForWriting();
    values.thumbnail = thumbnail;
    values.imageOriginalSize = originalSize;
    loading_ = false;
    needReload_ = false;
    failed_ = false;
}

void QWItemData::dropThumbnail()
{
    if (drawn_)
        drawn_->thumbnail = QImage();
    // needReload_ makes wantsResource true again while the item is not loading.
    needReload_ = true;
}

void QWItemData::setFailed()
{
    loading_ = false;
    needReload_ = false;
    // A failed item is not queued again until setStale or setBNeedReloadResource(true) raises
    // needReload_.
    failed_ = true;
}

QWSafeBoxItemData::QWSafeBoxItemData(const QVariantMap &dicInfo, const QString &parentPath)
    : QWItemData(dicInfo.value(QStringLiteral("Path")).toString(), QVariant())
    , dicInfo_(dicInfo)
    , parentPath_(parentPath)
{
    Drawn &values = drawnForWriting();
    values.filePath = dicInfo.value(QStringLiteral("Path")).toString();
    values.title = QFileInfo(values.filePath).fileName();
    values.fileSize = dicInfo.value(QStringLiteral("Size")).toLongLong();
    values.dateModified = validDate(dicInfo.value(QStringLiteral("Date")).toDateTime());
    values.dateCreated = validDate(dicInfo.value(QStringLiteral("CreateDate")).toDateTime());
    // The thumbnail path is the parent path, then ".Thumbnail", then the MD5 of the file path. The
    // identity passed to the base class is that same file path.
    values.thumbPath = QStringLiteral("%1/%2/%3")
                           .arg(parentPath, kSafeBoxThumbnailFolder, MD5Generator::createMD5ByString(values.filePath));
    // Marked loaded so that callers checking bLoadedDataContent, such as the title filter, skip
    // loading.
    bLoadedDataContent_ = true;
}

QString QWSafeBoxItemData::pathForLog() const
{
    return QStringLiteral("<SafeBox>/…");
}

bool QWSafeBoxItemData::storeThumbnail(const QString &thumbPath, const QByteArray &encoded)
{
    // section(0, -3) drops the last two components to get the mount point, and section(-2) keeps
    // them as the path inside. For example, "/m/.Thumbnail/abc" gives "/m" and ".Thumbnail/abc".
    const QString mountPoint = thumbPath.section(QLatin1Char('/'), 0, -3);
    const QString inside = thumbPath.section(QLatin1Char('/'), -2);
    return platform::diskimage::writeIntoAttached(mountPoint, inside, encoded).ok;
}
