/*
 * Tests the FileMeta read and write calls for tags, ratings, plain values and Finder comments.
 * Each test works on files made through the MetadataTest fixture and checks the result of a call
 * against the raw extended attributes it left behind. Every write is expected to keep several
 * copies in step: the FileMeta value, its time stamp and a Spotlight mirror. A failed write must
 * leave all of these byte for byte as they were. FileMetaResult is false on success and otherwise
 * carries a domain, a code and info text.
 */
#include "metadata/FileMeta.h"

#include "MetadataTestSupport.h"
#include "metadata/QWSetFinderComment.h"
#include "metadata/TagRule.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString decomposed(const QString &text)
{
    // Tags are stored in Unicode decomposed form (NFD), so the expected lists are built the same
    // way for comparison.
    return text.normalized(QString::NormalizationForm_D);
}

class FileMetaTest : public MetadataTest { };

// One tag edit: the list set first (skipped when empty), the edit to run, and the list expected
// afterwards.
struct TagCase {
    const char *name;
    QStringList before;
    std::function<FileMetaResult(const QString &path)> edit;
    QStringList expected;
};

TEST_F(FileMetaTest, TagEditsProduceTheExpectedLists)
{
    const QString cafe = QStringLiteral("Caf\u00e9");
    const std::vector<TagCase> cases {
        {"set drops case duplicates and decomposes", {},
            [&](const QString &p) {
                // "work" repeats "Work" apart from case, so only the first spelling is kept. The
                // accented word is stored decomposed.
                return FileMeta::setUserTags({QStringLiteral("Work"), QStringLiteral("work"), cafe}, p);
            },
            {QStringLiteral("Work"), decomposed(cafe)}},
        {"set replaces", {QStringLiteral("a")},
            [](const QString &p) { return FileMeta::setUserTags({QStringLiteral("b")}, p); }, {QStringLiteral("b")}},
        {"add appends new tags only", {QStringLiteral("a"), QStringLiteral("b")},
            [](const QString &p) {
                // "B" matches the present "b" and is skipped; only "c" is appended, at the end.
                return FileMeta::addUserTags({QStringLiteral("B"), QStringLiteral("c")}, p);
            },
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"clear ignores case", {QStringLiteral("a"), QStringLiteral("Bee"), QStringLiteral("c")},
            [](const QString &p) { return FileMeta::clearUserTags({QStringLiteral("bee")}, p); },
            {QStringLiteral("a"), QStringLiteral("c")}},
        {"clear of all leaves an empty list", {QStringLiteral("a")},
            [](const QString &p) { return FileMeta::clearUserTags({QStringLiteral("A")}, p); }, {}},
    };
    for (const TagCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString path = file(QString::fromLatin1(testCase.name));
        if (!testCase.before.isEmpty()) {
            ASSERT_FALSE(FileMeta::setUserTags(testCase.before, path));
        }
        const FileMetaResult result = testCase.edit(path);
        // info is printed only when an error came back.
        EXPECT_FALSE(result) << (result ? result->info.toStdString() : "");
        EXPECT_EQ(FileMeta::getUserTags(path), testCase.expected);
    }
}

// The longest new tag, in letters that take two bytes each, fits every
// attribute the tags are kept in.
TEST_F(FileMetaTest, TheLongestNewTagFitsTheFile)
{
    const QString path = file(QStringLiteral("long.pdf"));
    // U+0436 takes two bytes in UTF-8, so this is the longest tag the rule allows at twice the
    // byte size of an ASCII tag.
    const QString longest(tagrule::kMaximumTagLength, QChar(0x0436));
    ASSERT_TRUE(tagrule::lengthProblem(longest).isEmpty());
    ASSERT_FALSE(FileMeta::setUserTags({longest}, path));
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {longest});
}

TEST_F(FileMetaTest, TagWriteSetsEveryKeyAndAnEmptyListIsKept)
{
    const QString path = file(QStringLiteral("doc.pdf"));
    // An empty list is still written out, not removed, under all eight names.
    ASSERT_FALSE(FileMeta::setUserTags({}, path));
    const QStringList expected {
        QStringLiteral("com.apple.metadata:kFMUserTags"),
        QStringLiteral("com.apple.metadata:kMDItemFMUserTagTime"),
        QStringLiteral("com.apple.metadata:kMDItemFMUserTags"),
        QStringLiteral("org.filemetainfo.time:kMDItemFMUserTagTime"),
        QStringLiteral("org.filemetainfo.time:kMDItemFMUserTags"),
        QStringLiteral("org.filemetainfo:kFMUserTags"),
        QStringLiteral("org.filemetainfo:kMDItemFMUserTagTime"),
        QStringLiteral("org.filemetainfo:kMDItemFMUserTags"),
    };
    EXPECT_EQ(attributeNames(path), expected);
    // The FileMeta copy holds an empty list, not an invalid value.
    EXPECT_EQ(FileMeta::getXAttr(QStringLiteral("org.filemetainfo:kMDItemFMUserTags"), path), QVariant(QVariantList()));
    // The Spotlight copy is a binary property list, whose bytes begin with the "bplist00" magic.
    EXPECT_TRUE(rawValue(path, QStringLiteral("com.apple.metadata:kMDItemFMUserTags")).startsWith("bplist00"));
}

