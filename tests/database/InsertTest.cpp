/*
 * Tests how the engine turns import records into documents. Each test builds records with the
 * fixture's record helper and passes them to insertRecords or insertIndexFolderRecords. It then
 * checks the documents, metadata, tags, authors and index entries that result. Before every test
 * the fixture opens a library and drains it, and newTags receives the IDs of tags made during an
 * insert for the test to read. Parameterized suites push rating values and tag and author names
 * through one insert each. The last test runs an import on a background context while the main
 * thread pumps events.
 */
#include "DatabaseFixture.h"

#include "platform/foundation/StableHash.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace dbtest;

namespace {

class InsertTest : public LibraryTest {
protected:
    // Opens the library after the base setup and drains it before the test body runs, so every
    // test starts against an opened store.
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        drain();
    }

    // Builds a minimal record whose Path and Original both end in name. The Original lies under a
    // missing folder in the test home, so by default its source cannot be read, and the
    // unreadable-source test relies on that. Tags and Authors are always present, and empty when
    // not given.
    ImportRecord record(const QString &name, const QStringList &tags = {}, const QStringList &authors = {})
    {
        return ImportRecord {{QStringLiteral("Path"), QStringLiteral("/Documents/Mar 04, 2013/") + name},
            {QStringLiteral("Thumb"), QStringLiteral("/Thumbnail/0123456789abcdef0123456789abcdef")},
            {QStringLiteral("Original"), testsupport::homePath() + QStringLiteral("/missing/") + name},
            {QStringLiteral("Tags"), tags}, {QStringLiteral("Authors"), authors}};
    }

    // Inserts with no node and no recent record, writing the IDs of newly made tags into the
    // fixture's newTags.
    std::vector<std::shared_ptr<DBFileInfo>> insert(const QList<ImportRecord> &records)
    {
        return engine().insertRecords(records, nullptr, nullptr, newTags);
    }

    // Creates a tag in the main context and sets its trash flag; it stays unsaved until a test
    // saves the context.
    std::shared_ptr<DBTag> tag(const QString &name, bool trash = false)
    {
        auto tag = engine().createTagByContext(name);
        tag->setIsTrash(trash);
        return tag;
    }

    // Collects names in the vector's order, so comparing against a QStringList also checks that
    // order.
    static QStringList names(const std::vector<DBTag *> &tags)
    {
        QStringList names;
        for (const DBTag *tag : tags)
            names.append(tag->name());
        return names;
    }

    // Output of each insert; tests seed it with a stale ID to show the engine replaces its
    // contents rather than appending to them.
    std::vector<ObjectID> newTags;
};

// The title drops only the last extension and keeps inner dots, while the extension is
// lower-cased: Report.Final.PDF gives the title Report.Final and the extension pdf. The real file
// written at Original supplies the size 1234 and the dates, and a rate of 3.7 is stored as 3
// stars.
TEST_F(InsertTest, FillsTheDocumentFromItsRecord)
{
    const QString original = testsupport::writeFile(QStringLiteral("in/Report.Final.PDF"), QByteArray(1234, 'p'));
    auto node = engine().createDBNode();
    auto recent = recordCast<DBRecent>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBRecent")));
    ImportRecord input = record(QStringLiteral("Report.Final.PDF"));
    input.insert(QStringLiteral("Original"), original);
    input.insert(QStringLiteral("Rate"), 3.7);
    input.insert(QStringLiteral("FinderLabel"), 5);
    input.insert(QStringLiteral("comment"), QStringLiteral("note"));
    // Unlike the insert helper, this call passes a node and a recent record, which the document
    // must then point to.
    const auto files = engine().insertRecords({input}, node.get(), recent.get(), newTags);
    ASSERT_EQ(files.size(), 1u);
    const DBFileInfo &file = *files.front();
    EXPECT_EQ(file.title(), QStringLiteral("Report.Final"));
    EXPECT_EQ(file.pathExtension(), QStringLiteral("pdf"));
    EXPECT_EQ(file.path(), QStringLiteral("/Documents/Mar 04, 2013/Report.Final.PDF"));
    EXPECT_EQ(file.thumbPath(), QStringLiteral("/Thumbnail/0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(file.isIndex());
    EXPECT_EQ(file.node(), node.get());
    EXPECT_EQ(file.recent(), recent.get());
    const DBFileInfoMetadata *metadata = file.metadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->fileSize(), 1234);
    EXPECT_TRUE(metadata->dateModified().isValid());
    EXPECT_TRUE(metadata->dateImported().isValid());
    EXPECT_EQ(metadata->rate(), 3);
    EXPECT_EQ(metadata->label(), 5);
    EXPECT_EQ(metadata->comment(), QStringLiteral("note"));
    EXPECT_EQ(metadata->from(), original);
    // A document index is attached even to a document that is not an index document, starting with
    // skDocumentID -1.
    const ManagedObject *index = file.objectForKey(QStringLiteral("documentIndex"));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->valueForKey(QStringLiteral("skDocumentID")).toLongLong(), -1);
    // No tags were given, so nothing is reported as newly made.
    EXPECT_TRUE(newTags.empty());
}

