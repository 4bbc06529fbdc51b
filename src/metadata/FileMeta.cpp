#include "metadata/FileMeta.h"

#include "logger/Logger.h"
#include "metadata/FileMetaBackup.h"
#include "metadata/QWSetFinderComment.h"
#include "metadata/TagRule.h"
#include "metadata/TagWriteJournal.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringFormat.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <linux/capability.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kFileMetaPrefix = QStringLiteral("org.filemetainfo:");
const QString kFileMetaTimePrefix = QStringLiteral("org.filemetainfo.time:");
const QString kSpotlightPrefix = QStringLiteral("com.apple.metadata:");
const QString kLogTag = QStringLiteral("FileMeta");
// How long a schema sample stays for the programs that read it.
constexpr std::chrono::milliseconds kSchemaSampleLifetime {2000};
const QString kParameterErrorText = QStringLiteral("Open Meta parameter error");
const QString kTooBigText = QStringLiteral(
    "Meta data is too big - size as binary plist must be less than (perhaps 4k?) some number of bytes");
// Foreign attribute values (another program's, or a backup's) may be larger
// than our own; a snapshot keeps them whole.
constexpr qsizetype kLargestAttribute = 65536;

FileMetaResult fileMetaError(int code, const QString &info)
{
    return FileMetaError {kFileMetaErrorDomain, code, info};
}

FileMetaResult parameterError()
{
    return fileMetaError(-1, kParameterErrorText);
}

FileMetaResult posixError(int error)
{
    return FileMetaError {kPOSIXErrorDomain, error, FileMeta::errnoString(error)};
}

bool isUsablePath(const QString &path)
{
    return !path.isEmpty() && !path.contains(QChar(0));
}

void assign(FileMetaResult *out, const FileMetaResult &value)
{
    if (out)
        *out = value;
}

// Removing an attribute that is not there changes nothing on the file; it is
// reported but does not stop the writes that follow it.
bool isNothingToRemove(const FileMetaResult &result)
{
    return result && result->domain == kPOSIXErrorDomain && result->code == ENODATA;
}

bool isRefusal(const FileMetaResult &result)
{
    return result && !isNothingToRemove(result);
}

QVariant toVariant(const QStringList &tags)
{
    return QVariantList(tags.cbegin(), tags.cend());
}

QStringList toStringList(const QVariant &value)
{
    if (!FileMeta::validateAsArrayOfStrings(value))
        return {};
    return value.toStringList();
}

QVariant arrayOnly(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? value : QVariant();
}

// The tags a file holds, as the tag rule lets them in.
QStringList tagsOfFile(const QVariant &value, const QString &path)
{
    return tagrule::acceptedOnly(toStringList(value), path);
}

bool isNumberType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

QSet<QString> lowerCased(const QStringList &tags)
{
    QSet<QString> lowered;
    for (const QString &tag : tags)
        lowered.insert(tag.toLower());
    return lowered;
}

// The raw content of some attributes of one file, so that a group of writes
// that fails part-way can put the file back as it was.
class AttributeSnapshot {
public:
    AttributeSnapshot(const QString &path, const QStringList &names)
        : path_(path)
    {
        for (const QString &name : names)
            entries_.append(read(name));
    }

    // Removes what changed first, so the old values find the room they had.
    void restore() const
    {
        QList<const Entry *> changed;
        for (const Entry &entry : entries_) {
            const Entry now = read(entry.name);
            if (!entry.known || !now.known || (now.present == entry.present && now.value == entry.value))
                continue;
            platform::xattr::remove(path_, entry.name);
            changed.append(&entry);
        }
        for (const Entry *entry : changed) {
            if (entry->present)
                platform::xattr::set(path_, entry->name, entry->value);
        }
    }

private:
    struct Entry {
        QString name;
        bool known = false;
        bool present = false;
        QByteArray value;
    };

    Entry read(const QString &name) const
    {
        Entry entry {name};
        int error = platform::xattr::get(path_, name, &entry.value, FileMeta::kMaxValueSize);
        if (error == ERANGE)
            error = platform::xattr::get(path_, name, &entry.value, kLargestAttribute);
        entry.known = error == 0 || error == ENODATA;
        entry.present = error == 0;
        return entry;
    }

