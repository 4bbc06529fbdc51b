/*
 * Tests the board builders of DocumentSections, which fill boards for flagged labels, file kinds,
 * authors, document dates and recent activity, plus the titles of recent batches. Each test
 * creates documents in the fixture's library, calls the matching create method and reads the
 * resulting sections back as maps or titles. SetUp installs a fixed clock five hours west of UTC,
 * so day and month boundaries are decided in that zone rather than the machine's.
 */
#include "DocumentsFixture.h"

#include "browserdata/QWViewSizeManager.h"

namespace {

// A fixed offset with no daylight-saving changes, so every local day starts at 05:00 UTC.
const QTimeZone kZone(-5 * 3600);
// The instant every test treats as now: 15:00 UTC.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0), kZone);

class DocumentBoardsTest : public DocumentsTest {
protected:
    void SetUp() override
    {
        DocumentsTest::SetUp();
        // Sections read now and the zone through this clock, so results do not depend on when or
        // where the test runs.
        sections.setClock([] { return DayClock {kNow, kZone}; });
    }
    static std::shared_ptr<DBFileInfo> flagged(const QString &title, int label)
    {
        auto file = document(title);
        file->metadata()->setLabel(label);
        return file;
    }
    // Items holds QWItemDataPtr values; returns their titles in order.
    static QStringList titlesIn(const QVariant &items)
    {
        QStringList titles;
        for (const QVariant &item : items.toList())
            titles.append(item.value<QWItemDataPtr>()->data()->title());
        return titles;
    }