TEST_F(InsertTest, AnUnreadableSourceOnlyLosesItsDatesAndSize)
{
    // The Original from record() does not exist, so dateCreated, dateModified and fileSize stay
    // nil rather than zero. The import date is still set, and the title still comes from the name.
    const auto files = insert({record(QStringLiteral("gone.pdf"))});
    ASSERT_EQ(files.size(), 1u);
    const DBFileInfoMetadata *metadata = files.front()->metadata();
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->valueForKey(QStringLiteral("dateCreated")).isValid());
    EXPECT_FALSE(metadata->valueForKey(QStringLiteral("dateModified")).isValid());
    EXPECT_FALSE(metadata->valueForKey(QStringLiteral("fileSize")).isValid());
    EXPECT_TRUE(metadata->dateImported().isValid());
    EXPECT_EQ(files.front()->title(), QStringLiteral("gone"));
}

// Both entry points must clear newTags even when given no records, and an empty batch must leave
// the main context without changes.
TEST_F(InsertTest, AnEmptyBatchGivesNothingAndClearsTheNewTags)
{
    newTags = {ObjectID {QStringLiteral("stale"), QStringLiteral("DBTag"), 1}};
    EXPECT_TRUE(insert({}).empty());
    EXPECT_TRUE(newTags.empty());
    newTags = {ObjectID {QStringLiteral("stale"), QStringLiteral("DBTag"), 1}};
    EXPECT_TRUE(engine().insertIndexFolderRecords({}, nullptr, newTags).isEmpty());
    EXPECT_TRUE(newTags.empty());
    EXPECT_FALSE(mainContext().hasChanges());
}

// One rating input. given may be a number, NaN, an infinity or text, and expectedStars is the
// whole-star rating the document must store.
struct RateCase {
    const char *name;
    QVariant given;
    int expectedStars;
};

class RateTest : public InsertTest, public ::testing::WithParamInterface<RateCase> { };

// Records come from any caller: whatever rate one carries, the document
// keeps whole stars within the rating range, and no finite number is none.
TEST_P(RateTest, KeepsWholeStarsWithinTheRange)
{
    ImportRecord input = record(QStringLiteral("a.pdf"));
    input.insert(QStringLiteral("Rate"), GetParam().given);
    const auto files = insert({input});
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(files.front()->metadata());
    EXPECT_EQ(files.front()->metadata()->rate(), GetParam().expectedStars);
}

// The cases trace the clamp. 3.7 drops its fraction to 3; 7.5, 1e300 and +infinity cap at 5; -2
// and -infinity floor at 0; NaN reads as 0. Text is read as a number when it parses ("4" gives 4)
// and as 0 otherwise.
INSTANTIATE_TEST_SUITE_P(Rates, RateTest,
    ::testing::Values(RateCase {"Fraction", 3.7, 3}, RateCase {"Highest", 5, 5}, RateCase {"AboveHighest", 7.5, 5},
        RateCase {"Huge", 1e300, 5}, RateCase {"Negative", -2, 0}, RateCase {"NotANumber", std::nan(""), 0},
        RateCase {"Infinite", std::numeric_limits<double>::infinity(), 5},
        RateCase {"NegativeInfinite", -std::numeric_limits<double>::infinity(), 0},
        RateCase {"Text", QStringLiteral("4"), 4}, RateCase {"Words", QStringLiteral("many"), 0}),
    [](const auto &info) { return std::string(info.param.name); });

// expectedName is the single tag the document ends with. created says whether the insert had to
// make that tag, which also decides whether the tag count goes from 3 to 4.
struct TagCase {
    const char *name;
    const char *given;
    const char *expectedName; // the tag the document gets
    bool created;
};

class TagMatchTest : public InsertTest, public ::testing::WithParamInterface<TagCase> { };