    QString path_;
    QList<Entry> entries_;
};

FileMetaResult writeKeepingOldValuesOnFailure(
    const QString &path, const QStringList &names, const std::function<FileMetaResult()> &writes)
{
    if (!isUsablePath(path))
        return parameterError();
    const AttributeSnapshot before(path, names);
    FileMetaResult result = writes();
    if (isRefusal(result))
        before.restore();
    return result;
}

QStringList metaDataNames(const QString &key)
{
    return {FileMeta::filemetaKey(key), FileMeta::filemetaTimeKey(key), FileMeta::spotlightKey(key)};
}

// Writes an encoded value (empty: removes the attribute), with the file's
// backup around a change of its tags.
FileMetaResult setEncodedXAttr(const QByteArray &bytes, const QString &key, const QString &path)
{
    if (!isUsablePath(path))
        return parameterError();
    if (bytes.size() > FileMeta::kMaxValueSize)
        return fileMetaError(-5, kTooBigText);
    const bool backedUp
        = FileMetaBackup::attributeKeyMeansAutomaticBackup(key) && FileMetaBackup::metadataChangeBegins(path);
    const int error = bytes.isEmpty() ? platform::xattr::remove(path, key) : platform::xattr::set(path, key, bytes);
    if (backedUp)
        FileMetaBackup::metadataChangeEnded(path, error == 0);
    if (error == EACCES)
        return FileMeta::authenticatedSetXAttr(bytes, key, path);
    if (error != 0)
        return posixError(error);
    return {};
}

// A time stamp of now that differs from the stamps written before it
// below the millisecond, so that it still reads as the millisecond it was
// taken in. Ext4 keeps a file's attributes beyond the first few in one
// block, which it hashes so that values written twice in the same parity of
// places cancel out; the tag lists are written four times and the tag time
// three, so with whole-millisecond stamps every tagged file's block hashed
// alike, and each attribute write then compared the new block with the
// blocks of every file tagged before (milliseconds per file, growing with
// the files). Distinct stamps keep the hashes apart.
QByteArray distinctStampBytes(QString *error)
{
    static std::atomic<quint32> writes {0};
    // Below half a millisecond: reading rounds to the nearest one.
    constexpr quint32 kSteps = 499;
    const double fraction = double(1 + writes.fetch_add(1, std::memory_order_relaxed) % kSteps) / 1e6;
    QByteArray bytes = platform::plist::write(platform::clock::now(), platform::plist::Format::Binary, error);
    // A binary list of one date: the header, then the date's marker and its
    // seconds as a big-endian double.
    constexpr qsizetype kSecondsAt = 9;
    constexpr char kDateMarker = 0x33;
    if (!error->isEmpty() || bytes.size() < kSecondsAt + 8 || bytes.at(kSecondsAt - 1) != kDateMarker)
        return bytes;
    const double seconds = qFromBigEndian<double>(bytes.constData() + kSecondsAt) + fraction;
    qToBigEndian(seconds, bytes.data() + kSecondsAt);
    return bytes;
}

// The value, then its time stamp: a stamp never claims a value that was not written.
FileMetaResult writeValueAndStamp(const QVariant &value, const QString &key, const QString &path)
{
    FileMetaResult result = FileMeta::setXAttr(value, FileMeta::filemetaKey(key), path);
    if (isRefusal(result))
        return result;
    QString error;
    const QByteArray stamp = distinctStampBytes(&error);
    if (!error.isEmpty())
        return fileMetaError(-2, error);
    FileMetaResult stamped = setEncodedXAttr(stamp, FileMeta::filemetaTimeKey(key), path);
    return isRefusal(stamped) ? stamped : result;
}

FileMetaResult writeMetaData(const QVariant &value, const QString &key, const QString &path)
{
    FileMetaResult result = writeValueAndStamp(value, key, path);
    if (isRefusal(result))
        return result;
    FileMetaResult mirror = FileMeta::setXAttr(value, FileMeta::spotlightKey(key), path);
    return isRefusal(mirror) || !result ? mirror : result;
}

