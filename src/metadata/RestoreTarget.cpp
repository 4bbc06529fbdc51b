/*
 * Checks what a backup restore may write. A path must be absolute and canonical, name an existing
 * regular file owned by the effective user, and pass through realpath unchanged. A key name must
 * be short printable text. Each value must pass a per-key check of its type or range, with tags
 * run through the tag rule.
 */
#include "metadata/RestoreTarget.h"

#include "metadata/FileMeta.h"
#include "metadata/TagRule.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace restoretarget {

namespace {

constexpr qsizetype kLongestName = 200;

bool isCanonical(const QString &path)
{
    // cleanPath folds "." and ".." parts and doubled or trailing slashes, so equality means none
    // were there; a NUL would cut the encoded C string short.
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0)) && QDir::cleanPath(path) == path;
}

bool resolvesToItself(const QByteArray &encoded)
{
    char resolved[PATH_MAX];
    // realpath follows every symbolic link in every component, so equal output means no component
    // is a link, which lstat alone, seeing only the last one, cannot show.
    return ::realpath(encoded.constData(), resolved) != nullptr && encoded == resolved;
}

bool isDate(const QVariant &value)
{
    return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid();
}

std::optional<QVariant> checkedTags(const QVariant &value)
{
    if (!FileMeta::validateAsArrayOfStrings(value))
        return std::nullopt;
    const std::optional<QStringList> tags = tagrule::acceptList(value.toStringList());
    if (!tags)
        return std::nullopt;
    return QVariantList(tags->cbegin(), tags->cend());
}

std::optional<QVariant> checkedRating(const QVariant &value)
{
    bool isNumber = false;
    const double rating = FileMeta::numberValue(value, &isNumber);
    // The range test is negated so that NaN, which fails every comparison, is refused along with
    // zero and anything above the highest rating.
    if (!isNumber || !(rating > 0 && rating <= FileMeta::kHighestRating))
        return std::nullopt;
    return value;
}

std::optional<QVariant> ofType(const QVariant &value, bool matches)
{
    return matches ? std::optional<QVariant>(value) : std::nullopt;
}

} // namespace

std::optional<QVariant> restorableValue(const QString &name, const QVariant &value)
{
    if (name == kMDItemFMUserTags || name == kFMUserTags)
        return checkedTags(value);
    if (name == kMDItemStarRating)
        return checkedRating(value);
    if (name == kMDItemFMUserTagTime || name == kMDItemFMDocumentDate)
        return ofType(value, isDate(value));
    if (name == kMDItemFMManaged)
        return ofType(value, value.typeId() == QMetaType::Bool);
    if (name == kMDItemFMBookmarks)
        return ofType(value, FileMeta::validateAsArrayOfStrings(value));
    if (name == kMDItemFinderComment)
        return ofType(value, value.typeId() == QMetaType::QString);
    // Any other key keeps whatever valid value it carries.
    return ofType(value, value.isValid());
}

bool isRestorableTimeStamp(const QVariantMap &omDict, const QString &timeKey)
{
    const auto found = omDict.constFind(timeKey);
    // A record without the time key passes; only a stamp that is present and not a valid date is
    // refused.
    return found == omDict.cend() || isDate(*found);
}

bool isSafeFile(const QString &path)
{
    if (!isCanonical(path))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return resolvesToItself(encoded);
}

bool isRestorableName(const QString &name)
{
    if (name.isEmpty() || name.size() > kLongestName)
        return false;
    for (const QChar character : name) {
        if (!character.isPrint())
            return false;
    }
    return true;
}

} // namespace restoretarget