// Tags written to many files within one millisecond: each time stamp still
// reads as the clock's millisecond, yet its stored bytes differ from every
// other file's, so the file system never finds the files' attribute blocks
// alike (alike blocks made each write compare itself with every tagged file).
TEST_F(FileMetaTest, TagStampsReadAsTheClockYetDifferFromFileToFile)
{
    // The clock is pinned, so all 20 files are written within the same millisecond.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    platform::clock::setFixedNow(when);
    QSet<QByteArray> stamps;
    constexpr int kFiles = 20;
    for (int index = 0; index < kFiles; ++index) {
        const QString path = file(QStringLiteral("same ms %1").arg(index));
        ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("alike")}, path));
        // Each file has two time-stamp attributes, so 20 files should yield 40 distinct byte
        // strings.
        for (const QString &key : {kMDItemFMUserTags, kMDItemFMUserTagTime}) {
            const QString name = FileMeta::filemetaTimeKey(key);
            EXPECT_EQ(FileMeta::getXAttr(name, path).toDateTime(), when) << name.toStdString();
            QByteArray bytes;
            ASSERT_EQ(platform::xattr::get(path, name, &bytes, FileMeta::kMaxValueSize), 0);
            stamps.insert(bytes);
        }
        EXPECT_EQ(FileMeta::getXAttrMetaData(kMDItemFMUserTagTime, path).toDateTime(), when);
    }
    platform::clock::reset();
    // Any stamps with equal bytes would shrink the set below 40.
    EXPECT_EQ(stamps.size(), 2 * kFiles);
}

TEST_F(FileMetaTest, AddingPresentTagsWritesNothing)
{
    const QString path = file(QStringLiteral("doc"));
    setClock(2024, 1);
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("a")}, path));
    const QByteArray stamp = rawValue(path, QStringLiteral("org.filemetainfo.time:kMDItemFMUserTags"));
    // The clock moves a month on. The time stamp stays the same only if the add wrote nothing.
    setClock(2024, 2);
    EXPECT_FALSE(FileMeta::addUserTags({QStringLiteral("A")}, path));
    EXPECT_EQ(rawValue(path, QStringLiteral("org.filemetainfo.time:kMDItemFMUserTags")), stamp);
}

struct RatingCase {
    double written;
    double read;
};

TEST_F(FileMetaTest, RatingsAreCappedAndRemoved)
{
    // Ratings above 5 are capped at 5. Zero and negative values remove the rating, which then
    // reads as 0.
    const std::vector<RatingCase> cases {{3.0, 3.0}, {4.5, 4.5}, {7.0, 5.0}, {0.0, 0.0}, {-2.0, 0.0}};
    const QString path = file(QStringLiteral("rated"));
    for (const RatingCase &testCase : cases) {
        SCOPED_TRACE(testCase.written);
        // Resetting to 3 before each case gives the removal cases an existing rating, so they
        // succeed instead of reporting ENODATA.
        ASSERT_FALSE(FileMeta::setRating(3.0, path));
        EXPECT_FALSE(FileMeta::setRating(testCase.written, path));
        FileMetaResult error;
        EXPECT_EQ(FileMeta::getRating(path, &error), testCase.read);
        EXPECT_FALSE(error);
        // The time stamp stays in every case, including removal.
        EXPECT_TRUE(attributeNames(path).contains(QStringLiteral("org.filemetainfo.time:kMDItemStarRating")));
    }
}

TEST_F(FileMetaTest, RemovingAnAbsentRatingReportsNoAttributeButStampsTheTime)
{
    const QString path = file(QStringLiteral("unrated"));
    FileMetaResult error;
    EXPECT_EQ(FileMeta::getRating(path, &error), 0.0);
    EXPECT_FALSE(error);
    // With no rating present, the removal reports ENODATA, yet the time-stamp attribute is still
    // written.
    const FileMetaResult result = FileMeta::setRating(0, path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->domain, kPOSIXErrorDomain);
    EXPECT_EQ(result->code, ENODATA);
    EXPECT_EQ(attributeNames(path), QStringList {QStringLiteral("org.filemetainfo.time:kMDItemStarRating")});
}

