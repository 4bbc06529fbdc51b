/*
 * Tests how DocumentSections groups and sorts documents. It checks how
 * createDataAndFileDataByGroupSortSetting splits the shown documents into titled sections for each
 * group type, orders the sections and keeps every document. It also checks that sortDocuments and
 * naturalSortKey agree with the browser's comparators. The group helper sets the view type,
 * installs a fixed clock, passes a sort setting map, and flattens the sections with describe into
 * lines of title and members. Table cases cover letters, sizes, dates, kinds, source folders, tags
 * and no grouping; separate tests cover folders, plain lists, deleted documents, the stored
 * setting, DayClock and large sorts.
 */
#include "DocumentsFixture.h"

#include "browserdata/QWSortFunctions.h"
#include "browserdata/QWViewSizeManager.h"
#include "documents/SectionGrouping.h"

#include <algorithm>

#include <functional>

namespace {

using Files = std::vector<std::shared_ptr<DBFileInfo>>;

// Five hours behind UTC; at 10:00 there the day began at 05:00 UTC, while
// a midnight at UTC+8 would have begun it at 16:00 UTC the day before.
const QTimeZone kZone(-5 * 3600);
// At minus five hours this is 15:00 UTC, and the local day began at 05:00 UTC, the boundary the
// date cases straddle.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0), kZone);

// The trailing Z in each text makes the result a UTC instant.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

class SectionGroupingTest : public DocumentsTest {
protected:
    QStringList group(
        const Files &files, int groupType, bool ascending = true, ItemViewType itemViewType = ItemViewType::Documents)
    {
        // The grouping reads the shared view type, so it is set before building; a plain list
        // ignores the group type.
        QWViewSizeManager::viewSizeManager().setItemViewType(itemViewType);
        DocumentSections sections;
        sections.setClock([] { return DayClock {kNow, kZone}; });
        // Keys are spelled as the grouping reads them, FilAscending included; the sort-setting
        // test reads the group type, direction and FileType back.
        sections.createDataAndFileDataByGroupSortSetting(shownSet(files),
            QVariantMap {{QStringLiteral("GroupType"), groupType}, {QStringLiteral("GroupAscending"), ascending},
                {QStringLiteral("FileType"), 1}, {QStringLiteral("FilAscending"), true}});
        return describe(sections.sections());
    }

public:
    // Titled s followed by the byte count, so results name their size.
    static std::shared_ptr<DBFileInfo> sized(qint64 bytes)
    {
        auto file = document(QStringLiteral("s%1").arg(bytes));
        file->metadata()->setFileSize(bytes);
        return file;
    }
    // A null iso leaves the import date invalid, which is the undated case.
    static std::shared_ptr<DBFileInfo> imported(const char *title, const char *iso)
    {
        auto file = document(QString::fromLatin1(title));
        file->metadata()->setDateImported(iso ? utc(iso) : QDateTime());
        return file;
    }
};

struct GroupingCase {
    const char *name;
    // A function rather than a list, so documents are created inside the running test's library
    // after SetUp, not when the table is built.
    std::function<Files()> files;
    int groupType;
    bool ascending;
    QStringList expected;
};

class SectionGroupingTable : public SectionGroupingTest, public testing::WithParamInterface<GroupingCase> { };

TEST_P(SectionGroupingTable, GroupsOrdersAndKeepsEveryDocument)
{
    const GroupingCase &c = GetParam();
    EXPECT_EQ(group(c.files(), c.groupType, c.ascending), c.expected);
}

// Returned as a lambda for the same reason: the table is built before any library is open.
const auto titled = [] {
    return Files {DocumentsTest::document(QStringLiteral("apple")), DocumentsTest::document(QStringLiteral("Avocado")),
        DocumentsTest::document(QStringLiteral("Äpfel")), DocumentsTest::document(QStringLiteral("banana")),
        DocumentsTest::document(QString(), QStringLiteral("untitled.pdf"))};
};

// The final argument turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Cases, SectionGroupingTable,
    testing::Values(
        // Upper and lower case share a letter, an accented one is its own;
        // a document without a title is still shown.
        GroupingCase {"FirstLetter", titled, 1, true, {"A: apple, Avocado", "B: banana", "Ä: Äpfel", "Other: "}},
        GroupingCase {
            "FirstLetterDescending", titled, 1, false, {"Ä: Äpfel", "B: banana", "A: apple, Avocado", "Other: "}},
        // Sizes at every edge; empty files and those of 100 GB and more
        // still show.
        GroupingCase {"SizeEdges",
            [] {
                // 10240 is 10 × 1024, the first size of the 10 KB band, and 107374182400 is 100 ×
                // 1024³, which falls to Other along with 0.
                return Files {SectionGroupingTest::sized(0), SectionGroupingTest::sized(1),
                    SectionGroupingTest::sized(10239), SectionGroupingTest::sized(10240),
                    SectionGroupingTest::sized(107374182399), SectionGroupingTest::sized(107374182400)};
            },
            4, true,
            {"From 1 byte to 10 KB: s1, s10239", "From 10 KB to 1 MB: s10240", "From 1 GB to 100 GB: s107374182399",
                "Other: s0, s107374182400"}},
        // Local midnight bounds the day; exactly midnight is still the day before.
        GroupingCase {"DatesAroundLocalMidnight",
            [] {
                // 05:00:00Z is local midnight, so midnight joins Yesterday while justAfter, one
                // second later, is Today; 23:00Z the day before is 18:00 local, also Yesterday.
                return Files {SectionGroupingTest::imported("midnight", "2026-03-10T05:00:00Z"),
                    SectionGroupingTest::imported("justAfter", "2026-03-10T05:00:01Z"),
                    SectionGroupingTest::imported("lateYesterday", "2026-03-09T23:00:00Z"),
                    SectionGroupingTest::imported("lastWeek", "2026-03-05T12:00:00Z"),
                    SectionGroupingTest::imported("lastMonth", "2026-02-20T12:00:00Z"),
                    SectionGroupingTest::imported("lastYear", "2025-06-01T12:00:00Z"),
                    SectionGroupingTest::imported("old", "2020-01-01T00:00:00Z"),
                    SectionGroupingTest::imported("undated", nullptr)};
            },
            7, true,
            {"Today: justAfter", "Yesterday: lateYesterday, midnight", "Previous 7 Days: lastWeek",
                "Previous 30 Days: lastMonth", "Previous 365 Days: lastYear", "Earlier: old, undated"}},
        // Extensions of one kind share it whatever their case; no extension
        // still shows.
        GroupingCase {"Kinds",
            [] {
                // e.zzz gets an Unknown section of its own, apart from the Other that takes d.
                return Files {DocumentsTest::document(QStringLiteral("a"), QStringLiteral("a.pdf")),
                    DocumentsTest::document(QStringLiteral("b"), QStringLiteral("b.PDF")),
                    DocumentsTest::document(QStringLiteral("c"), QStringLiteral("c.docx")),
                    DocumentsTest::document(QStringLiteral("d"), QStringLiteral("d")),
                    DocumentsTest::document(QStringLiteral("e"), QStringLiteral("e.zzz"))};
            },
            5, true, {"PDF: a, b", "Unknown: e", "Word Document: c", "Other: d"}},
        GroupingCase {"SourceFolders",
            [] {
                // The from path's parent folder titles the section; for the indexed document, the
                // folder comes from its own path.
                auto imported = DocumentsTest::document(QStringLiteral("imported"));
                imported->metadata()->setFrom(QStringLiteral("/src/a/imported.pdf"));
                return Files {DocumentsTest::indexedDocument(QStringLiteral("/w/x/watched.pdf")), imported,
                    DocumentsTest::document(QStringLiteral("unknown"))};
            },
            10, true, {"/src/a: imported", "/w/x: watched", "Other: unknown"}},
        // Documents whose tags are the same set share a section.
        GroupingCase {"SharedTags",
            [] {
                // d1 and d2 add x and y in opposite orders yet share one section, so tag sets
                // compare regardless of order; d3 has no tag and goes under untag.
                auto x = DocumentsTest::tag(QStringLiteral("x"));
                auto y = DocumentsTest::tag(QStringLiteral("y"));
                auto d1 = DocumentsTest::document(QStringLiteral("d1"));
                auto d2 = DocumentsTest::document(QStringLiteral("d2"));
                auto d4 = DocumentsTest::document(QStringLiteral("d4"));
                d1->addTagsObject(x.get());
                d1->addTagsObject(y.get());
                d2->addTagsObject(y.get());
                d2->addTagsObject(x.get());
                d4->addTagsObject(x.get());
                return Files {d1, d2, DocumentsTest::document(QStringLiteral("d3")), d4};
            },
            2, true, {"Tag name is untag: d3", "Tag name is x: d4", "Tag name is x, y: d1, d2"}},
        // Without a grouping every document shows in one untitled section.
        GroupingCase {"NoGroup",
            [] {
                // Within the single section the titles still come out sorted: a before s0.
                return Files {SectionGroupingTest::sized(0), DocumentsTest::document(QStringLiteral("a"))};
            },
            0, true, {": a, s0"}}),
    [](const testing::TestParamInfo<GroupingCase> &info) { return info.param.name; });