// Three tags are saved first: work, *, and the trashed Old. A name matches an existing tag when it
// is equal after case and diacritic folding, so Work, wörk and WÖRK all reach work. Wildcards are
// not patterns: w* and ?ork make new tags, and * matches only the tag literally named *. A trashed
// tag is not matched, so old makes a new tag beside Old.
TEST_P(TagMatchTest, MatchesByFoldedEqualityOnly)
{
    tag(QStringLiteral("work"));
    tag(QStringLiteral("*"));
    tag(QStringLiteral("Old"), true);
    mainContext().save();
    const TagCase &c = GetParam();
    const auto files = insert({record(QStringLiteral("a.pdf"), {QString::fromUtf8(c.given)})});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(names(files.front()->tags()), QStringList {QString::fromUtf8(c.expectedName)});
    ASSERT_EQ(newTags.size(), c.created ? 1u : 0u);
    if (c.created) {
        // The one reported ID is that of the tag the document received.
        EXPECT_EQ(newTags.front(), files.front()->tags().front()->objectID());
    }
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, c.created ? 4u : 3u);
}

INSTANTIATE_TEST_SUITE_P(Names, TagMatchTest,
    ::testing::Values(TagCase {"SameName", "work", "work", false}, TagCase {"OtherCase", "Work", "work", false},
        TagCase {"Diacritic", "wörk", "work", false}, TagCase {"UpperDiacritic", "WÖRK", "work", false},
        TagCase {"Star", "*", "*", false}, TagCase {"StarPattern", "w*", "w*", true},
        TagCase {"QuestionPattern", "?ork", "?ork", true}, TagCase {"TrashedOnly", "old", "old", true},
        TagCase {"Longer", "works", "works", true}),
    [](const auto &info) { return std::string(info.param.name); });

// Names are matched across the whole batch, including tags made earlier in it. Fresh in the first
// record and fresh in the second share one new tag, which keeps the first spelling and links both
// documents. The empty name adds no tag.
TEST_F(InsertTest, ANewTagNamedTwiceInOneBatchIsMadeOnce)
{
    const auto files = insert({record(QStringLiteral("a.pdf"), {QStringLiteral("Fresh"), QStringLiteral("")}),
        record(QStringLiteral("b.pdf"), {QStringLiteral("fresh")})});
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(newTags.size(), 1u);
    ASSERT_EQ(files[0]->tags().size(), 1u);
    ASSERT_EQ(files[1]->tags().size(), 1u);
    EXPECT_EQ(files[0]->tags().front(), files[1]->tags().front());
    EXPECT_EQ(files[0]->tags().front()->name(), QStringLiteral("Fresh"));
    EXPECT_EQ(files[0]->tags().front()->fileInfos().size(), 2u);
}

struct AuthorCase {
    const char *name;
    const char *given;
    const char *expectedName;
    bool created;
};

class AuthorMatchTest : public InsertTest, public ::testing::WithParamInterface<AuthorCase> { };

// Two unsaved authors exist: A\B and a trashed Smith. Authors also match by folded equality, but
// unlike tags a trashed author is reused, so SMITH gives Smith. Backslashes and wildcards are
// taken literally: a\b matches A\B, while a doubled backslash, * and Sm?th each make a new author.
// New authors are never put into newTags.
TEST_P(AuthorMatchTest, MatchesByFoldedEqualityIncludingTrashed)
{
    engine().createAuthorByContext(QStringLiteral("A\\B"));
    engine().createAuthorByContext(QStringLiteral("Smith"))->setIsTrash(true);
    const AuthorCase &c = GetParam();
    const auto files = insert({record(QStringLiteral("a.pdf"), {}, {QString::fromUtf8(c.given)})});
    ASSERT_EQ(files.front()->authors().size(), 1u);
    EXPECT_EQ(files.front()->authors().front()->name(), QString::fromUtf8(c.expectedName));
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBAuthor")).value, c.created ? 3u : 2u);
    EXPECT_TRUE(newTags.empty()) << "new authors are not reported";
}

INSTANTIATE_TEST_SUITE_P(Names, AuthorMatchTest,
    ::testing::Values(AuthorCase {"Backslash", "a\\b", "A\\B", false},
        AuthorCase {"DoubledBackslash", "A\\\\B", "A\\\\B", true}, AuthorCase {"Trashed", "SMITH", "Smith", false},
        AuthorCase {"Star", "*", "*", true}, AuthorCase {"Pattern", "Sm?th", "Sm?th", true}),
    [](const auto &info) { return std::string(info.param.name); });

