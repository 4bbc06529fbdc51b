// Tags, ratings and backups that come from outside: typed by a user, left on a
// file by another program or found in a backup file someone could have edited.
#include "metadata/FileMeta.h"

#include "MetadataTestSupport.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <limits>

namespace {

// Tests that tags, ratings and backup records from outside sources pass the same acceptance rules
// before they reach a file. writeRaw stores a binary property list straight into an extended
// attribute, bypassing FileMeta, so a test can plant values FileMeta would never write itself.
// record wraps a path and an omDict into the dictionary that restoreMetadataDict reads. Each test
// checks the outcome through FileMeta's getters and compares the file's sorted attribute names
// before and after, proving nothing was added or removed.
class HostileMetadataTest : public MetadataTest {
protected:
    static void writeRaw(const QString &path, const QString &name, const QVariant &value)
    {
        const QByteArray bytes = platform::plist::write(value, platform::plist::Format::Binary);
        // An empty result means the value could not be serialized; an ASSERT in a void helper
        // returns only from the helper, so the calling test keeps running.
        ASSERT_FALSE(bytes.isEmpty());
        // The setter reports success as 0, the same convention SetUp relies on when it compares
        // against ENOTSUP.
        ASSERT_EQ(platform::xattr::set(path, name, bytes), 0);
    }

    static QVariantMap record(const QString &path, const QVariantMap &omDict)
    {
        return {{QStringLiteral("bu_path"), path}, {QStringLiteral("omDict"), omDict}};
    }
};

// The character sits between two letters, so it lands inside the tag, where trimming cannot remove
// it.
QString withChar(char16_t character)
{
    return QStringLiteral("a") + QChar(character) + QStringLiteral("b");
}

// Each tag here is refused by the tag rule.
const std::vector<std::pair<const char *, QString>> kRefusedTags {
    {"NUL", withChar(0x0000)},
    {"ESC", withChar(0x001B)},
    {"line feed", withChar(0x000A)},
    {"carriage return", withChar(0x000D)},
    {"tab", withChar(0x0009)},
    {"line separator", withChar(0x2028)},
    {"lone high surrogate", withChar(0xD800)},
    {"lone low surrogate", withChar(0xDC00)},
};

TEST_F(HostileMetadataTest, TypedTagsThatAreRefusedLeaveTheFileAlone)
{
    for (const auto &[name, tag] : kRefusedTags) {
        SCOPED_TRACE(name);
        const QString path = file(QString::fromLatin1(name));
        // setUserTags returns false when it writes, so this plants an accepted tag that later
        // refusals must leave in place.
        ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept")}, path));
        const QStringList before = attributeNames(path);
        // A single refused tag refuses the whole list, so "new" is not written either, as the
        // check below confirms.
        EXPECT_TRUE(FileMeta::setUserTags({QStringLiteral("new"), tag}, path));
        EXPECT_TRUE(FileMeta::addUserTags({tag}, path));
        EXPECT_EQ(FileMeta::getUserTags(path), QStringList {QStringLiteral("kept")});
        EXPECT_EQ(attributeNames(path), before);
    }
}

TEST_F(HostileMetadataTest, TypedTagsAreTrimmedAndBlankOnesDropped)
{
    const QString path = file(QStringLiteral("doc"));
    const QString zeroWidth(QChar(0x200B));
    // Traced: "  tax " trims to "tax"; the tab, zero-width space and lone space are blank and
    // dropped; "Tax" repeats "tax" apart from case, so only the first spelling survives.
    ASSERT_FALSE(FileMeta::setUserTags(
        {QStringLiteral("  tax "), QStringLiteral("\t"), zeroWidth, QStringLiteral(" "), QStringLiteral("Tax")}, path));
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {QStringLiteral("tax")});
}

TEST_F(HostileMetadataTest, TagsReadFromAFileKeepOnlyTheAcceptedOnes)
{
    const QString path = file(QStringLiteral("doc"));
    QVariantList stored {QStringLiteral(" good "), QStringLiteral("   "), QString(QChar(0x200B))};
    for (const auto &entry : kRefusedTags)
        stored << entry.second;
    // A time stamp beside the stored list makes the planted tags look like the file's own current
    // values.
    writeRaw(path, FileMeta::filemetaTimeKey(kMDItemFMUserTags), platform::clock::now());
    writeRaw(path, FileMeta::spotlightKey(kMDItemFMUserTags), stored);
    // Both the restoring and the non-restoring reads apply the tag rule to the stored list,
    // keeping only " good " trimmed.
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {QStringLiteral("good")});
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(path), QStringList {QStringLiteral("good")});
}

TEST_F(HostileMetadataTest, RatingsFromAFileAreReadAsTheyWouldBeWritten)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::tuple<const char *, QVariant, double>> cases {
        {"in range", 2.5, 2.5},
        {"five", 5.0, 5.0},
        {"above five", 7.0, 5.0},
        {"huge", 1e300, 5.0},
        {"huge integer", std::numeric_limits<qint64>::max(), 5.0},
        {"zero", 0.0, 0.0},
        {"negative", -7.0, 0.0},
        {"negative integer", std::numeric_limits<qint64>::min(), 0.0},
        {"not a number", std::nan(""), 0.0},
        {"infinity", infinity, 0.0},
        {"minus infinity", -infinity, 0.0},
        {"text", QStringLiteral("5"), 0.0},
        {"true", true, 0.0},
        {"list", QVariantList {5.0}, 0.0},
    };
    for (const auto &[name, stored, expected] : cases) {
        SCOPED_TRACE(name);
        const QString path = file(QString::fromLatin1(name));
        writeRaw(path, FileMeta::spotlightKey(kMDItemStarRating), stored);
        const double rating = FileMeta::getRating(path);
        // Finite numbers are clamped to 0..5 (7.0 gives 5.0, -7.0 gives 0.0); NaN, infinities,
        // text, booleans and lists all read as 0.
        EXPECT_EQ(rating, expected);
        // Decoding a raw value gives the same rating as reading it from the file.
        EXPECT_EQ(FileMeta::ratingFromValue(stored), expected);
    }
    // A typed NaN is refused, following the same true-means-refused convention as setUserTags.
    EXPECT_TRUE(FileMeta::setRating(std::nan(""), file(QStringLiteral("typed"))));
}

