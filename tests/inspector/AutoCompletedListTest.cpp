/*
 * Tests the tag and author completion list: which library names a typed prefix offers, in what
 * order, and how that follows library changes saved after the list was made. The tests also cover
 * the first row being selected and returned, key-code moves that stop at either end, the view
 * height capped at ten rows, and a click reported to the delegate. Every test uses tags seeded by
 * the fixture below.
 */
#include "InspectorFixture.h"

using namespace inspectortest;

namespace {

class AutoCompletedListTest : public TagLibraryTest {
protected:
    void SetUp() override
    {
        TagLibraryTest::SetUp();
        // Seven tags that exercise case, an accented first letter, a digit, and the characters %
        // and _.
        addTags({"Photo", "phone", "Alpha", "Éclair", "50%off", "a_b", "abc"});
        // Seeded with the second argument true, photograph is never offered, even for "photog".
        addTags({"photograph"}, true);
    }
};

// A typed text and the names the list offers for it.
struct Search {
    const char *text;
    QStringList names;
};

TEST_F(AutoCompletedListTest, OffersNamesBeginningWithTheText)
{
    // Matching is by prefix and ignores case and the accent on É. The characters %, _, * and ?
    // count as plain characters, so "a_" matches a_b but not abc. Photo sorts before phone, so the
    // order is not case-insensitive alphabetical.
    const Search searches[] = {{"ph", {"Photo", "phone"}}, {"PH", {"Photo", "phone"}}, {"ec", {"Éclair"}},
        {"5", {"50%off"}}, {"%", {}}, {"a_", {"a_b"}}, {"a%", {}}, {"*", {}}, {"?", {}}, {"photog", {}}, {"zzz", {}}};
    AutoCompletedViewController list(AutoCompletedViewController::Mode::Tag);
    for (const Search &search : searches) {
        const QString text = QString::fromUtf8(search.text);
        EXPECT_EQ(
            AutoCompletedViewController::namesFromLibrary(AutoCompletedViewController::Mode::Tag, text), search.names)
            << search.text;
        // The list searches the names it read once and must agree.
        list.doSearchValue(text);
        EXPECT_EQ(list.dataSources(), search.names) << search.text;
    }
}

// Tags made, renamed, put in the Trash and deleted elsewhere after the list
// read its names: the next key offers what the library holds then.
TEST_F(AutoCompletedListTest, OffersTheNamesTheLibraryHoldsAtEachKey)
{
    AutoCompletedViewController list(AutoCompletedViewController::Mode::Tag);
    // Searching again on the same list shows whether it rereads the library or keeps its first
    // result.
    const auto search = [&] {
        list.doSearchValue(QStringLiteral("ph"));
        return list.dataSources();
    };
    EXPECT_EQ(search(), (QStringList {"Photo", "phone"}));
    const std::shared_ptr<DBTag> phase = engine().createTagByContext(QStringLiteral("phase"));
    engine().writeToDiskAndWait();
    // phase falls between Photo and phone, which is consistent with uppercase letters sorting
    // first.
    EXPECT_EQ(search(), (QStringList {"Photo", "phase", "phone"}));
    // Looks a tag up by exact name and returns null when the store has none.
    const auto named = [&](const QString &name) {
        const auto found = engine().queryRecordByName(
            QStringLiteral("DBTag"), platform::objectstore::predicateWithFormat(QStringLiteral("name == %@"), name));
        return found.empty() ? nullptr : recordCast<DBTag>(found.front());
    };
    // Each change is written to disk before the next search. A renamed, trashed or deleted tag
    // then drops out of the list.
    named(QStringLiteral("Photo"))->setName(QStringLiteral("Snapshot"));
    engine().writeToDiskAndWait();
    EXPECT_EQ(search(), (QStringList {"phase", "phone"}));
    named(QStringLiteral("phone"))->setIsTrash(true);
    engine().writeToDiskAndWait();
    EXPECT_EQ(search(), QStringList {"phase"});
    mainContext().deleteObject(phase.get());
    engine().writeToDiskAndWait();
    EXPECT_EQ(search(), QStringList {});
}

// An import saves from a context of its own, on another thread.
TEST_F(AutoCompletedListTest, AuthorsAnImportMakesShowAtTheNextKey)
{
    AutoCompletedViewController list(AutoCompletedViewController::Mode::Author);
    // doSearchValue returns the first offered name, or nullopt when nothing matches.
    EXPECT_EQ(list.doSearchValue(QStringLiteral("ma")), std::nullopt);
    QWCoreDataAction::saveDataWithBlockInBackground([&](platform::objectstore::ManagedObjectContext &context) {
        engine().createAuthorByContext(QStringLiteral("Marie"), &context);
    });
    // The save runs on another thread, so the search is polled for up to 5000 ms until Marie
    // appears.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return list.doSearchValue(QStringLiteral("ma")) == QStringLiteral("Marie"); }, 5000));
}

TEST_F(AutoCompletedListTest, SearchSelectsTheFirstRowAndAnswersIt)
{
    AutoCompletedViewController list(AutoCompletedViewController::Mode::Tag);
    EXPECT_EQ(list.doSearchValue(QStringLiteral("ph")), QStringLiteral("Photo"));
    EXPECT_EQ(list.dataSources(), (QStringList {"Photo", "phone"}));
    EXPECT_EQ(list.selectedRow(), 0);
    // After a search that matches nothing, a key move has no row to land on and returns nullopt.
    EXPECT_EQ(list.doSearchValue(QStringLiteral("nothing")), std::nullopt);
    EXPECT_EQ(list.doMoveRecordByKeyCode(0xF701), std::nullopt);
}

TEST_F(AutoCompletedListTest, ArrowsStopAtTheEnds)
{
    AutoCompletedViewController list(AutoCompletedViewController::Mode::Tag);
    list.doSearchValue(QStringLiteral("ph"));
    // 0xF700 moves up one row and 0xF701 moves down one row. Each move returns the selected name
    // and stays put at the first or last row.
    EXPECT_EQ(list.doMoveRecordByKeyCode(0xF700), QStringLiteral("Photo"));
    EXPECT_EQ(list.doMoveRecordByKeyCode(0xF701), QStringLiteral("phone"));
    EXPECT_EQ(list.doMoveRecordByKeyCode(0xF701), QStringLiteral("phone"));
    EXPECT_EQ(list.selectedRow(), 1);
    EXPECT_EQ(list.doMoveRecordByKeyCode(0xF700), QStringLiteral("Photo"));
    EXPECT_EQ(list.doMoveRecordByKeyCode(0xF700), QStringLiteral("Photo"));
    // A key code other than these two leaves the selection as it is and still returns it.
    EXPECT_EQ(list.doMoveRecordByKeyCode(65), QStringLiteral("Photo"));
}

TEST_F(AutoCompletedListTest, SizeShowsAtMostTenRows)
{
    AutoCompletedViewController list(AutoCompletedViewController::Mode::Tag);
    // Each pair is a name count and the expected height. The width stays 140 and each row is 19
    // high, with at least one row and at most ten. For example, 2 names give 38, while 12 names
    // give 10 × 19 = 190.
    const std::pair<int, int> counts[] = {{0, 19}, {1, 19}, {2, 38}, {10, 190}, {12, 190}, {5000, 190}};
    for (const auto &[count, height] : counts) {
        // Replaces the library lookup with one that returns count generated names.
        list.setLookUp([count](AutoCompletedViewController::Mode, const QString &) {
            QStringList names;
            for (int i = 0; i < count; ++i)
                names.append(QStringLiteral("n%1").arg(i));
            return names;
        });
        list.doSearchValue(QStringLiteral("n"));
        EXPECT_EQ(list.viewSize(), QSize(140, height)) << count;
    }
}

TEST_F(AutoCompletedListTest, ClickedRowIsReported)
{
    // Acts as the delegate and records every name the list reports.
    struct Owner : QObject, AutoCompletedViewControllerDelegate {
        QStringList picked;
        void onAutoCompletedViewValueChangeVC(const QString &name, AutoCompletedViewController *) override
        {
            picked.append(name);
        }
    } owner;
    AutoCompletedViewController list(AutoCompletedViewController::Mode::Tag);
    list.setDelegate(&owner);
    list.doSearchValue(QStringLiteral("ph"));
    // The list is sized and shown so that visualRect gives real geometry for the click.
    list.updateViewSize(list.viewSize());
    list.show();
    const QRect second = list.tableView()->visualRect(list.tableView()->model()->index(1, 0));
    QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(owner.picked, QStringList {"phone"});
    // Clicking reports the row without moving keyboard focus into the table.
    EXPECT_FALSE(list.tableView()->hasFocus());
}

} // namespace