QStringList tagAttributeNames()
{
    return metaDataNames(kMDItemFMUserTagTime) + metaDataNames(kMDItemFMUserTags)
        + QStringList {FileMeta::spotlightKey(kFMUserTags), FileMeta::filemetaKey(kFMUserTags)};
}

// Before a value is read: a file that lost its metadata gets it back from
// its backup. Only a file without the value is looked at, and only when the
// backup index knows a backup by its name, so most reads cost no more than
// the value's own read. True when the value must be read again.
bool restoredBeforeRead(const QString &path)
{
    return FileMetaBackup::mayHaveBackup(path) && FileMetaBackup::restoreMetadataFindingBackup(path);
}

// An attribute's value; `absent` (if given) tells a missing attribute from
// one that could not be read or parsed.
QVariant readAttribute(const QString &key, const QString &path, FileMetaResult *error, bool *absent)
{
    if (absent)
        *absent = false;
    assign(error, {});
    if (!isUsablePath(path)) {
        assign(error, parameterError());
        return {};
    }
    QByteArray bytes;
    const int failure = platform::xattr::get(path, key, &bytes, FileMeta::kMaxValueSize);
    if (failure == 0 && !bytes.isEmpty()) {
        const platform::plist::ReadResult parsed = platform::plist::read(bytes);
        if (!parsed.ok()) {
            assign(error, fileMetaError(-2, parsed.error));
            return {};
        }
        return parsed.value;
    }
    if (absent)
        *absent = failure == ENODATA;
    if (failure != 0 && failure != ENODATA && failure != EINVAL)
        assign(error, posixError(failure));
    return {};
}

const QString kOldTagsStamp = FileMeta::filemetaTimeKey(kFMUserTags);
const QString kTagsValue = FileMeta::spotlightKey(kMDItemFMUserTags);

// Tags are read in runs over one folder or one selection, whose files are
// mostly alike. A file without attributes is told by one listing, which on a
// tagged file costs more than the two reads that tell it; the last file read
// on this thread picks which way the next one is asked. Both ways do the same
// checks and give the same result.
thread_local bool lastReadFoundTags = true;

// The tags of a file after bringing over those of the earlier key if needed,
// or nothing when they must be read again after a restore.
std::optional<QStringList> tagsAskingByName(const QString &path, FileMetaResult *error)
{
    if (platform::xattr::has(path, kOldTagsStamp))
        FileMetaBackup::copyTagsFromOldKeyTokMDItemFMIfNeeded(path);
    bool absent = false;
    const QVariant value = readAttribute(kTagsValue, path, error, &absent);
    lastReadFoundTags = !absent;
    if (absent && restoredBeforeRead(path))
        return std::nullopt;
    return tagsOfFile(arrayOnly(value), path);
}

// The same from one listing of the file's names: the earlier key and the
// tags are looked for in it, and only tags that are there are read.
std::optional<QStringList> tagsAfterListing(const QString &path, FileMetaResult *error)
{
    platform::xattr::NameList names;
    if (names.read(path) != 0)
        return std::nullopt;
    lastReadFoundTags = names.contains(kTagsValue);
    if (names.contains(kOldTagsStamp))
        FileMetaBackup::copyTagsFromOldKeyTokMDItemFMIfNeeded(path);
    else if (!lastReadFoundTags && !restoredBeforeRead(path)) {
        assign(error, {});
        return QStringList();
    }
    return std::nullopt;
}

// No indexer of this system reads the schema samples, but other programs
// sharing the FileMeta folder may; they are written where such a program looks.
QString schemaFolder()
{
    return platform::paths::applicationSupport() + QStringLiteral("/FileMeta/schemaregister");
}

// Whether the effective rights of this process hold `capability`.
bool holdsCapability(int capability)
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

} // namespace

FileMetaResult FileMeta::setXAttr(const QVariant &value, const QString &key, const QString &path)
{
    if (!isUsablePath(path))
        return parameterError();
    QByteArray bytes;
    if (value.isValid()) {
        QString error;
        bytes = platform::plist::write(value, platform::plist::Format::Binary, &error);
        if (!error.isEmpty())
            return fileMetaError(-2, error);
    }
    return setEncodedXAttr(bytes, key, path);
}