TEST_F(SectionGroupingTest, SameTitledFoldersShareOneSectionAfterTheUncategorized)
{
    // Two distinct folders that both carry the title Work.
    auto work1 = folder(QStringLiteral("Work"));
    auto work2 = folder(QStringLiteral("Work"));
    auto home = folder(QStringLiteral("Home"));
    Files files {document(QStringLiteral("w1")), document(QStringLiteral("w2")), document(QStringLiteral("h")),
        document(QStringLiteral("loose"))};
    files[0]->setNode(work1.get());
    files[1]->setNode(work2.get());
    files[2]->setNode(home.get());

    QStringList ascending = group(files, 3, true);
    // Ascending puts Uncategorized first; the order of the titled sections is not checked, hence
    // the sort.
    ASSERT_EQ(ascending.size(), 3);
    EXPECT_EQ(ascending.takeFirst(), QStringLiteral("Uncategorized: loose"));
    ascending.sort();
    EXPECT_EQ(ascending, (QStringList {"Home: h", "Work: w1, w2"}));
    // Descending puts Uncategorized last.
    EXPECT_EQ(group(files, 3, false).last(), QStringLiteral("Uncategorized: loose"));
}

TEST_F(SectionGroupingTest, PlainListIgnoresTheGroupType)
{
    const Files files {sized(0), sized(5)};
    // The size grouping that SizeEdges uses is ignored here, leaving one untitled section.
    EXPECT_EQ(group(files, 4, true, ItemViewType::PlainList), (QStringList {": s0, s5"}));
}

