/*
 * Drives the main window's search field with real X input and a window manager. The Find hook
 * focuses the field, typed text opens the suggestion pop-over, and a word token fills the grid and
 * the item-count label. The fixture seeds four documents and three tags, saves them, then opens
 * and activates the window. Each test calls the find hook before typing, because xdotool types
 * into whichever widget has the keyboard. TearDown empties WindowCommandHooks before the base
 * teardown.
 */
#include "LibraryWindowFixture.h"

#include "app/AppMenuController.h"
#include "app/QWApp.h"
#include "app/WindowCommandHooks.h"
#include "search/MainWindowSearch.h"
#include "search/SearchResultViewController.h"
#include "testsupport/XInput.h"

#include <QDir>
#include <QScreen>

namespace {

void keepScreen(const QString &name)
{
    // APP_GRAB_DIR is a build-time macro. Screenshots are written there under the given name.
    xinput::keepScreen(QStringLiteral(APP_GRAB_DIR), name);
}

// The real window over a small library, with the application's event filter.
class SearchFieldUnderWindowManager : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        for (const char *title : {"Invoice March", "Invoice April", "Letter", "Memo"})
            document(QString::fromLatin1(title));
        for (const char *name : {"Invoices", "inbox", "Travel"})
            DataBaseEngine::dataBaseEngine().createTagByContext(QString::fromLatin1(name));
        // A fatal assertion in SetUp stops the test before the window is opened on unsaved data.
        ASSERT_TRUE(context().save());
        open();
        // A fixed screen position keeps the mapped global coordinates of later clicks on screen.
        controller->window()->move(40, 40);
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        // Lets events queued by activation run before the test body starts.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The hooks are global, so they are cleared to keep a later test from calling hooks that
        // were bound to this window.
        WindowCommandHooks::hooks() = {};
        LibraryWindowTest::TearDown();
    }

    MainWindowSearch &search() const { return *controller->search(); }
    QWSearchTextEditor &field() const { return *search().searchTextEditor(); }
    // Returns whether the xdotool command succeeded. Tests assert it, so input that never reached
    // X fails at once.
    static bool type(const QString &text) { return xinput::xdotool({QStringLiteral("type"), text}); }
    // Reads the text of the item-count label, which can differ from what the user sees when the
    // label is hidden.
    QString status() const { return controller->labItemCount()->text(); }

    // Types `word` into the focused field and runs it as a word token.
    void searchWord(const QString &word) const
    {
        // Fatal assertions here return only from this helper, not from the calling test. Callers
        // therefore check the result they expect again after calling it.
        ASSERT_TRUE(type(word));
        // Up and Return are sent only once the result controller exists, so the keys act on the
        // pop-over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return search().searchResultVC() != nullptr; }, 5000));
        ASSERT_TRUE(xinput::key(QStringLiteral("Up")));
        ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    }

    // The application event filter lives as long as the fixture. Members are destroyed after
    // TearDown has run.
    QWApp filter;
};

} // namespace

TEST_F(SearchFieldUnderWindowManager, FindTypingAndASuggestionClicked)
{
    // The hook is asserted to be set before it is called.
    ASSERT_TRUE(WindowCommandHooks::hooks().find);
    WindowCommandHooks::hooks().find();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field().textView()->hasFocus(); }, 5000));
    EXPECT_TRUE(search().searchTextEditoring());
    // The menus share the title bar: the field never covers them.
    const auto *menus = controller->window()->titleBarView()->findChild<AppMenuController *>();
    ASSERT_NE(menus, nullptr);
    EXPECT_FALSE(field().geometry().intersects(menus->geometry()));

    // Two seeded tags, "Invoices" and "inbox", begin with "in" when case is ignored, so the
    // pop-over has at least two rows.
    ASSERT_TRUE(type(QStringLiteral("#in")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return search().searchResultVC() && search().searchResultVC()->isVisible(); }, 5000));
    // The pop-over never takes the keyboard: typing goes on in the field.
    ASSERT_TRUE(type(QStringLiteral("b")));
    // A fixed pause gives the pop-over time to take focus if it would, before focus is checked.
    QTest::qWait(200);
    EXPECT_TRUE(field().textView()->hasFocus());
    // Only the start is checked, so any text the field adds after the typed characters does not
    // matter.
    EXPECT_TRUE(field().textView()->toPlainText().startsWith(QStringLiteral("#inb")));
    keepScreen(QStringLiteral("SearchSuggestions"));

    SearchResultTableView *list = search().searchResultVC()->tableView();
    ASSERT_GE(list->model()->rowCount(), 2);
    // Row 1 is clicked, and the test expects it to hold the "inbox" tag.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    ASSERT_TRUE(xinput::click(list->viewport()->mapToGlobal(row.center())));
    // The clicked suggestion becomes the field's single search value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field().searchValues().size() == 1; }, 5000));
    EXPECT_EQ(field().searchValues().front().Type, SearchValue::Tag);
    EXPECT_EQ(field().searchValues().front().Value, QStringLiteral("inbox"));
}

