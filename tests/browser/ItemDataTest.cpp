/*
 * Tests the browser's item records over a temporary library. The tests cover equality, hash and
 * identity, de-duplication in the shared data source, the one-time copy of display values, authors
 * read on every call, the preview URL, date captions by local day, thumbnail sizing and the
 * safe-box thumbnail path. Document records are DBFileInfo rows made by the library fixture and
 * wrapped in QWItemData. Safe-box records are built from a map with Path, Size and Date plus a
 * parent folder, with no database row.
 */
#include "ItemFixture.h"

#include "browser/ItemGeometry.h"
#include "browserdata/QWDataSourceManager.h"
#include "platform/foundation/Clock.h"
#include "support/MD5Generator.h"

#include <QFileInfo>
#include <QUrl>

#include <QSet>

namespace {

using ItemDataTest = ItemLibraryTest;

TEST_F(ItemDataTest, RecordsOfOneDocumentAreEqualAndOthersAreNot)
{
    const auto first = document(QStringLiteral("a"));
    const auto second = document(QStringLiteral("b"));
    // Two wrappers of one record compare equal and hash alike, so equality follows the record
    // rather than the wrapper object.
    const QWItemData a1(first), a2(first), b(second);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(a1.hash(), a2.hash());
    EXPECT_FALSE(a1 == b);
    EXPECT_EQ(a1.identity(), first->objectID().uriRepresentation().toString());

    const QVariantMap file {{QStringLiteral("Path"), QStringLiteral("/box/x.pdf")}};
    // Safe-box records from the same map and parent are equal, and a safe-box record is unequal to
    // a document record.
    const QWSafeBoxItemData s1(file, testsupport::homePath()), s2(file, testsupport::homePath());
    EXPECT_EQ(s1, s2);
    EXPECT_FALSE(s1 == a1);
}

// Searches that find one document twice list it once, and a title filter
// loads the display values it needs.
TEST_F(ItemDataTest, TheShownSetHoldsEachDocumentOnce)
{
    // The shared manager is reset at both ends so the sources added here do not leak into other
    // tests.
    QWDataSourceManager::resetForTesting();
    const auto report = document(QStringLiteral("Report"));
    const auto other = document(QStringLiteral("Other"));
    QWDataSourceManager &manager = QWDataSourceManager::shareDataSourceManager();
    const auto shown = std::make_shared<QWItemData>(report);
    manager.addSource({shown, std::make_shared<QWItemData>(other)});
    // This second wrapper of the report equals the first, so it is not added again; the null entry
    // adds nothing, which leaves report and other.
    manager.appendSource({std::make_shared<QWItemData>(report), nullptr});
    EXPECT_EQ(manager.dataSource()->values().size(), 2);
    // The item shown first stays: it may hold a loaded thumbnail.
    EXPECT_TRUE(manager.dataSource()->values().contains(shown));
    // The lowercase "rep" matches "Report", so the title filter ignores case for this input.
    const QWItemSetPtr found = manager.filterDataWithTitle(QStringLiteral("rep"));
    ASSERT_EQ(found->values().size(), 1);
    EXPECT_EQ(found->values().first()->title(), QStringLiteral("Report"));
    QWDataSourceManager::resetForTesting();
}

// The identity is the record's object identifier itself, not a digest of it:
// documents with the same primary key in two stores stay apart.
TEST_F(ItemDataTest, IdentityIsTheObjectIdentifierNotItsHash)
{
    const auto record = document(QStringLiteral("a"));
    const QString uri = record->objectID().uriRepresentation().toString();
    EXPECT_TRUE(uri.startsWith(QStringLiteral("x-coredata://")));
    const QWItemData item(record);
    QSet<QString> identities {item.identity()};
    EXPECT_TRUE(identities.contains(uri));
    // The URI carries the entity name, so swapping DBFileInfo for DBTag gives a different identity
    // with the same key, which the set must not contain.
    EXPECT_FALSE(identities.contains(QString(uri).replace(QStringLiteral("DBFileInfo"), QStringLiteral("DBTag"))));
}

TEST_F(ItemDataTest, DisplayValuesAreCopiedFromTheRecordOnce)
{
    const auto record = document(QStringLiteral("Report"));
    record->metadata()->setRate(4);
    record->metadata()->setLabel(3);
    record->metadata()->setFileSize(2048);
    // These names test the sort: it ignores case, orders numbers by value (a9 before a10), and
    // leaves out the trashed "old".
    for (const QString &name : {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a10"), QStringLiteral("a9"),
             QStringLiteral("old")}) {
        auto tag = recordCast<DBTag>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBTag")));
        tag->setName(name);
        tag->setIsTrash(name == QStringLiteral("old"));
        record->addTagsObject(tag.get());
    }
    QWItemData item(record);
    // Nothing is copied at construction; loadDataContent fills the values.
    EXPECT_FALSE(item.bLoadedDataContent());
    item.loadDataContent();
    EXPECT_EQ(item.title(), QStringLiteral("Report"));
    // Both paths join the library folder with the relative paths the fixture stored on the record.
    EXPECT_EQ(item.filePath(), libraryFolder + QStringLiteral("/Documents/Report.png"));
    EXPECT_EQ(item.thumbPath(), libraryFolder + QStringLiteral("/Thumbnail/Report"));
    EXPECT_EQ(item.rate(), 4);
    EXPECT_EQ(item.label(), 3);
    EXPECT_EQ(item.fileSize(), 2048);
    EXPECT_EQ(item.tagString(), QStringLiteral("A, a9, a10, b"));

    // Changing the record and loading again keeps the first title, because the values are copied
    // only on the first load.
    record->setTitle(QStringLiteral("Changed"));
    item.loadDataContent();
    EXPECT_EQ(item.title(), QStringLiteral("Report")) << "copied once";

    QWItemData untagged(document(QStringLiteral("c")));
    untagged.loadDataContent();
    // A record without tags gives an empty string.
    EXPECT_EQ(untagged.tagString(), QString());
}

// Authors are read from the record on every call, tags copied once: an
// author added later shows at once.
TEST_F(ItemDataTest, AuthorsAndThePreviewURLComeFromTheRecord)
{
    const auto record = document(QStringLiteral("Annual Report"));
    // Each call inserts a new author into the main context and links it to the record, trashed or
    // not.
    const auto addAuthor = [&](const QString &name, bool trashed) {
        auto author = recordCast<DBAuthor>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBAuthor")));
        author->setName(name);
        author->setIsTrash(trashed);
        record->addAuthorsObject(author.get());
    };
    QWItemData item(record);
    EXPECT_EQ(item.authorString(), QString());
    for (const QString &name : {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a10"), QStringLiteral("a9")})
        addAuthor(name, false);
    addAuthor(QStringLiteral("gone"), true);
    // Authors sort like tags, and the trashed one is left out.
    EXPECT_EQ(item.authorString(), QStringLiteral("A, a9, a10, b"));
    addAuthor(QStringLiteral("c"), false);
    EXPECT_EQ(item.authorString(), QStringLiteral("A, a9, a10, b, c"));

    // The preview's URL loads the display values it needs.
    ASSERT_FALSE(item.bLoadedDataContent());
    // Asking for the preview URL triggers the display-value load that the file path depends on.
    const QUrl url(item.previewItemURL());
    EXPECT_TRUE(item.bLoadedDataContent());
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), libraryFolder + QStringLiteral("/Documents/Annual Report.png"));

    QWSafeBoxItemData boxed({{QStringLiteral("Path"), QStringLiteral("/mnt/box/Plan #2.pdf")}},
        testsupport::homePath() + QStringLiteral("/mount"));
    EXPECT_EQ(boxed.authorString(), QString()) << "no record, no authors";
    // The path with a space and '#' comes back whole, so the URL is built as a local file and '#'
    // is not read as a fragment.
    EXPECT_EQ(QUrl(boxed.previewItemURL()).toLocalFile(), QStringLiteral("/mnt/box/Plan #2.pdf"));
}

TEST(ItemDateText, DaysEndAtLocalMidnight)
{
    const QTimeZone newYork("America/New_York");
    const QTimeZone shanghai("Asia/Shanghai");
    // 09:00 in New York is 22:00 of the same day in Shanghai.
    const QDateTime now(QDate(2013, 3, 6), QTime(9, 0), newYork);
    struct Case {
        QDateTime modified;
        QTimeZone zone;
        QString expected;
    };
    // Seen from New York, a time on the same local day reads Today, the previous day reads
    // Yesterday, and earlier days get month, day and year. Shanghai is 13 hours ahead here, so
    // 23:30 the previous day in New York is 12:30 on now's Shanghai day (Today). 10:00 the
    // previous day in New York is 23:00 the day before that in Shanghai (Yesterday).
    const QList<Case> cases {
        {QDateTime(QDate(2013, 3, 6), QTime(8, 5), newYork), newYork, QStringLiteral("Today 08:05")},
        {QDateTime(QDate(2013, 3, 6), QTime(0, 1), newYork), newYork, QStringLiteral("Today 00:01")},
        {QDateTime(QDate(2013, 3, 5), QTime(23, 30), newYork), newYork, QStringLiteral("Yesterday 23:30")},
        {QDateTime(QDate(2013, 3, 4), QTime(9, 15), newYork), newYork, QStringLiteral("Mar 4, 2013 09:15")},
        // The same instants seen from Shanghai fall on other days.
        {QDateTime(QDate(2013, 3, 5), QTime(23, 30), newYork), shanghai, QStringLiteral("Today 12:30")},
        {QDateTime(QDate(2013, 3, 5), QTime(10, 0), newYork), shanghai, QStringLiteral("Yesterday 23:00")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(itemDateText(c.modified, now, c.zone), c.expected) << c.expected.toStdString();
}

// The record reads "now" from the settable clock and the day from the
// local zone, not from a fixed +08:00 offset.
TEST_F(ItemDataTest, DateTextUsesTheClockAndTheLocalZone)
{
    // TZ sets the process's local zone, so the old value is saved and restored for the tests that
    // follow.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    const QTimeZone newYork("America/New_York");
    // The clock is fixed at the UTC instant of 09:00 New York, so "now" no longer depends on when
    // the test runs.
    platform::clock::setFixedNow(QDateTime(QDate(2013, 3, 6), QTime(9, 0), newYork).toUTC());
    const auto record = document(QStringLiteral("late"));
    // 22:00 on the 5th in New York is already the 6th at +08:00.
    record->metadata()->setDateModified(QDateTime(QDate(2013, 3, 5), QTime(22, 0), newYork));
    QWItemData item(record);
    // The date text is computed at load, while the fixed clock and zone are in force; resetting
    // them afterwards does not change it.
    item.loadDataContent();
    platform::clock::reset();
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    EXPECT_EQ(item.dateModifiedString(), QStringLiteral("Yesterday 22:00"));
}

TEST(ThumbnailSize, FitsLikeTheItemShowsIt)
{
    struct Case {
        QSize source;
        QSizeF frame;
        QSizeF imageArea;
        bool list;
        bool safeBox;
        QSize expected;
    };
    // In grid mode the source is scaled to fit a box 20 smaller than the image area each way: 1000
    // by 500 into 130 by 108 gives 130 by 65, and 400 by 1000 gives 43 by 108. A smaller source
    // keeps its size. A list fits the frame width, but not for a safe box. A side that rounds to 0
    // becomes 1, as 5000 by 1 gives 130 by 1, though for a safe box that case gives an empty size.
    const QList<Case> cases {
        {{1000, 500}, {150, 170}, {150, 128}, false, false, {130, 65}},
        {{400, 1000}, {150, 170}, {150, 128}, false, false, {43, 108}},
        {{40, 30}, {150, 170}, {150, 128}, false, false, {40, 30}},
        {{1000, 500}, {150, 50}, {50, 50}, true, false, {150, 75}},
        {{1000, 500}, {150, 50}, {50, 50}, true, true, {130, 65}},
        {{5000, 1}, {150, 170}, {150, 128}, false, false, {130, 1}},
        {{5000, 1}, {150, 170}, {150, 128}, false, true, {}},
        {{100, 100}, {10, 10}, {10, 10}, false, false, {1, 1}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(itemgeometry::thumbnailSize(c.source, c.frame, c.imageArea, c.list, c.safeBox), c.expected)
            << c.source.width() << "x" << c.source.height() << " list " << c.list << " safe box " << c.safeBox;
    }
}

TEST_F(ItemDataTest, SafeBoxThumbnailLivesUnderTheParentFolder)
{
    // The mount folder is never created by the test.
    const QString parent = testsupport::homePath() + QStringLiteral("/mount");
    const QVariantMap file {{QStringLiteral("Path"), QStringLiteral("/mnt/box/Plan.pdf")},
        {QStringLiteral("Size"), 4096}, {QStringLiteral("Date"), QDateTime(QDate(2013, 3, 4), QTime(9, 15))}};
    const QWSafeBoxItemData item(file, parent);
    // The thumbnail file is named by the MD5 of the full source path, inside a hidden .Thumbnail
    // folder of the parent.
    EXPECT_EQ(item.thumbPath(),
        parent + QStringLiteral("/.Thumbnail/") + MD5Generator::createMD5ByString(QStringLiteral("/mnt/box/Plan.pdf")));
    EXPECT_FALSE(QFileInfo::exists(parent)) << "nothing is made under a mount point that may not be attached";
    // Storing fails rather than creating the missing parent folder.
    EXPECT_FALSE(QWSafeBoxItemData::storeThumbnail(item.thumbPath(), "jpeg"));
    EXPECT_FALSE(QFileInfo::exists(parent));
    EXPECT_EQ(item.pathForLog(), QStringLiteral("<SafeBox>/…"));
    // The title is the file name, the size comes from Size, and the record counts as loaded from
    // construction, yet the date text stays empty even though Date is set.
    EXPECT_EQ(item.title(), QStringLiteral("Plan.pdf"));
    EXPECT_EQ(item.fileSize(), 4096);
    EXPECT_TRUE(item.bLoadedDataContent());
    EXPECT_TRUE(item.dateModifiedString().isEmpty());
}

} // namespace