TEST_F(SectionGroupingTest, DocumentsDeletedMeanwhileAreSkipped)
{
    const Files files {document(QStringLiteral("kept")), document(QStringLiteral("gone"))};
    // The set is taken before the delete, so it still lists the deleted document.
    const QWItemSetPtr shown = shownSet(files);
    context().deleteObject(files[1].get());
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    DocumentSections sections;
    sections.createDataAndFillData(shown);
    // The deleted document leaves no entry; only kept is grouped.
    EXPECT_EQ(describe(sections.sections()), (QStringList {"K: kept"}));
}

TEST_F(SectionGroupingTest, SortInfoIsWrittenBackIntoTheSortManager)
{
    group({document(QStringLiteral("a"))}, 7, false);
    // current() returns what the grouping stored in the sort manager.
    const SectionSortSetting setting = SectionSortSetting::current();
    EXPECT_EQ(setting.groupType, 7);
    EXPECT_FALSE(setting.groupAscending);
    EXPECT_EQ(setting.fileType, 1);
}

TEST(DayClockTest, DaysFollowTheLocalCalendar)
{
    const DayClock clock {kNow, kZone};
    // startOfDay(n) is local midnight n days back, expressed in UTC: 05:00Z today and 05:00Z one
    // day earlier.
    EXPECT_EQ(clock.startOfDay(0), utc("2026-03-10T05:00:00Z"));
    EXPECT_EQ(clock.startOfDay(1), utc("2026-03-09T05:00:00Z"));
    // One second before local midnight counts as one day back; the midnight instant itself counts
    // as today.
    EXPECT_EQ(clock.daysBefore(utc("2026-03-10T04:59:59Z")), 1);
    EXPECT_EQ(clock.daysBefore(utc("2026-03-10T05:00:00Z")), 0);
}

