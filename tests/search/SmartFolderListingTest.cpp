/*
 * Tests smartFolderListing, which turns a smart-folder record and a SmartCalendar into a
 * SmartFolderListing. For rules on the records it returns the matching documents straight away;
 * for content rules it returns a content query and a predicate with no documents. The fixture adds
 * six documents to the library and saves the context. folderOf and folderWithArchive wrap rule
 * lists or raw bytes in DBSmartFolder records, and titlesOf reduces a listing to titles for
 * comparison. A null record lists nothing, while an empty or unreadable archive lists every
 * document outside the trash.
 */
#include "SmartFolderFixture.h"

#include "import/QWFileFormatManager.h"
#include "search/SmartFolderListing.h"

#include <set>

using namespace platform::objectstore;
using smarttest::calendarAt;

namespace {

SmartRowData rule(const QString &left, const QString &title, const QString &center, const QVariant &right)
{
    // SmartRowData takes key path, operator, value and display title in that order; rule()
    // reorders its arguments so the cases read key path, title, operator, value.
    return {left, center, right, title};
}

// Six documents; "now" is 00:10 on Sunday 29 March 2026 in Berlin.
class SmartFolderListingTest : public smarttest::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        const QTimeZone zone("Europe/Berlin");
        // Report sits in Alpha and was created one minute before local midnight on the day before
        // "now", so it is the only match for "yesterday".
        add("Report", "pdf", 4, {"finance"}, 2 * 1024 * 1024, alpha.get(),
            QDateTime(QDate(2026, 3, 28), QTime(23, 59), zone));
        // Photo has no node and was created one minute after local midnight, so it counts as
        // "today" though created only nine minutes before "now".
        add("Photo", "jpg", 5, {}, 300 * 1024, nullptr, QDateTime(QDate(2026, 3, 29), QTime(0, 1), zone));
        add("Notes", "txt", 1, {"finance", "home"}, 1024, sub.get(), QDateTime(QDate(2026, 3, 20), QTime(12, 0), zone));
        add("Meeting", "docx", 3, {"work"}, 50 * 1024, projects.get(),
            QDateTime(QDate(2026, 3, 27), QTime(0, 0), zone));
        add("Loose sheet", "pdf", 2, {}, 10 * 1024 * 1024, loose.get(),
            QDateTime(QDate(2026, 3, 29), QTime(0, 5), zone));
        // Trashed matches the rating, tag and Alpha rules, yet no case expects it, because it is
        // in the trash.
        add("Trashed", "pdf", 5, {"finance"}, 4096, alpha.get(), QDateTime(QDate(2026, 3, 29), QTime(0, 2), zone),
            true);
        QString error;
        // Every record is saved before any listing is made, and a failed save stops SetUp with its
        // error.
        ASSERT_TRUE(engine().context()->save(&error)) << error.toStdString();
    }

    void add(const QString &title, const QString &extension, int rate, const QStringList &tags, qint64 size,
        DBNode *node, const QDateTime &created, bool trashed = false)
    {
        ManagedObjectContext &context = *engine().context();
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName("DBFileInfo"));
        auto metadata = recordCast<DBFileInfoMetadata>(context.insertNewObjectForEntityForName("DBFileInfoMetadata"));
        file->setTitle(title);
        file->setPathExtension(extension);
        file->setPath(QStringLiteral("/library/") + title);
        file->setIsTrash(trashed);
        file->setMetadata(metadata.get());
        file->setNode(node);
        metadata->setRate(rate);
        metadata->setFileSize(size);
        metadata->setDateCreated(created.toUTC());
        for (const QString &name : tags) {
            // Each tag name is created once and then reused, so Report and Notes share one
            // "finance" DBTag.
            if (!tags_.contains(name))
                tags_.insert(name, engine().createTagByContext(name));
            file->addTagsObject(tags_.value(name).get());
        }
    }

    std::shared_ptr<DBSmartFolder> folderOf(const QList<SmartRowData> &rows, bool all)
    {
        SmartFolderData data;
        data.SmartData = rows;
        // true joins the rules so that all must hold; the "collection narrows any" case passes
        // false.
        data.Operation = all;
        return folderWithArchive(data.archivedData());
    }

    std::shared_ptr<DBSmartFolder> folderWithArchive(const QByteArray &archive)
    {
        auto folder = recordCast<DBSmartFolder>(
            engine().context()->insertNewObjectForEntityForName(QStringLiteral("DBSmartFolder")));
        // The record is typed as a smart folder and carries the archive unchanged, including empty
        // or damaged bytes.
        folder->setType(DBNode::SmartFolder);
        folder->setTitle(QStringLiteral("Smart"));
        folder->setData(archive);
        return folder;
    }

    static std::set<QString> titlesOf(const SmartFolderListing &listing)
    {
        std::set<QString> titles;
        for (const auto &document : listing.documents)
            titles.insert(document->title());
        return titles;
    }

    // "Now" is ten minutes after local midnight: Photo (00:01) and Loose sheet (00:05) fall in
    // today, while Report (23:59 the day before) falls in yesterday.
    const SmartCalendar calendar = calendarAt("Europe/Berlin", QDate(2026, 3, 29), QTime(0, 10));
    // Tags by name, so that each name maps to a single DBTag across documents.
    QHash<QString, std::shared_ptr<DBTag>> tags_;
};