QVariant FileMeta::getXAttr(const QString &key, const QString &path, FileMetaResult *error)
{
    return readAttribute(key, path, error, nullptr);
}

FileMetaResult FileMeta::setXAttrNoSpotlightMirror(const QVariant &value, const QString &omKey, const QString &path)
{
    return writeKeepingOldValuesOnFailure(
        path, {filemetaKey(omKey), filemetaTimeKey(omKey)}, [&] { return writeValueAndStamp(value, omKey, path); });
}

FileMetaResult FileMeta::setXAttrMetaData(const QVariant &value, const QString &metaDataKey, const QString &path)
{
    return writeKeepingOldValuesOnFailure(
        path, metaDataNames(metaDataKey), [&] { return writeMetaData(value, metaDataKey, path); });
}

QVariant FileMeta::getXAttrMetaData(const QString &key, const QString &path, FileMetaResult *error)
{
    return getXAttr(spotlightKey(key), path, error);
}

QVariant FileMeta::getXAttrMetaDataNoSpotlightMirror(const QString &key, const QString &path, FileMetaResult *error)
{
    return getXAttr(filemetaKey(key), path, error);
}

QString FileMeta::spotlightKey(const QString &key)
{
    return kSpotlightPrefix + key;
}

QString FileMeta::filemetaKey(const QString &key)
{
    return kFileMetaPrefix + key;
}

QString FileMeta::filemetaTimeKey(const QString &key)
{
    return kFileMetaTimePrefix + key;
}

QString FileMeta::errnoString(int error)
{
    return platform::format(QStringLiteral("errno error: %d, %@"), error, platform::xattr::errorText(error));
}

FileMetaResult FileMeta::authenticatedSetXAttr(const QVariant &, const QString &, const QString &)
{
    return posixError(EACCES);
}

// A user attribute may be written by whoever may write the file; past the
// file's permissions only the right to override them lets a write through.
bool FileMeta::getAuthenticationPossiblyUsingUI(const QString &)
{
    return holdsCapability(CAP_DAC_OVERRIDE);
}

QVariant FileMeta::getNSArrayMetaData(const QString &key, const QString &path, FileMetaResult *error)
{
    return arrayOnly(getXAttrMetaData(key, path, error));
}

FileMetaResult FileMeta::setNSArrayMetaData(const QVariant &array, const QString &metaDataKey, const QString &path)
{
    if (array.typeId() != QMetaType::QVariantList)
        return parameterError();
    return setXAttrMetaData(array, metaDataKey, path);
}

FileMetaResult FileMeta::addToNSArrayMetaData(
    const QVariantList &array, const QString &metaDataKey, const QString &path)
{
    QVariantList current = getNSArrayMetaData(metaDataKey, path).toList();
    const qsizetype before = current.size();
    for (const QVariant &entry : array) {
        if (!current.contains(entry))
            current.append(entry);
    }
    if (current.size() == before)
        return {};
    return setXAttrMetaData(current, metaDataKey, path);
}

FileMetaResult FileMeta::setUserTags(const QStringList &tags, const QString &path)
{
    QString refusal;
    const std::optional<QStringList> accepted = tagrule::acceptList(tags, &refusal);
    if (!accepted)
        return fileMetaError(-1, refusal);
    const QStringList unique = removeDuplicateTags(*accepted);
    const QVariant list = toVariant(unique);
    // Eight writes: journaled, so that the next start finishes them when a
    // kill cuts them short.
    tagwritejournal::writeBegins(path, unique);
    const FileMetaResult result = writeKeepingOldValuesOnFailure(path, tagAttributeNames(), [&]() -> FileMetaResult {
        if (FileMetaResult failure = writeMetaData(platform::clock::now(), kMDItemFMUserTagTime, path))
            return failure;
        if (FileMetaResult failure = setXAttr(list, spotlightKey(kFMUserTags), path))
            return failure;
        if (FileMetaResult failure = setXAttr(list, filemetaKey(kFMUserTags), path))
            return failure;
        return writeMetaData(list, kMDItemFMUserTags, path);
    });
    tagwritejournal::writeEnded();
    return result;
}