TEST(NaturalSortKeyTest, KeysOrderAsTheTitleComparisonDoes)
{
    // Every text of up to three characters from an alphabet that mixes
    // case, accents, digits, zeros and characters on either side of them.
    const QStringList alphabet {"a", "B", "b", "0", "1", "9", " ", "-", "~", QStringLiteral("ä"), QStringLiteral("Ä")};
    // Starts from the empty text; each pass appends every letter to the texts added by the
    // previous pass, giving 1 + 11 + 121 + 1331 = 1464 texts.
    QStringList texts {QString()};
    for (int length = 0, from = 0; length < 3; ++length) {
        const qsizetype to = texts.size();
        for (qsizetype i = from; i < to; ++i)
            for (const QString &letter : alphabet)
                texts.append(texts.at(i) + letter);
        from = int(to);
    }
    // Digit runs with leading zeros, mixed case, spaces, and a 20-digit run larger than any 64-bit
    // integer.
    texts += QStringList {"file2", "File10", "007", "7", "a01b", "a1c", "x 12 y", "x 012 z", "99999999999999999999"};
    const auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    // Every ordered pair, about 2.2 million with the 1473 texts, must agree; ASSERT stops at the
    // first pair that does not.
    for (const QString &a : std::as_const(texts))
        for (const QString &b : std::as_const(texts))
            ASSERT_EQ(sign(naturalSortKey(a), naturalSortKey(b)), int(naturalCompare(a, b)))
                << a.toStdString() << " / " << b.toStdString();
}

TEST(NaturalSortKeyTest, LettersAtTheEdgesOfTheAsciiAlphabetFoldAsTheTitleComparisonDoes)
{
    // @ and [ border A-Z, ` and { border a-z, and Ω with ω adds a case pair outside ASCII.
    const QStringList edges {"@", "A", "Z", "[", "_", "`", "a", "z", "{", QStringLiteral("Ω"), QStringLiteral("ω")};
    const auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    // EXPECT rather than ASSERT, so every mismatching pair is reported.
    for (const QString &a : edges)
        for (const QString &b : edges)
            EXPECT_EQ(sign(naturalSortKey(a), naturalSortKey(b)), int(naturalCompare(a, b)))
                << a.toStdString() << " / " << b.toStdString();
}

struct DocumentSortCase {
    const char *name;
    // The sort type passed both to sortFunctionForFileSortType and to sortDocuments.
    int fileSortType;
    bool ascending;
    int count = 8; // from about 8,000 on, the sort runs in chunks merged afterwards
};

class DocumentSortTable : public SectionGroupingTest, public testing::WithParamInterface<DocumentSortCase> { };