// Folders of rules on the records list what their rules select, at once.
TEST_F(SmartFolderListingTest, RuleOnlyFoldersListWhatTheirRulesSelect)
{
    struct Case {
        const char *name;
        QList<SmartRowData> rows;
        bool all;
        std::set<QString> titles;
    };
    // Size with Index 1 means megabytes: above 1.5 selects Report (2 MB) and Loose sheet (10 MB)
    // but not Photo (300 KB). An empty tag name selects documents with no tags. A rule on Alpha
    // also finds Notes in Sub. With all false, the Projects rule still narrows the rating rule to
    // Notes.
    const QList<Case> cases {
        {"rating", {rule("metadata.rate", "Rating", ">", qint64(3))}, true, {"Report", "Photo"}},
        {"tag", {rule("tags", "Tag", "==", "finance")}, true, {"Report", "Notes"}},
        {"untagged", {rule("tags", "Tag", "==", "")}, true, {"Photo", "Loose sheet"}},
        {"size in MB", {rule("metadata.fileSize", "Size", ">", QVariantMap {{"Size", 1.5}, {"Index", 1}})}, true,
            {"Report", "Loose sheet"}},
        {"kind",
            {rule("pathExtension", "File Type",
                "==", qint64(QWFileFormatManager::fileFormatManager().kindIDByExtenstion(QStringLiteral("pdf"))))},
            true, {"Report", "Loose sheet"}},
        {"collection with sub-folders", {rule("source", "Collection", "==", alpha->nodeID())}, true,
            {"Report", "Notes"}},
        {"collection narrows any",
            {rule("source", "Collection", "==", projects->nodeID()), rule("metadata.rate", "Rating", "==", qint64(1))},
            false, {"Notes"}},
        {"created today, just past midnight",
            {rule("metadata.dateCreated", "Date Created", "ISTODAY", QVariantMap {{"IsToDay", true}})}, true,
            {"Photo", "Loose sheet"}},
        {"created yesterday, a minute before midnight",
            {rule("metadata.dateCreated", "Date Created", "ISYERTERDAY", QVariantMap {{"IsYerterday", true}})}, true,
            {"Report"}},
    };
    for (const Case &c : cases) {
        // Each case inserts a new smart-folder record and lists it against the same fixed
        // calendar.
        const SmartFolderListing listing = smartFolderListing(folderOf(c.rows, c.all).get(), calendar);
        // None of these rules searches content, so the documents come from the records directly.
        EXPECT_FALSE(listing.searchesContent) << c.name;
        EXPECT_EQ(titlesOf(listing), c.titles) << c.name;
    }
}

TEST_F(SmartFolderListingTest, ContentRulesGoToTheContentSearch)
{
    const SmartFolderListing listing = smartFolderListing(
        folderOf(
            {rule("content", "Content", "CONTAINS[cd]", "tax,invoice"), rule("tags", "Tag", "==", "finance")}, true)
            .get(),
        calendar);
    // A content rule moves the listing to the content search: no documents are returned, the query
    // carries the comma-separated text as one value, and a predicate is still set.
    EXPECT_TRUE(listing.searchesContent);
    EXPECT_TRUE(listing.documents.empty());
    EXPECT_EQ(listing.contentQuery.value("Value").toList(), QVariantList {"tax,invoice"});
    ASSERT_TRUE(listing.predicate);
}

TEST_F(SmartFolderListingTest, NoRecordListsNothingAndUnreadableRulesListEverything)
{
    // A null record gives neither documents nor a predicate.
    EXPECT_TRUE(smartFolderListing(nullptr, calendar).documents.empty());
    EXPECT_FALSE(smartFolderListing(nullptr, calendar).predicate);
    const std::set<QString> live {"Report", "Photo", "Notes", "Meeting", "Loose sheet"};
    // Both an empty archive and bytes that are no archive list the five live documents; the
    // trashed one stays out.
    for (const QByteArray &archive : {QByteArray(), QByteArray("damaged")})
        EXPECT_EQ(titlesOf(smartFolderListing(folderWithArchive(archive).get(), calendar)), live);
}

} // namespace