TEST_F(HostileMetadataTest, BackupValuesThatFailTheirCheckRestoreNothingOfTheirKey)
{
    const QDateTime fileTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
    // The backup's stamp is a day newer than the file's, so only the failed value check can keep
    // the backup from winning.
    const QDateTime newer = fileTime.addDays(1);
    const QString tagsKey = FileMeta::filemetaKey(kMDItemFMUserTags);
    const QString ratingKey = FileMeta::filemetaKey(kMDItemStarRating);
    const std::vector<std::tuple<const char *, QString, QVariant>> cases {
        {"rating not a number", ratingKey, std::nan("")},
        {"rating infinite", ratingKey, std::numeric_limits<double>::infinity()},
        {"rating negative", ratingKey, -7.0},
        {"rating zero", ratingKey, 0.0},
        {"rating above five", ratingKey, 7.0},
        {"rating as text", ratingKey, QStringLiteral("4")},
        {"tags as a dictionary", tagsKey, QVariantMap {{QStringLiteral("a"), QStringLiteral("b")}}},
        {"tags as a string", tagsKey, QStringLiteral("a")},
        {"tags as a mixed array", tagsKey, QVariantList {QStringLiteral("a"), 3}},
        {"tags with a control character", tagsKey, QVariantList {QStringLiteral("a"), withChar(0x001B)}},
        {"tags with a lone surrogate", tagsKey, QVariantList {withChar(0xD800)}},
    };
    for (const auto &[name, key, value] : cases) {
        SCOPED_TRACE(name);
        const QString path = file(QString::fromLatin1(name));
        // Drops the prefix up to and including the first colon, leaving the bare attribute name to
        // derive the other two keys.
        const QString attribute = key.mid(key.indexOf(QLatin1Char(':')) + 1);
        const QString timeKey = FileMeta::filemetaTimeKey(attribute);
        const QString spotlightKey = FileMeta::spotlightKey(attribute);
        // Valid starting values that a failed restore must leave untouched.
        const QVariant good = key == ratingKey ? QVariant(3.0) : QVariant(QVariantList {QStringLiteral("good")});
        writeRaw(path, key, good);
        writeRaw(path, spotlightKey, good);
        writeRaw(path, timeKey, fileTime);
        const QStringList before = attributeNames(path);
        // The bad value goes under both the program's key and the spotlight key, with a newer
        // stamp.
        const QVariantMap omDict {{key, value}, {spotlightKey, value}, {timeKey, newer}};
        // A return of 0 means nothing was restored; a rating of 0.0 is refused here even though a
        // file's 0.0 reads back as 0.
        EXPECT_EQ(FileMetaBackup::restoreMetadataDict(record(path, omDict), path), 0);
        EXPECT_EQ(FileMeta::getXAttr(key, path), good);
        EXPECT_EQ(FileMeta::getXAttr(spotlightKey, path), good);
        EXPECT_EQ(FileMeta::getXAttr(timeKey, path).toDateTime(), fileTime);
        EXPECT_EQ(attributeNames(path), before);
    }
}

TEST_F(HostileMetadataTest, BackupTimeStampsMustBeDates)
{
    const QString path = file(QStringLiteral("doc"));
    const QString key = FileMeta::filemetaKey(kMDItemStarRating);
    const QVariantMap omDict {{key, 4.0}, {FileMeta::filemetaTimeKey(kMDItemStarRating), QStringLiteral("tomorrow")}};
    EXPECT_EQ(FileMetaBackup::restoreMetadataDict(record(path, omDict), path), 0);
    // A stamp that is not a date voids the whole key, so even the valid rating of 4.0 is not
    // written.
    EXPECT_TRUE(attributeNames(path).isEmpty());
}

TEST_F(HostileMetadataTest, RestoredTagsPassTheTagRule)
{
    const QString path = file(QStringLiteral("doc"));
    const QString key = FileMeta::filemetaKey(kMDItemFMUserTags);
    const QVariantList backedUp {QStringLiteral(" tax "), QStringLiteral("\t"), QString(QChar(0x200B))};
    const QVariantMap omDict {{key, backedUp}, {FileMeta::spotlightKey(kMDItemFMUserTags), backedUp}};
    // Unlike the refused cases, the restore reports 1 here.
    EXPECT_EQ(FileMetaBackup::restoreMetadataDict(record(path, omDict), path), 1);
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(path), QStringList {QStringLiteral("tax")});
    // The cleaned list, not the raw backed-up one, is what is written under the program's own key.
    EXPECT_EQ(FileMeta::getXAttr(key, path), QVariant(QVariantList {QStringLiteral("tax")}));
}

} // namespace