// Index-folder inserts return maps rather than documents. Each map carries the record's FileID as
// ID, its Path and a fresh UUID, and it carries a Date only when the Original could be read. The
// second record points at a missing .gone file, so its map has no Date, and the shared tag x is
// made once for both records.
TEST_F(InsertTest, IndexFolderRecordsCarryTheirFolderAndIdentity)
{
    const QString original = testsupport::writeFile(QStringLiteral("Watched/Sub/Note.txt"), "text");
    ImportRecord readable {{QStringLiteral("Path"), original}, {QStringLiteral("Original"), original},
        {QStringLiteral("IsIndex"), true}, {QStringLiteral("FileID"), 42}, {QStringLiteral("Tags"), QStringList {"x"}}};
    ImportRecord unreadable = readable;
    unreadable.insert(QStringLiteral("Original"), original + QStringLiteral(".gone"));
    unreadable.insert(QStringLiteral("FileID"), 43);
    const QList<QVariantMap> results = engine().insertIndexFolderRecords({readable, unreadable}, nullptr, newTags);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].value(QStringLiteral("ID")).toInt(), 42);
    EXPECT_EQ(results[0].value(QStringLiteral("Path")).toString(), original);
    EXPECT_TRUE(results[0].contains(QStringLiteral("Date")));
    EXPECT_FALSE(results[1].contains(QStringLiteral("Date")));
    EXPECT_NE(results[0].value(QStringLiteral("UUID")), results[1].value(QStringLiteral("UUID")));
    EXPECT_EQ(newTags.size(), 1u);

    // Both records share one parent folder, looked up by the stable hash of its lower-cased path,
    // and both metadata rows must be found under it.
    const QString folder = original.left(original.lastIndexOf(QLatin1Char('/')));
    const auto found = engine().queryRecordByName(QStringLiteral("DBIndexFolderMetadata"),
        predicateWithFormat(QStringLiteral("folderID == %lu && fileInfo.isTrash == NO"),
            qint64(platform::stableHash(folder.toLower()))));
    EXPECT_EQ(found.size(), 2u);
    // The first UUID leads back to exactly one metadata row. That row's document is flagged as an
    // index document, keeps the record's path and has a document index.
    const auto one = engine().queryRecordByName(QStringLiteral("DBIndexFolderMetadata"),
        predicateWithFormat(QStringLiteral("uuid == %@"), results[0].value(QStringLiteral("UUID"))));
    ASSERT_EQ(one.size(), 1u);
    const auto *file = dynamic_cast<DBFileInfo *>(one.front()->objectForKey(QStringLiteral("fileInfo")));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isIndex());
    EXPECT_EQ(file->path(), original);
    EXPECT_TRUE(file->objectForKey(QStringLiteral("documentIndex")));
}

} // namespace

namespace {

// The Pending tag exists only unsaved in the main context, yet the background insert matches it
// through the folded name pending and makes only New. The main context must then resolve New's
// reported ID, and exactly one document exists.
TEST_F(InsertTest, ABackgroundImportMatchesTagsTheMainContextHasNotSavedYet)
{
    const ObjectID pending = tag(QStringLiteral("Pending"))->objectID();
    // Written by the importer thread and read by the pump loop on the main thread, so it must be
    // atomic.
    std::atomic<bool> done = false;
    std::vector<ObjectID> tagsOfDocument;
    std::vector<ObjectID> created;
    std::thread importer([&] {
        QWCoreDataAction::saveDataWithBlockInBackgroundAndWait([&](ManagedObjectContext &context) {
            const auto files = engine().insertRecords(
                {record(QStringLiteral("a.pdf"), {QStringLiteral("pending"), QStringLiteral("New")})}, nullptr, nullptr,
                created, &context);
            for (const DBTag *tag : files.front()->tags())
                tagsOfDocument.push_back(tag->objectID());
        });
        done = true;
    });
    // The main thread keeps pumping events until the importer reports it is done, and only then
    // joins it.
    pumpUntil([&] { return done.load(); });
    importer.join();
    drain();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(tagsOfDocument.size(), 2u);
    EXPECT_NE(std::find(tagsOfDocument.begin(), tagsOfDocument.end(), pending), tagsOfDocument.end());
    EXPECT_EQ(recordCast<DBTag>(mainContext().existingObjectWithID(created.front()))->name(), QStringLiteral("New"));
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBFileInfo")).value, 1u);
}

} // namespace