TEST_F(FileMetaTest, OversizedListIsRefusedAndTheFileKeepsItsValues)
{
    const QString path = file(QStringLiteral("doc"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept")}, path));
    const QStringList names = attributeNames(path);
    QHash<QString, QByteArray> before;
    for (const QString &name : names)
        before.insert(name, rawValue(path, name));

    QStringList huge;
    // 400 tags exceed the value size limit. FileMeta refuses them with its own code -5 before
    // touching the file.
    for (int index = 0; index < 400; ++index)
        huge << QStringLiteral("tag number %1").arg(index);
    const FileMetaResult result = FileMeta::setUserTags(huge, path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->domain, kFileMetaErrorDomain);
    EXPECT_EQ(result->code, -5);
    // The names and the raw bytes must match, so no partial write happened.
    EXPECT_EQ(attributeNames(path), names);
    for (const QString &name : names)
        EXPECT_EQ(rawValue(path, name), before.value(name)) << name.toStdString();
}

TEST_F(FileMetaTest, ListBeyondTheFileSystemsAttributeSpaceFailsAndLeavesTheFileAsItWas)
{
    const QString path = file(QStringLiteral("doc"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept")}, path));
    ASSERT_FALSE(FileMeta::setRating(2, path));
    const QStringList names = attributeNames(path);
    QHash<QString, QByteArray> before;
    for (const QString &name : names)
        before.insert(name, rawValue(path, name));

    // Under 4,096 bytes as one value, but stored under four names.
    QStringList large;
    // 180 four-character tags. Stored under four names, their total exceeds the attribute space
    // some file systems allow per file.
    for (int index = 0; index < 180; ++index)
        large << QStringLiteral("t%1").arg(index, 3, 10, QLatin1Char('0'));
    const FileMetaResult result = FileMeta::setUserTags(large, path);
    // On file systems with more room the write succeeds, and the rollback path cannot be tested.
    if (!result)
        GTEST_SKIP() << "this file system keeps more attribute space per file";
    EXPECT_EQ(result->domain, kPOSIXErrorDomain);
    EXPECT_TRUE(result->code == ENOSPC || result->code == E2BIG);
    EXPECT_TRUE(result->info.startsWith(QStringLiteral("errno error: ")));
    EXPECT_TRUE(result->info.contains(QStringLiteral("attributes is full"))) << result->info.toStdString();
    EXPECT_EQ(attributeNames(path), names);
    for (const QString &name : names)
        EXPECT_EQ(rawValue(path, name), before.value(name)) << name.toStdString();
    // The earlier values are restored after the failure, so the old tag still reads back.
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {QStringLiteral("kept")});
}

TEST_F(FileMetaTest, WritesThatCannotReachAFileAreErrors)
{
    const QString home = testsupport::homePath();
    // A FIFO is not a regular file, so tag writes to it must fail just as writes under a missing
    // folder do.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home + QStringLiteral("/fifo")).constData(), 0600), 0);
    const QStringList targets {home + QStringLiteral("/missing/doc"), home + QStringLiteral("/fifo")};
    for (const QString &path : targets) {
        SCOPED_TRACE(path.toStdString());
        const FileMetaResult tags = FileMeta::setUserTags({QStringLiteral("a")}, path);
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->domain, kPOSIXErrorDomain);
        EXPECT_TRUE(FileMeta::setRating(3, path));
    }
    // An empty path is refused as a parameter error with code -1, before any file call.
    const FileMetaResult empty = FileMeta::setUserTags({QStringLiteral("a")}, QString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->code, -1);
    EXPECT_EQ(empty->info, QStringLiteral("Open Meta parameter error"));
}

TEST_F(FileMetaTest, FileTheUserMayNotWriteIsReportedNotElevated)
{
    // Root ignores mode 0444, so the write would succeed and the test would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop the superuser";
    const QString path = file(QStringLiteral("readonly"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const FileMetaResult result = FileMeta::setUserTags({QStringLiteral("a")}, path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, EACCES);
    // The refused write leaves the file without attributes; no attempt is made with raised rights.
    EXPECT_TRUE(attributeNames(path).isEmpty());
}

// The answer agrees with what a write to a file whose permissions refuse
// the user does, and comes without a prompt.
TEST_F(FileMetaTest, AuthorizationAnswersWhetherRefusedFilesCanBeWritten)
{
    const QString path = file(QStringLiteral("readonly"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    // Records whether a direct write to the refused file works here, for example under root, so
    // the expected answer holds either way.
    const bool written = !FileMeta::setXAttr(1.0, FileMeta::filemetaKey(kMDItemStarRating), path);
    EXPECT_EQ(
        FileMeta::getAuthenticationPossiblyUsingUI(QStringLiteral("Paperloft wants to tag your files.")), written);
}

// Without the mirror only the FileMeta value and its time stamp are
// written; a value too large leaves both as they were.
TEST_F(FileMetaTest, WritesWithoutTheSpotlightCopyKeepItApart)
{
    // One write that skips the Spotlight copy: the value, the error code expected (0 for success),
    // and what should be stored afterwards.
    struct MirrorCase {
        const char *name;
        QVariant value;
        int errorCode;
        QVariant stored;
    };
    const QVariant kept = QVariantList {QStringLiteral("kept")};
    const MirrorCase cases[] = {
        {"list", QVariantList {QStringLiteral("a"), QStringLiteral("b")}, 0,
            QVariantList {QStringLiteral("a"), QStringLiteral("b")}},
        {"too large", QString(5000, QLatin1Char('x')), -5, kept},
    };
    const QString key = QStringLiteral("kMDItemFMBookmarks");
    for (const MirrorCase &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = file(QString::fromLatin1(test.name));
        // Stores a first value so the time stamp has something to compare against and the
        // too-large case has a value to keep.
        ASSERT_FALSE(FileMeta::setXAttrNoSpotlightMirror(kept, key, path));
        const QByteArray stamp = rawValue(path, FileMeta::filemetaTimeKey(key));
        const FileMetaResult result = FileMeta::setXAttrNoSpotlightMirror(test.value, key, path);
        EXPECT_EQ(result ? result->code : 0, test.errorCode);
        EXPECT_EQ(FileMeta::getXAttrMetaDataNoSpotlightMirror(key, path), test.stored);
        // Without the mirror, the Spotlight-side read finds nothing.
        EXPECT_FALSE(FileMeta::getXAttrMetaData(key, path).isValid());
        EXPECT_EQ(attributeNames(path), (QStringList {FileMeta::filemetaTimeKey(key), FileMeta::filemetaKey(key)}));
        // A successful write restamps the time; a refused one leaves the old stamp bytes.
        EXPECT_EQ(rawValue(path, FileMeta::filemetaTimeKey(key)) == stamp, test.errorCode != 0);
    }
    FileMetaResult error;
    // An empty path gives an invalid value and reports code -1 through error.
    EXPECT_FALSE(FileMeta::getXAttrMetaDataNoSpotlightMirror(key, QString(), &error).isValid());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1);
}

TEST_F(FileMetaTest, SymbolicLinkIsNotWrittenThrough)
{
    const QString target = file(QStringLiteral("target"));
    const QString link = testsupport::homePath() + QStringLiteral("/docs/link");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("mine")}, target));
    // Reads through the link do not reach the target's tags, and writes through it fail.
    EXPECT_TRUE(FileMeta::getUserTags(link).isEmpty());
    EXPECT_TRUE(FileMeta::setUserTags({QStringLiteral("other")}, link));
    EXPECT_TRUE(FileMeta::setRating(4, link));
    EXPECT_EQ(FileMeta::getUserTags(target), QStringList {QStringLiteral("mine")});
    // Neither tag nor rating write through the link reached the target.
    EXPECT_EQ(FileMeta::getRating(target), 0.0);
}

TEST_F(FileMetaTest, CommonTagsFollowTheFirstFile)
{
    const QString first = file(QStringLiteral("first"));
    const QString second = file(QStringLiteral("second"));
    const QString untagged = file(QStringLiteral("untagged"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("Blue"), QStringLiteral("red"), QStringLiteral("x")}, first));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("RED"), QStringLiteral("blue")}, second));
    // Tags are matched ignoring case, but the spelling and order come from the first file.
    EXPECT_EQ(
        FileMeta::getCommonUserTags({first, second}), (QStringList {QStringLiteral("Blue"), QStringLiteral("red")}));
    FileMetaResult error;
    // A file with no tags makes the common set empty, and that is not an error.
    EXPECT_TRUE(FileMeta::getCommonUserTags({first, untagged}, &error).isEmpty());
    EXPECT_FALSE(error);

    // Removes blue and red from each file, ignoring case, then appends green. The first file keeps
    // its unshared "x".
    EXPECT_FALSE(FileMeta::setCommonUserTags(
        {first, second}, {QStringLiteral("blue"), QStringLiteral("red")}, {QStringLiteral("green")}));
    EXPECT_EQ(FileMeta::getUserTags(first), (QStringList {QStringLiteral("x"), QStringLiteral("green")}));
    EXPECT_EQ(FileMeta::getUserTags(second), QStringList {QStringLiteral("green")});
}