TEST_F(SearchFieldUnderWindowManager, AWordFillsTheGridAndAClickElsewhereClosesThePopover)
{
    WindowCommandHooks::hooks().find();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field().textView()->hasFocus(); }, 5000));
    searchWord(QStringLiteral("invoice"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The whole list is compared, so the order of the titles counts as well as which
            // titles appear.
            return shownTitles() == QStringList({"Invoice April", "Invoice March"});
        },
        10000));
    EXPECT_EQ(status(), QStringLiteral("2 documents found"));
    keepScreen(QStringLiteral("SearchFound"));

    // Typing after the token reopens the pop-over, which the click below must close.
    ASSERT_TRUE(type(QStringLiteral("x")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return search().searchResultVC() && search().searchResultVC()->isVisible(); }, 5000));
    // A point in the collection view away from the field, so the click lands outside the pop-over.
    ASSERT_TRUE(xinput::click(controller->collectionView()->mapToGlobal(QPoint(400, 400))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search().searchResultVC() == nullptr; }, 5000));
}

TEST_F(SearchFieldUnderWindowManager, TheStatusLineCountsTheFoundUntilANodeChangeEndsTheSearch)
{
    // Before any search the label counts every document without "found".
    ASSERT_EQ(status(), QStringLiteral("4 documents"));
    WindowCommandHooks::hooks().find();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field().textView()->hasFocus(); }, 5000));
    searchWord(QStringLiteral("letter"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles() == QStringList({"Letter"}); }, 10000));
    EXPECT_EQ(status(), QStringLiteral("1 document found"));

    // The count stays a found count while the keyboard is elsewhere.
    ASSERT_TRUE(xinput::click(controller->collectionView()->mapToGlobal(QPoint(400, 400))));
    // Waiting for focus to leave makes sure the click was handled before the label is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field().textView()->hasFocus(); }, 5000));
    EXPECT_EQ(status(), QStringLiteral("1 document found"));

    // A node change ends the search: the empty Trash counts no find.
    sideBar().selectNode(sideBar().trashNode());
    // The Trash is empty, so the grid shows no titles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().isEmpty(); }, 10000));
    EXPECT_FALSE(search().searchTextEditoring());
    EXPECT_EQ(status(), QStringLiteral("0 documents"));
    // The label still holds text but is hidden.
    EXPECT_TRUE(controller->labItemCount()->isHidden());
    sideBar().selectNode(sideBar().documentsNode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().size() == 4; }, 10000));
    EXPECT_EQ(status(), QStringLiteral("4 documents"));
}

// The field emptied by its clear button keeps the keyboard: the next search,
// from Documents, still says that the grid shows what it found, and a search
// that finds nothing says so with its count.
TEST_F(SearchFieldUnderWindowManager, ASearchAfterTheClearButtonSaysWhatItFound)
{
    WindowCommandHooks::hooks().find();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field().textView()->hasFocus(); }, 5000));
    searchWord(QStringLiteral("letter"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles() == QStringList({"Letter"}); }, 10000));
    QWidget *clear = nullptr;
    // Found by accessible name. If more than one child matches, the last one wins.
    for (QWidget *child : field().findChildren<QWidget *>())
        if (child->accessibleName() == QStringLiteral("Clear Search"))
            clear = child;
    ASSERT_TRUE(clear && clear->isVisible());
    ASSERT_TRUE(xinput::click(clear->mapToGlobal(clear->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().size() == 4; }, 10000));
    // Clearing must leave the keyboard in the field, or the typing below would go elsewhere.
    ASSERT_TRUE(field().textView()->hasFocus());

    const struct {
        const char *word;
        const char *status;
        const char *emptyText;
    } cases[] = {{"memo", "1 document found", ""}, {"nowhere", "0 documents found", "No documents found."}};
    for (const auto &c : cases) {
        // Adds the word to any failure message inside the loop.
        SCOPED_TRACE(c.word);
        searchWord(QString::fromLatin1(c.word));
        ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QLatin1String(c.status); }, 10000))
            << status().toStdString();
        EXPECT_TRUE(controller->labItemCount()->isVisible());
        EXPECT_EQ(controller->collectionView()->emptyText(), QLatin1String(c.emptyText));
        keepScreen(QStringLiteral("SearchAfterClear-%1").arg(QLatin1String(c.word)));
        // The token's own delete key, Backspace, empties the field again.
        ASSERT_TRUE(xinput::key(QStringLiteral("BackSpace")));
        // The loop starts each case from an empty field showing all four documents again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return field().searchValues().isEmpty(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().size() == 4; }, 10000));
    }
}
