/*
 * Tests the comparison functions behind the browser's item ordering, the stored sort settings, and
 * the set of shown items with its title filter. FakeItem is a document with chosen size, extension
 * and date; all four of its dates return that one value. Its title stays empty until
 * loadDataContent copies in the pending one, and the item helper returns one already loaded. The
 * comparator tests check case folding, digit runs compared by value, missing values placed last,
 * and a sort that stays consistent with many missing values. The set tests show that membership
 * follows identity(), not the object.
 */
#include "BrowserSettingsFixture.h"

#include "browserdata/BrowserSettings.h"
#include "browserdata/QWSortFunctions.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

// A shown document with chosen values; the title is copied on first use.
class FakeItem : public QWBrowserItem {
public:
    // The title is kept pending so a test can observe whether something loaded the item.
    FakeItem(QString id, QString title)
        : id_(std::move(id))
        , pendingTitle_(std::move(title))
    {
    }
    std::optional<qint64> size;
    std::optional<QDateTime> created;
    QString extension;

    QString identity() const override { return id_; }
    // Empty until loadDataContent has run.
    QString title() const override { return title_; }
    bool bLoadedDataContent() const override { return loaded_; }
    void loadDataContent() override
    {
        title_ = pendingTitle_;
        loaded_ = true;
    }
    QString pathExtension() const override { return extension; }
    std::optional<qint64> fileSize() const override { return size; }
    std::optional<QDateTime> dateCreated() const override { return created; }
    // Created, imported, modified and last-opened dates all return the same value, so any date
    // comparator sees it.
    std::optional<QDateTime> dateImported() const override { return created; }
    std::optional<QDateTime> dateModified() const override { return created; }
    std::optional<QDateTime> dateLastOpen() const override { return created; }

private:
    QString id_;
    QString pendingTitle_;
    QString title_;
    bool loaded_ = false;
};

// An empty title falls back to the id. The item comes back already loaded.
std::shared_ptr<FakeItem> item(const QString &id, const QString &title = {})
{
    auto made = std::make_shared<FakeItem>(id, title.isEmpty() ? id : title);
    made->loadDataContent();
    return made;
}

TEST(Comparators, TitlesCompareCaseFoldedWithNumbersByValue)
{
    // The direction is passed by pointer. The third case passes null, and it orders like
    // ascending.
    const bool up = true, down = false;
    struct Case {
        const char *a;
        const char *b;
        const bool *ascending;
        QWComparisonResult expected;
    } cases[] = {
        {"file2", "File10", &up, QWOrderedAscending},
        {"file2", "File10", &down, QWOrderedDescending},
        {"file2", "File10", nullptr, QWOrderedAscending},
        {"Doc 9", "Doc 10", &up, QWOrderedAscending},
        {"Report", "REPORT", &up, QWOrderedSame},
        {"x007", "x7", &up, QWOrderedSame},
        {"x7b", "x7a", &up, QWOrderedDescending},
        {"", "a", &up, QWOrderedAscending},
        {"abc", "ab", &up, QWOrderedDescending},
        {"99999999999999999999999", "100000000000000000000000", &up, QWOrderedAscending},
        {"Ärger", "ärger", &up, QWOrderedSame},
    };
    // Case notes: "Doc 9" sorts before "Doc 10" and "x007" equals "x7", because digit runs compare
    // by value. A prefix ("ab") sorts before its extension ("abc"). The 23- and 24-digit runs
    // exceed 64 bits yet still order by value. "Ärger" and "ärger" show that case folding covers
    // letters outside ASCII.
    for (const Case &c : cases)
        EXPECT_EQ(CompareTitle(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.ascending), c.expected)
            << c.a << " / " << c.b;
    EXPECT_EQ(CompareExtension(QStringLiteral("PDF"), QStringLiteral("pdf"), &up), QWOrderedSame);
}