TEST_F(FileMetaTest, ForeignAndMalformedValues)
{
    const QString path = file(QStringLiteral("doc"));
    // A value that is not a property list reads as empty and reports code -2.
    ASSERT_EQ(platform::xattr::set(path, QStringLiteral("com.apple.metadata:kMDItemFMUserTags"), "not a plist"), 0);
    FileMetaResult error;
    EXPECT_TRUE(FileMeta::getUserTagsNoRestore(path, &error).isEmpty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -2);

    // A rating stored as a string reads as 0 and reports no error.
    ASSERT_EQ(platform::xattr::set(path, QStringLiteral("com.apple.metadata:kMDItemStarRating"),
                  platform::plist::write(QStringLiteral("five"), platform::plist::Format::Binary)),
        0);
    EXPECT_EQ(FileMeta::getRating(path, &error), 0.0);
    EXPECT_FALSE(error);
}

TEST_F(FileMetaTest, ArraysAndStrings)
{
    const QString path = file(QStringLiteral("doc"));
    // A bare string is not an array and is refused with code -1.
    EXPECT_EQ(FileMeta::setNSArrayMetaData(QStringLiteral("x"), kMDItemFMBookmarks, path)->code, -1);
    EXPECT_FALSE(FileMeta::addToNSArrayMetaData({1, 2}, kMDItemFMBookmarks, path));
    // Adding {2,3} to {1,2} appends only the missing 3, giving {1,2,3}.
    EXPECT_FALSE(FileMeta::addToNSArrayMetaData({2, 3}, kMDItemFMBookmarks, path));
    EXPECT_EQ(FileMeta::getNSArrayMetaData(kMDItemFMBookmarks, path), QVariant(QVariantList {1, 2, 3}));
    EXPECT_FALSE(FileMeta::setString(QStringLiteral("hello"), QStringLiteral("kMDItemHeadline"), path));
    EXPECT_EQ(FileMeta::getString(QStringLiteral("kMDItemHeadline"), path), QStringLiteral("hello"));
}

