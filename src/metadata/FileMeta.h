#pragma once

#include "metadata/FileMetaError.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

// Metadata keys of the files' tags and ratings.
inline const QString kMDItemFMUserTags = QStringLiteral("kMDItemFMUserTags");
inline const QString kFMUserTags = QStringLiteral("kFMUserTags");
inline const QString kMDItemFMUserTagTime = QStringLiteral("kMDItemFMUserTagTime");
inline const QString kMDItemStarRating = QStringLiteral("kMDItemStarRating");
inline const QString kMDItemFinderComment = QStringLiteral("kMDItemFinderComment");
inline const QString kMDItemFMDocumentDate = QStringLiteral("kMDItemFMDocumentDate");
inline const QString kMDItemFMManaged = QStringLiteral("kMDItemFMManaged");
inline const QString kMDItemFMBookmarks = QStringLiteral("kMDItemFMBookmarks");

// Reads and writes a document's tags, rating and other metadata values in the
// file's extended attributes, each value as a binary property list under its
// FileMeta name with a time stamp, and a copy under its Spotlight name.
// A nil value is an invalid QVariant; writing it removes the attribute.
class FileMeta {
public:
    // Largest serialised value; a larger one is refused, not cut.
    static constexpr qsizetype kMaxValueSize = 4096;
    static constexpr double kHighestRating = 5.0;

    // Primitive access by full attribute name.
    static FileMetaResult setXAttr(const QVariant &value, const QString &key, const QString &path);
    static QVariant getXAttr(const QString &key, const QString &path, FileMetaResult *error = nullptr);
    static QString spotlightKey(const QString &key);
    static QString filemetaKey(const QString &key);
    static QString filemetaTimeKey(const QString &key);

    // Tags, rating and strings.
    static FileMetaResult setUserTags(const QStringList &tags, const QString &path);
    static QStringList getUserTags(const QString &path, FileMetaResult *error = nullptr);
    static double getRating(const QString &path, FileMetaResult *error = nullptr);
    static QString getString(const QString &key, const QString &path, FileMetaResult *error = nullptr);
    // A number from outside (a file, a backup) as a double; `isNumber` is
    // false for other types and, with a log line, for values that are not finite.
    static double numberValue(const QVariant &value, bool *isNumber);
    static bool validateAsArrayOfStrings(const QVariant &object);

    // --- For callers outside the program.

    // The FileMeta value and its time stamp, without the Spotlight copy.
    static FileMetaResult setXAttrNoSpotlightMirror(const QVariant &value, const QString &omKey, const QString &path);
    static FileMetaResult setXAttrMetaData(const QVariant &value, const QString &metaDataKey, const QString &path);
    static QVariant getXAttrMetaData(const QString &key, const QString &path, FileMetaResult *error = nullptr);
    // The FileMeta value rather than the Spotlight copy.
    static QVariant getXAttrMetaDataNoSpotlightMirror(
        const QString &key, const QString &path, FileMetaResult *error = nullptr);
    static QString errnoString(int error);
    // Where a write the user may not make ends: it is reported, never retried
    // with more rights.
    static FileMetaResult authenticatedSetXAttr(const QVariant &value, const QString &key, const QString &path);
    // Whether this process may write the attributes of files whose
    // permissions refuse the user, as an administrator could. Never asks:
    // rights are not raised through a dialog here, so `prompt` is not shown
    // and the answer is what the process already holds.
    static bool getAuthenticationPossiblyUsingUI(const QString &prompt);

    // Arrays.
    static QVariant getNSArrayMetaData(const QString &key, const QString &path, FileMetaResult *error = nullptr);
    static FileMetaResult setNSArrayMetaData(const QVariant &array, const QString &metaDataKey, const QString &path);
    static FileMetaResult addToNSArrayMetaData(
        const QVariantList &array, const QString &metaDataKey, const QString &path);

    // Tags.
    static FileMetaResult addUserTags(const QStringList &tags, const QString &path);
    static FileMetaResult clearUserTags(const QStringList &tags, const QString &path);
    static QStringList getUserTagsNoRestore(const QString &path, FileMetaResult *error = nullptr);
    static QStringList getCommonUserTags(const QStringList &paths, FileMetaResult *error = nullptr);
    static FileMetaResult setCommonUserTags(
        const QStringList &paths, const QStringList &originalCommonTags, const QStringList &replaceWith);

    // Rating and strings.
    static FileMetaResult setRating(double rating, const QString &path);
    static FileMetaResult setString(const QString &value, const QString &keyName, const QString &path);
    // A rating from outside, as setRating stores one: above 5 is 5, and 0,
    // less or no finite number is no rating (0).
    static double ratingFromValue(const QVariant &value);

    // Tag lists.
    static QStringList decomposeArrayOfStrings(const QStringList &array);
    static QStringList removeDuplicateTags(const QStringList &array);
    static QStringList orderedArrayWithDict(QMap<QString, QString> dict, const QStringList &sortHint);

    // Describes these attributes to other programs that index them: a
    // sample of each value is written to the FileMeta schema folder and
    // removed again two seconds later, once it could be read. The usual
    // set, under this program's name.
    static void registerUsualOMAttributes();
    // `appName` is one plain file name; anything else writes nothing.
    static void registerOMAttributes(const QVariantMap &attributes, const QString &appName);
    // Removes a file of the schema folder; any other path is left alone.
    static void removeSchemaFile(const QString &path);
};