TEST(Comparators, MissingValuesSortLastInBothDirections)
{
    const bool up = true, down = false;
    // A missing value compares as later than any present one in both directions, so missing items
    // stay at the end.
    for (const bool *direction : {&up, &down}) {
        EXPECT_EQ(CompareNumber(std::nullopt, 5, direction), QWOrderedDescending);
        EXPECT_EQ(CompareNumber(5, std::nullopt, direction), QWOrderedAscending);
        EXPECT_EQ(CompareNumber(std::nullopt, std::nullopt, direction), QWOrderedSame);
        EXPECT_EQ(CompareDate(QDateTime(), QDateTime::fromSecsSinceEpoch(5), direction), QWOrderedDescending)
            << "an invalid date is a missing one";
    }
    // Direction reverses only present values: 3 against 5 descending gives QWOrderedDescending.
    EXPECT_EQ(CompareNumber(3, 5, &down), QWOrderedDescending);
}

TEST(Comparators, SortingWithMissingValuesIsAStrictWeakOrdering)
{
    // Seed 5 makes the run repeatable. bounded(3) is zero one time in three, so about a third of
    // the 2000 items get no size.
    QRandomGenerator random(5);
    QList<QWBrowserItemPtr> items;
    for (int i = 0; i < 2000; ++i) {
        auto made = item(QString::number(i));
        if (random.bounded(3))
            made->size = random.bounded(50);
        items.append(made);
    }
    for (const bool ascending : {true, false}) {
        QList<QWBrowserItemPtr> sorted = items;
        // std::sort needs a strict weak ordering. A comparator that broke it could misplace items
        // or run out of range, which the checks below would catch.
        std::sort(sorted.begin(), sorted.end(),
            [&](const auto &a, const auto &b) { return SortBySize(*a, *b, &ascending) == QWOrderedAscending; });
        // Every item before firstMissing has a size, so the ordering check below can dereference
        // fileSize() safely.
        const auto firstMissing
            = std::find_if(sorted.begin(), sorted.end(), [](const auto &i) { return !i->fileSize(); });
        EXPECT_TRUE(std::all_of(firstMissing, sorted.end(), [](const auto &i) { return !i->fileSize(); }));
        EXPECT_TRUE(std::is_sorted(sorted.begin(), firstMissing, [&](const auto &a, const auto &b) {
            return ascending ? *a->fileSize() < *b->fileSize() : *a->fileSize() > *b->fileSize();
        }));
    }
}

TEST(Comparators, SectionsSortStablyAndOtherTypesKeepTheGroupingOrder)
{
    QList<QWBrowserItemPtr> items {item(QStringLiteral("1"), QStringLiteral("b")),
        item(QStringLiteral("2"), QStringLiteral("A")), item(QStringLiteral("3"), QStringLiteral("B")),
        item(QStringLiteral("4"), QStringLiteral("a"))};
    const auto ids = [](const QList<QWBrowserItemPtr> &list) {
        QStringList result;
        for (const auto &i : list)
            result.append(i->identity());
        return result.join(QLatin1Char(' '));
    };
    // Types 0, 8 and -1 are not sort fields, so the list keeps the order it came in.
    for (int type : {0, 8, -1}) {
        QList<QWBrowserItemPtr> copy = items;
        sortSectionItems(copy, type, true);
        EXPECT_EQ(ids(copy), QStringLiteral("1 2 3 4")) << type;
    }
    // Sorting by type 1 folds case, so "A"(2) and "a"(4) tie and keep their order, as do "b"(1)
    // and "B"(3). Ascending gives 2 4 1 3. Descending from there puts the b group first: 1 3 2 4.
    sortSectionItems(items, 1, true);
    EXPECT_EQ(ids(items), QStringLiteral("2 4 1 3"));
    sortSectionItems(items, 1, false);
    EXPECT_EQ(ids(items), QStringLiteral("1 3 2 4"));
}

using SortSettings = BrowserSettingsFixture;

