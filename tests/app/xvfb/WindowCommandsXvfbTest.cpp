/*
 * Sends real keys and pointer events through xinput and xdotool to the library window, then checks
 * the item scale, selection, trash state and menus that follow. The fixture adds three documents,
 * sets the item scale to 50 and opens the window active. Tests find item views by section index
 * and the open menu among the top-level widgets. Preview hooks a test sets are cleared in TearDown
 * before the base fixture tears down. shrinkToTheNarrowest and crowded check that the bars over
 * the documents fit at the minimum window size, and keepScreen hands each named screen grab to the
 * grab folder fixed at build time.
 */
#include "LibraryWindowFixture.h"

#include "app/DocumentMenus.h"
#include "app/MainWindowDialogs.h"
#include "app/WindowCommandHooks.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "dialogs/DialogsSettings.h"
#include "dialogs/RateAppViewController.h"
#include "documents/NodeDocuments.h"
#include "testsupport/XInput.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>

namespace {

void keepScreen(const QString &name)
{
    xinput::keepScreen(QStringLiteral(APP_GRAB_DIR), name);
}

// Returns the first visible menu among the top-level widgets, or nullptr when none is open.
QMenu *openMenu()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(top); menu && menu->isVisible())
            return menu;
    return nullptr;
}

// Actions are matched by the int in their data; actions with no data are skipped. Only the first
// match counts, and the result is false when no action carries the tag.
bool hasVisibleItem(const QMenu *menu, int tag)
{
    for (const QAction *action : menu->actions())
        if (action->data().isValid() && action->data().toInt() == tag)
            return action->isVisible();
    return false;
}

// The window's commands reached by real keys and clicks under a window
// manager: the zoom keys, typed and on the keypad, Delete, the context menu
// with Ctrl held, Move to Trash and Put Back.
class WindowCommandsUnderWindowManager : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        for (const char *title : {"Invoice", "Letter", "Memo"})
            records.push_back(document(QString::fromLatin1(title)));
        ASSERT_TRUE(context().save());
        // A known starting scale of 50 lets the zoom test expect exact values: one step up gives
        // 60.
        QWViewSizeManager::viewSizeManager().setItemScale(50);
        openPlaced();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        // Pending events are handled so the item views exist before any test looks them up.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // Clearing the hooks before the base TearDown keeps the no-op preview rebuild some tests
        // install from reaching the next test.
        WindowCommandHooks::hooks() = {};
        LibraryWindowTest::TearDown();
    }
    // The first item of a section; the titles here differ in their first letters.
    QWSectionItemView *item(qint64 section) const
    {
        // The cast gives nullptr when the view at that index is not a QWSectionItemView, so
        // callers assert the result.
        return qobject_cast<QWSectionItemView *>(
            controller->collectionView()->itemViewWithIndexSet(QWSectionIndexSet(section, 0)));
    }

    // Kept so the tests can read each record's trash state after the commands.
    std::vector<std::shared_ptr<DBFileInfo>> records;
};

} // namespace

// Counts the pointer releases a widget is sent.
struct ReleaseCounter : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++count;
        // Returning false passes the event on, so counting does not change what the widget does
        // with the release.
        return false;
    }
};

// The window at the smallest size it allows, with both side bars and the
// inspector open: the narrowest the document area gets.
bool shrinkToTheNarrowest(MainWindowController &controller)
{
    QWidget *window = controller.window();
    // Both panels are opened before the resize, so the space left to the documents is as small as
    // it gets.
    controller.setBLeftSideBarExpand(true);
    controller.setBRightPropertyViewExpand(true);
    window->resize(window->minimumSize());
    // Under a window manager the resize takes effect later, so the size is polled until it
    // matches.
    return QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }, 5000);
}