// The keyed sort gives the order of a stable sort by the browser's
// comparator, ties and missing values included.
TEST_P(DocumentSortTable, OrdersAsTheBrowserComparator)
{
    const DocumentSortCase &c = GetParam();
    QList<QWItemDataPtr> items;
    // Duplicates, an empty title, mixed case and numbers with leading zeros provide ties and
    // natural-order cases.
    const QStringList titles {"b10", "B9", "a", "", "a", "c 2", "C 10", "b010"};
    for (int i = 0; i < c.count; ++i) {
        // Past the first eight, titles repeat with i % 37 appended: i = 9 gives B9 followed by 9,
        // i.e. B99.
        const QString title = titles.at(i % titles.size()) + (i < titles.size() ? QString() : QString::number(i % 37));
        // The extension is txt when i is a multiple of 3 and PDF otherwise, giving the kind sort
        // two kinds in both cases.
        auto file = document(title, QStringLiteral("f%1.%2").arg(i).arg(i % 3 ? "PDF" : "txt"));
        DBFileInfoMetadata *metadata = file->metadata();
        // Every fourth item starting from 1 is empty; the rest cycle through 1000, 900 and 800 by
        // i % 3.
        metadata->setFileSize(i % 4 == 1 ? 0 : 1000 - (i % 3) * 100);
        // Each date orders the documents differently, so that one read for
        // another shows.
        const auto date = [i](int shift) {
            // Every third item starting from 2 has no dates. For i = 3 the four shifts give 3, 2,
            // 1 and 0 days after the base, so each date field orders the items differently.
            return i % 3 == 2 ? QDateTime() : utc("2026-01-01T00:00:00Z").addDays((i * (shift + 1) + shift) % 5);
        };
        metadata->setDateCreated(date(0));
        metadata->setDateImported(date(1));
        metadata->setDateModified(date(2));
        metadata->setDateLastOpen(date(3));
        items.append(itemForRecord(file.get()));
        // The comparators read the values an item copies when first shown.
        items.last()->loadDataContent();
    }
    QList<QWItemDataPtr> expected = items;
    // The browser comparator gives the reference order; the ASSERT fails when the type has none.
    const QWItemSortFunction compare = sortFunctionForFileSortType(c.fileSortType);
    ASSERT_NE(compare, nullptr);
    // std::stable_sort keeps equal items in insertion order, so sortDocuments must break ties the
    // same way.
    std::stable_sort(expected.begin(), expected.end(), [&](const QWItemDataPtr &a, const QWItemDataPtr &b) {
        // The comparator takes the direction by pointer and answers QWOrderedAscending when a must
        // come first.
        return compare(*a, *b, &c.ascending) == QWOrderedAscending;
    });
    sortDocuments(items, c.fileSortType, c.ascending);
    EXPECT_EQ(items, expected);
}

// The 21000-item cases pass the chunking threshold noted at count, so the merged path is checked
// too.
INSTANTIATE_TEST_SUITE_P(Types, DocumentSortTable,
    testing::Values(DocumentSortCase {"TitleUp", 1, true}, DocumentSortCase {"TitleDown", 1, false},
        DocumentSortCase {"SizeUp", 2, true}, DocumentSortCase {"SizeDown", 2, false},
        DocumentSortCase {"KindUp", 3, true}, DocumentSortCase {"KindDown", 3, false},
        DocumentSortCase {"CreatedUp", 4, true}, DocumentSortCase {"CreatedDown", 4, false},
        DocumentSortCase {"ImportedUp", 5, true}, DocumentSortCase {"ImportedDown", 5, false},
        DocumentSortCase {"ModifiedUp", 6, true}, DocumentSortCase {"ModifiedDown", 6, false},
        DocumentSortCase {"OpenedUp", 7, true}, DocumentSortCase {"OpenedDown", 7, false},
        DocumentSortCase {"ManyTitlesUp", 1, true, 21000}, DocumentSortCase {"ManyTitlesDown", 1, false, 21000},
        DocumentSortCase {"ManyKindsDown", 3, false, 21000}, DocumentSortCase {"ManyImportedUp", 5, true, 21000}),
    [](const testing::TestParamInfo<DocumentSortCase> &info) { return info.param.name; });

} // namespace