FileMetaResult FileMeta::addUserTags(const QStringList &tags, const QString &path)
{
    FileMetaResult readError;
    const QStringList current = tagsOfFile(getNSArrayMetaData(kMDItemFMUserTags, path, &readError), path);
    if (readError)
        return readError;
    const QStringList combined = removeDuplicateTags(current + tags);
    if (combined == current)
        return {};
    return setUserTags(combined, path);
}

FileMetaResult FileMeta::clearUserTags(const QStringList &tags, const QString &path)
{
    FileMetaResult readError;
    const QStringList current = tagsOfFile(getNSArrayMetaData(kMDItemFMUserTags, path, &readError), path);
    if (readError)
        return readError;
    const QSet<QString> removed = lowerCased(tags);
    QStringList kept;
    for (const QString &tag : current) {
        if (!removed.contains(tag.toLower()))
            kept << tag;
    }
    if (kept.size() == current.size())
        return {};
    return setUserTags(kept, path);
}

QStringList FileMeta::getUserTags(const QString &path, FileMetaResult *error)
{
    if (!isUsablePath(path))
        return getUserTagsNoRestore(path, error);
    std::optional<QStringList> tags = lastReadFoundTags ? tagsAskingByName(path, error) : tagsAfterListing(path, error);
    if (!tags)
        tags = getUserTagsNoRestore(path, error);
    return *tags;
}

QStringList FileMeta::getUserTagsNoRestore(const QString &path, FileMetaResult *error)
{
    return tagsOfFile(getNSArrayMetaData(kMDItemFMUserTags, path, error), path);
}

QStringList FileMeta::getCommonUserTags(const QStringList &paths, FileMetaResult *error)
{
    assign(error, {});
    if (paths.size() == 1)
        return getUserTags(paths.first(), error);
    for (const QString &path : paths)
        FileMetaBackup::copyTagsFromOldKeyTokMDItemFMIfNeeded(path);
    for (const QString &path : paths)
        FileMetaBackup::restoreMetadata(path);
    QMap<QString, QString> common;
    QStringList hint;
    for (const QString &path : paths) {
        FileMetaResult readError;
        const QStringList tags = getUserTagsNoRestore(path, &readError);
        if (tags.isEmpty()) {
            assign(error, readError);
            return {};
        }
        if (hint.isEmpty()) {
            hint = tags;
            for (const QString &tag : tags)
                common.insert(tag.toLower(), tag);
        } else {
            const QSet<QString> own = lowerCased(tags);
            common.removeIf([&](const auto &entry) { return !own.contains(entry.key()); });
        }
        if (common.isEmpty())
            return {};
    }
    return orderedArrayWithDict(common, hint);
}

FileMetaResult FileMeta::setCommonUserTags(
    const QStringList &paths, const QStringList &originalCommonTags, const QStringList &replaceWith)
{
    if (originalCommonTags.isEmpty() && replaceWith.isEmpty())
        return {};
    const QSet<QString> replaced = lowerCased(originalCommonTags);
    FileMetaResult lastFailure;
    for (const QString &path : paths) {
        const QStringList tags = getUserTagsNoRestore(path);
        if (tags == replaceWith)
            continue;
        QStringList next;
        for (const QString &tag : tags) {
            if (!replaced.contains(tag.toLower()))
                next << tag;
        }
        if (FileMetaResult failure = setUserTags(next + replaceWith, path))
            lastFailure = failure;
    }
    return lastFailure;
}

FileMetaResult FileMeta::setRating(double rating, const QString &path)
{
    if (!std::isfinite(rating))
        return parameterError();
    const QVariant value = rating <= 0 ? QVariant() : QVariant(std::min(rating, kHighestRating));
    return setXAttrMetaData(value, kMDItemStarRating, path);
}

double FileMeta::getRating(const QString &path, FileMetaResult *error)
{
    const QVariant value = getXAttrMetaData(kMDItemStarRating, path, error);
    if (value.isValid() || !restoredBeforeRead(path))
        return ratingFromValue(value);
    return ratingFromValue(getXAttrMetaData(kMDItemStarRating, path, error));
}