// The visible widgets of a bar that cover one another, by name, and those
// cut by the bar's edges.
QStringList crowded(const QWidget *bar)
{
    // Only visible direct children that are not windows of their own are compared; their children
    // are checked one level down below.
    QList<const QWidget *> shown;
    for (const QObject *child : bar->children())
        if (auto *widget = qobject_cast<const QWidget *>(child); widget && widget->isVisible() && !widget->isWindow())
            shown.append(widget);
    // A widget with no object name is named by its accessible name and class, so a failure still
    // says which widget it was.
    const auto name = [](const QWidget *widget) {
        return widget->objectName().isEmpty()
            ? widget->accessibleName() + QLatin1Char(' ') + widget->metaObject()->className()
            : widget->objectName();
    };
    QStringList found;
    // Each pair is compared once, since j starts after i: four widgets give six comparisons.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Both rects are in the bar's coordinates: a child's geometry is relative to the bar, as
        // is bar->rect().
        if (!bar->rect().contains(shown[i]->geometry()))
            found.append(name(shown[i]) + QStringLiteral(" is cut"));
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                found.append(name(shown[i]) + QStringLiteral(" covers ") + name(shown[j]));
        // A child's geometry is relative to its parent, so it is tested against that parent's own
        // rect.
        for (const QWidget *inner : shown[i]->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (inner->isVisible() && !shown[i]->rect().contains(inner->geometry()))
                found.append(name(inner) + QStringLiteral(" is cut in ") + name(shown[i]));
    }
    // An empty list means nothing overlaps or is cut; the tests compare against an empty list so a
    // failure prints the names.
    return found;
}

TEST_F(WindowCommandsUnderWindowManager, TheBarsOverTheDocumentsHoldEverythingAtTheSmallestWindow)
{
    ASSERT_TRUE(shrinkToTheNarrowest(*controller));
    QWidget *top = controller->centerViewToolBar();
    QWidget *bottom = controller->centerViewBottomToolBar();
    // Both nodes are tried because the bars' contents may differ with the selected node;
    // SCOPED_TRACE names the node in any failure.
    for (QWNode *node : {sideBar().documentsNode(), sideBar().recentNode()}) {
        SCOPED_TRACE(node->title().toStdString());
        sideBar().selectNode(node);
        QCoreApplication::processEvents();
        EXPECT_EQ(crowded(top), QStringList());
        EXPECT_EQ(crowded(bottom), QStringList());
    }
    keepScreen(QStringLiteral("window-narrowest-bars"));
    // The inspector's button takes a real click: nothing lies over it.
    QToolButton *inspectorButton = nullptr;
    // The button is found by its accessible name; if several match, the last one wins.
    for (QToolButton *button : top->findChildren<QToolButton *>())
        if (button->accessibleName() == QLatin1String("Show or hide the inspector"))
            inspectorButton = button;
    ASSERT_NE(inspectorButton, nullptr);
    // A real X click goes to whichever widget lies on top, so anything covering the button would
    // take it instead.
    ASSERT_TRUE(xinput::click(inspectorButton->mapToGlobal(inspectorButton->rect().center())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->bRightPropertyViewExpand(); }, 5000));
}