TEST_F(SortSettings, ChangesAreAnnouncedAndWrittenAtOnce)
{
    const NoticeCounter notices(QWDataSourceSortManager::kSortingChangeNotification);
    auto &sorting = QWDataSourceSortManager::shareDataSourceSortManager();
    // Defaults: type 1, ascending.
    EXPECT_EQ(sorting.fileSortType(), 1);
    EXPECT_TRUE(sorting.fileAscending());
    // Setting the value already held posts nothing.
    sorting.setFileSortType(1);
    EXPECT_EQ(notices.count, 0);
    sorting.setFileSortType(4);
    sorting.setFileSortType(1);
    EXPECT_EQ(notices.count, 2);
    sorting.setGroupSortType(5);
    sorting.setGroupAscending(false);
    sorting.setFileAscending(false);
    // Two type changes and three further setters post one notice each: 2 + 3 = 5.
    EXPECT_EQ(notices.count, 5);
    // storedValue reads the settings store directly, so each setter must write at once.
    EXPECT_EQ(storedValue(BrowserSettings::kGroupSortTypeKey).toInt(), 5) << "no save needed";
    EXPECT_FALSE(storedValue(BrowserSettings::kGroupAscendingKey).toBool());
    EXPECT_FALSE(storedValue(BrowserSettings::kFileAscendingKey).toBool());
    // The rebuilt manager reads back the group type written above.
    QWDataSourceSortManager::resetForTesting();
    EXPECT_EQ(QWDataSourceSortManager::shareDataSourceSortManager().groupSortType(), 5);
}

using ShownItems = BrowserSettingsFixture;

TEST_F(ShownItems, SetOperationsCountEachDocumentOnce)
{
    auto &shown = QWDataSourceManager::shareDataSourceManager();
    const auto a = item(QStringLiteral("a")), b = item(QStringLiteral("b"));
    // A fresh item with id "a" counts as a duplicate of a, so the set holds 2.
    shown.addSource({a, b, item(QStringLiteral("a"))});
    EXPECT_EQ(shown.dataSource()->count(), 2);
    shown.appendSource({item(QStringLiteral("b"))});
    EXPECT_EQ(shown.dataSource()->count(), 2);
    // Removing an id the set lacks changes nothing. Removing a different object with id "a"
    // removes a.
    shown.removeSource({item(QStringLiteral("z"))});
    EXPECT_EQ(shown.dataSource()->count(), 2);
    shown.removeSource({item(QStringLiteral("a"))});
    EXPECT_EQ(shown.dataSource()->values(), QList<QWBrowserItemPtr> {b});
    // addSource replaces the contents, unlike appendSource: {b} becomes {a}.
    shown.addSource({a});
    EXPECT_EQ(shown.dataSource()->values(), QList<QWBrowserItemPtr> {a});
    shown.removeAllObjects();
    EXPECT_EQ(shown.dataSource()->count(), 0);
}

TEST_F(ShownItems, TitleFilterFoldsCaseAndDiacritics)
{
    auto &shown = QWDataSourceManager::shareDataSourceManager();
    // This item is left unloaded, so its title is empty until the filter loads it.
    auto unloaded = std::make_shared<FakeItem>(QStringLiteral("3"), QStringLiteral("E-mail"));
    shown.addSource(
        {item(QStringLiteral("1"), QStringLiteral("Résumé")), item(QStringLiteral("2"), QStringLiteral("Notes")),
            unloaded, item(QStringLiteral("4"), QStringLiteral("50% off *"))});
    // An empty or null query returns the very same set pointer, not a copy.
    EXPECT_EQ(shown.filterDataWithTitle(QString()), shown.dataSource()) << "the very set";
    EXPECT_EQ(shown.filterDataWithTitle(QStringLiteral("")), shown.dataSource());
    // "e" matches "Résumé" (é folded), "Notes" and "E-mail" (case folded), but not "50% off *".
    // That makes 3.
    const QWItemSetPtr matches = shown.filterDataWithTitle(QStringLiteral("e"));
    EXPECT_EQ(matches->count(), 3);
    EXPECT_TRUE(unloaded->bLoadedDataContent());
    EXPECT_TRUE(matches->contains(*unloaded));
    // Only "50% off *" holds a literal asterisk.
    EXPECT_EQ(shown.filterDataWithTitle(QStringLiteral("*"))->count(), 1) << "a wildcard is matched as itself";
    EXPECT_EQ(shown.filterDataWithTitle(QStringLiteral("RESUME"))->count(), 1);
}

} // namespace