TEST_F(FileMetaTest, FinderCommentsUseTheDesktopsAttribute)
{
    const QString path = file(QStringLiteral("doc"));
    // A null comment is refused, and nothing is stored.
    EXPECT_FALSE(QWSetFinderComment::setFinderComment(QString(), path));
    EXPECT_TRUE(QWSetFinderComment::finderComment(path).isNull());
    const QString comment = QStringLiteral("say \"hi\" \\ end");
    EXPECT_TRUE(QWSetFinderComment::setFinderComment(comment, path));
    // The comment is stored as raw UTF-8 under the desktop's xdg.comment name, quotes and
    // backslash included.
    EXPECT_EQ(rawValue(path, QStringLiteral("xdg.comment")), comment.toUtf8());
    EXPECT_EQ(FileMeta::getString(kMDItemFinderComment, path), comment);
    // An empty string clears the comment, which then reads as null.
    EXPECT_TRUE(QWSetFinderComment::setFinderComment(QString(""), path));
    EXPECT_TRUE(QWSetFinderComment::finderComment(path).isNull());
}

TEST_F(FileMetaTest, TagListHelpers)
{
    // An empty list passes. A list with a non-string entry fails, and so does a bare string.
    EXPECT_TRUE(FileMeta::validateAsArrayOfStrings(QVariantList {}));
    EXPECT_TRUE(FileMeta::validateAsArrayOfStrings(QVariantList {QStringLiteral("a")}));
    EXPECT_FALSE(FileMeta::validateAsArrayOfStrings(QVariantList {QStringLiteral("a"), 1}));
    EXPECT_FALSE(FileMeta::validateAsArrayOfStrings(QStringLiteral("a")));
    const QMap<QString, QString> dict {
        {QStringLiteral("b"), QStringLiteral("B")}, {QStringLiteral("a"), QStringLiteral("a")}};
    // Entries named in the order list come first; the remaining entry follows.
    EXPECT_EQ(FileMeta::orderedArrayWithDict(dict, {QStringLiteral("b")}),
        (QStringList {QStringLiteral("b"), QStringLiteral("a")}));
}

} // namespace