double FileMeta::numberValue(const QVariant &value, bool *isNumber)
{
    *isNumber = false;
    if (!isNumberType(value))
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number)) {
        LogMessage(kLogTag, 1, QStringLiteral("a value that is not a finite number was left out"));
        return 0;
    }
    *isNumber = true;
    return number;
}

double FileMeta::ratingFromValue(const QVariant &value)
{
    bool isNumber = false;
    const double rating = numberValue(value, &isNumber);
    if (!isNumber || rating <= 0)
        return 0;
    return std::min(rating, kHighestRating);
}

FileMetaResult FileMeta::setString(const QString &value, const QString &keyName, const QString &path)
{
    return setXAttrMetaData(value.isNull() ? QVariant() : QVariant(value), keyName, path);
}

QString FileMeta::getString(const QString &key, const QString &path, FileMetaResult *error)
{
    // Comments on this system live where other programs put them.
    if (key == kMDItemFinderComment) {
        const QString comment = QWSetFinderComment::finderComment(path);
        if (!comment.isNull())
            return comment;
    }
    const QVariant value = getXAttrMetaData(key, path, error);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool FileMeta::validateAsArrayOfStrings(const QVariant &object)
{
    if (object.typeId() == QMetaType::QStringList)
        return true;
    if (object.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = object.toList();
    return std::all_of(
        list.cbegin(), list.cend(), [](const QVariant &entry) { return entry.typeId() == QMetaType::QString; });
}

QStringList FileMeta::decomposeArrayOfStrings(const QStringList &array)
{
    QStringList decomposed;
    decomposed.reserve(array.size());
    for (const QString &tag : array)
        decomposed << tag.normalized(QString::NormalizationForm_D);
    return decomposed;
}

QStringList FileMeta::removeDuplicateTags(const QStringList &array)
{
    const QStringList decomposed = decomposeArrayOfStrings(array);
    QMap<QString, QString> byLowerCase;
    for (const QString &tag : decomposed)
        byLowerCase.insert(tag.toLower(), tag);
    return orderedArrayWithDict(byLowerCase, decomposed);
}

QStringList FileMeta::orderedArrayWithDict(QMap<QString, QString> dict, const QStringList &sortHint)
{
    QStringList ordered;
    for (const QString &tag : sortHint) {
        if (dict.remove(tag.toLower()) > 0)
            ordered << tag;
    }
    return ordered + dict.values();
}

void FileMeta::registerUsualOMAttributes()
{
    const QDateTime now = platform::clock::now();
    const QVariantMap sample {
        {kMDItemFMUserTags, QVariantList {QStringLiteral("fileMeta1"), QStringLiteral("fileMeta2")}},
        {kMDItemFMUserTagTime, now},
        {kMDItemFMDocumentDate, now},
        {kMDItemFMManaged, true},
        {kMDItemFMBookmarks, QVariantList {QStringLiteral("bookmark1"), QStringLiteral("bookmark2")}},
    };
    registerOMAttributes(sample, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void FileMeta::registerOMAttributes(const QVariantMap &attributes, const QString &appName)
{
    if (appName.isEmpty() || appName.contains(QLatin1Char('/')) || appName.startsWith(QLatin1Char('.')))
        return;
    const QString folder = schemaFolder();
    if (!QDir().mkpath(folder))
        return;
    const QString file = folder + QLatin1Char('/') + appName + QStringLiteral(".filemetaschema");
    QString error;
    if (!platform::plist::writeFile(file, attributes, platform::plist::Format::Xml, &error)) {
        LogMessage(kLogTag, 1, QStringLiteral("the attribute schema %@ is not written: %@"), file, error);
        return;
    }
    platform::dispatch::after(
        kSchemaSampleLifetime, platform::dispatch::globalQueue(), [file] { removeSchemaFile(file); });
}

void FileMeta::removeSchemaFile(const QString &path)
{
    const QString folder = schemaFolder();
    const QString clean = QDir::cleanPath(path);
    if (clean != folder && platform::paths::isInsideFolder(clean, folder))
        QFile::remove(clean);
}