    DocumentSections sections;
};

TEST_F(DocumentBoardsTest, FlaggedBoardFollowsTheLabelOrder)
{
    flagged(QStringLiteral("red"), 1);
    flagged(QStringLiteral("gray"), 6);
    flagged(QStringLiteral("green"), 2);
    flagged(QStringLiteral("odd"), 9);
    flagged(QStringLiteral("none"), 0);
    // Trashed, so it must not show under label 2.
    flagged(QStringLiteral("binned"), 2)->setIsTrash(true);

    sections.createFlagDataAndFillData();
    ASSERT_EQ(sections.sections().size(), 1);
    QList<int> labels;
    for (const QVariant &flag : sections.sections().first()->datas())
        labels.append(flag.toMap().value(QStringLiteral("Label")).toInt());
    // Label 0 and the trashed document's entry are absent, and 9 comes after the rest; the order
    // 6, 2, 1 differs from creation order, so it comes from the builder.
    EXPECT_EQ(labels, (QList<int> {6, 2, 1, 9}));
    // Entry 1 is label 2, and it holds green alone because binned is in the trash.
    EXPECT_EQ(titlesIn(sections.sections().first()->datas().at(1).toMap().value(QStringLiteral("Items"))),
        QStringList {"green"});
}

TEST_F(DocumentBoardsTest, FileTypeBoardCountsEachKindWhateverTheCase)
{
    document(QStringLiteral("a"), QStringLiteral("a.pdf"));
    document(QStringLiteral("b"), QStringLiteral("b.PDF"));
    document(QStringLiteral("c"), QStringLiteral("c.docx"));
    document(QStringLiteral("d"), QStringLiteral("d.DOC"));
    document(QStringLiteral("e"), QStringLiteral("e.pdf"))->setIsTrash(true);
    // Extensions compare as values: "p*" is no pattern that takes "pdf".
    document(QStringLiteral("f"), QStringLiteral("f.p*"));

    sections.createFileTypeAndFileData();
    QMap<QString, QVariantList> counts;
    for (const QWSectionDataPtr &section : sections.sections())
        for (const QVariant &kind : section->datas())
            counts[section->title()].append(kind.toMap().value(QStringLiteral("ItemCount")));
    // a and b share PDF whatever the case of the extension; e is trashed and not counted.
    EXPECT_EQ(counts.value(QStringLiteral("PDF")), QVariantList {2});
    // c.docx and d.DOC both count under Documents.
    EXPECT_EQ(counts.value(QStringLiteral("Documents")), QVariantList {2});
    // f.p* matches neither kind, so no third section appears.
    EXPECT_EQ(counts.size(), 2);
    // Building this board also switches the shared view size manager to file-type tiles.
    EXPECT_EQ(QWViewSizeManager::viewSizeManager().itemViewType(), ItemViewType::FileTypeTiles);
}

TEST_F(DocumentBoardsTest, AuthorBoardListsAuthorsOfLiveDocumentsByName)
{
    auto engine = &DataBaseEngine::dataBaseEngine();
    auto zoe = engine->createAuthorByContext(QStringLiteral("Zoe"));
    auto ann = engine->createAuthorByContext(QStringLiteral("Ann"));
    auto gone = engine->createAuthorByContext(QStringLiteral("Gone"));
    // Nobody has no document and must not be listed.
    engine->createAuthorByContext(QStringLiteral("Nobody"));
    document(QStringLiteral("z"))->addAuthorsObject(zoe.get());
    document(QStringLiteral("a"))->addAuthorsObject(ann.get());
    auto binned = document(QStringLiteral("binned"));
    binned->setIsTrash(true);
    // Gone belongs only to a trashed document, so it is left out as well.
    binned->addAuthorsObject(gone.get());

    sections.createAuthorDataAndFillData();
    ASSERT_EQ(sections.sections().size(), 1);
    QStringList names;
    for (const QVariant &author : sections.sections().first()->datas())
        names.append(author.value<DBAuthorPtr>()->name());
    // Sorted by name, not by creation order, which had Zoe first.
    EXPECT_EQ(names, (QStringList {"Ann", "Zoe"}));
}

TEST_F(DocumentBoardsTest, DocumentDateBoardGroupsByLocalYearAndMonth)
{
    // 02:00 UTC on New Year's Day is still the old year five hours west.
    document(QStringLiteral("newYearsEve"))
        ->metadata()
        ->setDateCreated(QDateTime(QDate(2025, 1, 1), QTime(2, 0), Qt::UTC));
    document(QStringLiteral("march"))->metadata()->setDateCreated(QDateTime(QDate(2025, 3, 5), QTime(12, 0), kZone));
    // Without a creation date, it falls in no month.
    document(QStringLiteral("undated"));

    sections.createDateDataAndFileDate();
    QStringList lines;
    for (const QWSectionDataPtr &section : sections.sections())
        for (const QVariant &month : section->datas())
            lines.append(section->title() + u'/' + month.toMap().value(QStringLiteral("Month")).toString() + u' '
                + titlesIn(month.toMap().value(QStringLiteral("Items"))).join(u','));
    // Newest first; 02:00 UTC is 21:00 the evening before at minus five hours, so newYearsEve
    // lands in the previous year's December.
    EXPECT_EQ(lines, (QStringList {"2025/03 march", "2024/12 newYearsEve"}));
}

TEST_F(DocumentBoardsTest, RecentTitlesUseTheLocalDay)
{
    const DayClock clock {kNow, kZone};
    // Local midnight of the clock's day still counts as Today.
    EXPECT_EQ(DocumentSections::recentTitle(QDateTime(QDate(2026, 3, 10), QTime(0, 0), kZone), clock),
        QStringLiteral("Today 00:00"));
    // One second before it is Yesterday, and the seconds are dropped from the time shown.
    EXPECT_EQ(DocumentSections::recentTitle(QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59), kZone), clock),
        QStringLiteral("Yesterday 23:59"));
    // Two days back falls to the full date form.
    EXPECT_EQ(DocumentSections::recentTitle(QDateTime(QDate(2026, 3, 8), QTime(14, 5), kZone), clock),
        QStringLiteral("2026-03-08 14:05"));
}

TEST_F(DocumentBoardsTest, RecentActivityShowsEachBatchOfLiveDocuments)
{
    auto older = insert<DBRecent>("DBRecent");
    older->setDate(QDateTime(QDate(2026, 3, 9), QTime(20, 0), kZone));
    auto newer = insert<DBRecent>("DBRecent");
    newer->setDate(QDateTime(QDate(2026, 3, 10), QTime(9, 30), kZone));
    document(QStringLiteral("first"))->setRecent(older.get());
    document(QStringLiteral("second"))->setRecent(newer.get());
    auto binned = document(QStringLiteral("binned"));
    binned->setRecent(newer.get());
    binned->setIsTrash(true);
    // A batch at now with no documents, which must not become a section.
    insert<DBRecent>("DBRecent")->setDate(kNow);

    sections.createRecentDataAndFillData();
    // Each batch is titled through recentTitle, newest first; binned is left out of its batch.
    EXPECT_EQ(describe(sections.sections()), (QStringList {"Today 09:30: second", "Yesterday 20:00: first"}));
    // Only the two live documents reach the shared data source.
    EXPECT_EQ(QWDataSourceManager::shareDataSourceManager().dataSource()->count(), 2);
}

} // namespace