// The rate prompt dims the whole content of the window and takes every
// click, even in the smallest window; Escape answers it as Cancel does.
TEST_F(WindowCommandsUnderWindowManager, TheRatePromptLiesOverTheWindowAndEscapeAnswersIt)
{
    ASSERT_TRUE(shrinkToTheNarrowest(*controller));
    // The rated flag is cleared here so the last check shows that Escape set it.
    DialogsSettings::setRated(false);
    auto *content = qobject_cast<QSplitter *>(controller->window()->contentView());
    ASSERT_NE(content, nullptr);
    // The pane count and the splitter's screen rect are taken before the prompt, so the checks
    // below can tell whether the prompt added a pane or moved the panes.
    const int panes = content->count();
    const QRect covered(content->mapToGlobal(QPoint()), content->size());
    controller->dialogs()->menuRateThisApp();
    RateAppViewController *rate = controller->dialogs()->rateController();
    ASSERT_NE(rate, nullptr);
    QWidget *layer = rate->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return layer->isVisible(); }, 5000));
    EXPECT_EQ(content->count(), panes) << "the prompt became a pane of the window";
    EXPECT_EQ(QRect(content->mapToGlobal(QPoint()), content->size()), covered) << "the window's panes moved";
    // The prompt's layer must cover exactly the area the splitter had.
    EXPECT_EQ(QRect(layer->mapToGlobal(QPoint()), layer->size()), covered);
    const QRect window(controller->window()->mapToGlobal(QPoint()), controller->window()->size());
    // Each answer button must lie wholly inside the window, even at its minimum size.
    for (QPushButton *button : {rate->rateButton(), rate->remindButton(), rate->cancelButton()})
        EXPECT_TRUE(window.contains(QRect(button->mapToGlobal(QPoint()), button->size())))
            << button->text().toStdString();
    QWSectionItemView *first = item(0);
    ASSERT_NE(first, nullptr);
    ReleaseCounter releases;
    // The filter counts releases that reach the layer; a click on the first document has to end
    // there rather than on the document.
    layer->installEventFilter(&releases);
    ASSERT_TRUE(xinput::click(first->mapToGlobal(first->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return releases.count > 0; }, 5000)) << "the click did not reach the prompt";
    // An empty selection shows the click never reached the documents.
    EXPECT_TRUE(controller->collectionView()->selectedIndexs().isEmpty()) << "a click reached the documents";
    keepScreen(QStringLiteral("window-rate-prompt"));
    ASSERT_TRUE(xinput::key(QStringLiteral("Escape")));
    // Answering the prompt clears the dialogs' rate controller.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->dialogs()->rateController() == nullptr; }, 5000));
    EXPECT_TRUE(DialogsSettings::rated());
}

TEST_F(WindowCommandsUnderWindowManager, ZoomKeysTypedAndOnTheKeypadStepTheScale)
{
    // The zoom keys act on the focused collection view.
    controller->collectionView()->setFocus();
    // Each step starts from the last one: plus, keypad plus and equal take 50 to 60, 70, 80; minus
    // and keypad minus bring it back to 70 and 60.
    const struct {
        const char *keys;
        double scale;
    } steps[]
        = {{"ctrl+plus", 60}, {"ctrl+KP_Add", 70}, {"ctrl+equal", 80}, {"ctrl+minus", 70}, {"ctrl+KP_Subtract", 60}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_TRUE(xinput::key(QString::fromLatin1(step.keys)));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return QWViewSizeManager::viewSizeManager().itemScale() == step.scale; }, 5000));
    }
    keepScreen(QStringLiteral("window-zoomed"));
}

TEST_F(WindowCommandsUnderWindowManager, DeleteMovesToTrashAndPutBackReturns)
{
    for (const std::shared_ptr<DBFileInfo> &record : records)
        giveFile(*record);
    QWSectionItemView *first = item(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(xinput::click(first->mapToGlobal(first->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->collectionView()->selectedIndexs().size() == 1; }, 5000));
    ASSERT_TRUE(xinput::key(QStringLiteral("Delete")));
    // Three documents were shown, so two remain once one has gone to the trash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().size() == 2; }, 10000));
    // The shared pointers kept from SetUp show which records were marked as trashed; exactly one
    // must be.
    const qsizetype trashed = std::count_if(
        records.begin(), records.end(), [](const std::shared_ptr<DBFileInfo> &record) { return record->isTrash(); });
    EXPECT_EQ(trashed, 1);

    sideBar().selectNode(sideBar().trashNode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().size() == 1; }, 10000));
    QCoreApplication::processEvents();
    QWSectionItemView *inTrash = item(0);
    ASSERT_NE(inTrash, nullptr);
    // The pointer is moved first so the xdotool click, button 3 being the right button, lands on
    // the item.
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(inTrash->mapToGlobal(inTrash->rect().center()))));
    ASSERT_TRUE(xinput::xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return openMenu() != nullptr; }, 5000));
    QMenu *menu = openMenu();
    EXPECT_TRUE(hasVisibleItem(menu, DocumentMenus::ItemPutBack));
    EXPECT_EQ(menu->actions().size(), 1) << "a trashed document takes Put Back alone";
    keepScreen(QStringLiteral("window-trash-context-menu"));
    for (QAction *action : menu->actions()) {
        if (action->data().toInt() == DocumentMenus::ItemPutBack) {
            // The action's geometry is in menu coordinates, so its center is mapped to global
            // before the click.
            ASSERT_TRUE(xinput::click(menu->mapToGlobal(menu->actionGeometry(action).center())));
        }
    }
    // Put Back leaves the trash view empty, and the check after it expects no record still marked
    // as trashed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().isEmpty(); }, 10000));
    EXPECT_TRUE(std::none_of(
        records.begin(), records.end(), [](const std::shared_ptr<DBFileInfo> &record) { return record->isTrash(); }));
}

TEST_F(WindowCommandsUnderWindowManager, ARightClickOnABoardsTileOpensNoMenuEvenWithCtrlHeld)
{
    // The rebuild hook does nothing and never calls its callback, so no real preview rebuild runs.
    WindowCommandHooks::hooks().rebuildPreviews = [](const QList<QWItemDataPtr> &, std::function<void()>) {};
    // The board has a tile for each flag some document wears.
    records.front()->metadata()->setLabel(2);
    ASSERT_TRUE(context().save());
    sideBar().selectNode(sideBar().flaggedNode());
    // The test waits until both hold: the view type is FlagTiles and a view exists at section 0,
    // item 0.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QWViewSizeManager::viewSizeManager().itemViewType() == ItemViewType::FlagTiles
                && controller->collectionView()->itemViewWithIndexSet(QWSectionIndexSet(0, 0));
        },
        10000));
    QCoreApplication::processEvents();
    QWidget *tile = controller->collectionView()->itemViewWithIndexSet(QWSectionIndexSet(0, 0));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(tile->mapToGlobal(tile->rect().center()))));
    // Ctrl is held down across the right click and released after it.
    ASSERT_TRUE(xinput::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
        QStringLiteral("3"), QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    // EXPECT_FALSE passes only if the 1.5 s wait runs out with no menu open.
    EXPECT_FALSE(QTest::qWaitFor([] { return openMenu() != nullptr; }, 1500));
    keepScreen(QStringLiteral("window-tile-right-click"));
}

TEST_F(WindowCommandsUnderWindowManager, ARightClickWithCtrlHeldOffersToRebuildThePreview)
{
    WindowCommandHooks::hooks().rebuildPreviews = [](const QList<QWItemDataPtr> &, std::function<void()>) {};
    // The first item of section 1.
    QWSectionItemView *first = item(1);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(first->mapToGlobal(first->rect().center()))));
    ASSERT_TRUE(xinput::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
        QStringLiteral("3"), QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return openMenu() != nullptr; }, 5000));
    // With Ctrl held, the menu must offer Rebuild Preview.
    EXPECT_TRUE(hasVisibleItem(openMenu(), DocumentMenus::ItemRebuildPreview));
    keepScreen(QStringLiteral("window-context-menu-ctrl"));
    ASSERT_TRUE(xinput::key(QStringLiteral("Escape")));
    ASSERT_TRUE(QTest::qWaitFor([] { return openMenu() == nullptr; }, 5000));
    // The first menu scrolled its item into view: the pointer follows it.
    QWSectionItemView *again = item(1);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(again->mapToGlobal(again->rect().center()))));
    // The same item with a plain right click must not offer Rebuild Preview.
    ASSERT_TRUE(xinput::xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return openMenu() != nullptr; }, 5000));
    EXPECT_FALSE(hasVisibleItem(openMenu(), DocumentMenus::ItemRebuildPreview));
    ASSERT_TRUE(xinput::key(QStringLiteral("Escape")));
}
