/*
 * Calls each named command member of the window's helpers directly, and checks that it does what
 * choosing the command does, including through its menu bar item where one exists. The fixture
 * builds on WindowPanelsTest's openWith, select, grid and records. It can replace the command
 * object's alert with one that collects messages, so failures show up without dialogs. Commands
 * that open other windows go through WindowCommandHooks, which the tests fill with counting
 * lambdas and clear afterwards. Mail commands run with PATH pointed at an empty folder, so no
 * program starts.
 */
#include "WindowPanelsFixture.h"

#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/BoardTiles.h"
#include "app/DocumentCommands.h"
#include "app/DocumentMenus.h"
#include "app/DocumentViewDataSource.h"
#include "app/DocumentViewHookup.h"
#include "app/MenuCommands.h"
#include "app/NodeDocumentsRoad.h"
#include "app/SelectionPanelHost.h"
#include "app/WindowToolBar.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "documents/DocumentsSettings.h"
#include "documents/NodeViewMemory.h"
#include "inspector/SelectionPanel.h"
#include "inspector/TagPopoverWindow.h"
#include "search/SearchTitleOverlay.h"
#include "support/Categories.h"
#include "support/SendMailClient.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {

// Records the addresses handed to the desktop's browser.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    // This is a slot because QDesktopServices calls a URL handler by the method's name.
    void openUrl(const QUrl &url) { opened.append(url); }
};

// Each command of the window's menus, buttons and panels has a member of
// its own that does what choosing the command does.
class NamedCommandsTest : public WindowPanelsTest {
protected:
    MainWindowController &openWithAlerts(const QStringList &titles)
    {
        MainWindowController &window = openWith(titles);
        // The alert is replaced after opening, because it belongs to the window's command object,
        // which open creates.
        window.documentCommands()->showAlert = [this](const QString &message) { alerts.append(message); };
        return window;
    }
    MenuCommands &menuCommands() const { return *controller->menuCommands(); }
    DocumentCommands &commands() const { return *controller->documentCommands(); }
    SelectionPanelHost &panel() const { return *controller->selectionPanelHost(); }
    // Runs `act` with no program on the path, so that no mail program starts.
    static void withoutPrograms(const std::function<void()> &act)
    {
        // The old PATH is saved and set back after act. In between, PATH names only a folder under
        // HOME, so a lookup for a mail program finds nothing there.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", (testsupport::homePath() + QStringLiteral("/empty")).toUtf8());
        act();
        qputenv("PATH", path);
    }

    QStringList alerts;
};

TEST_F(NamedCommandsTest, EachHookedCommandRunsItsWindowWithTheSelection)
{
    openWith({"one", "two", "three"});
    select({"one", "three"});
    WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    int calls = 0;
    const auto count = [&calls] { ++calls; };
    const auto countItems = [&calls](const QList<QWItemDataPtr> &items) { calls += int(items.size()); };
    // Every lambda adds to one counter. A plain call counts one, and a call that takes items
    // counts the number of items, which is two for the selection of "one" and "three".
    hooks.preferences = count;
    hooks.addSource = count;
    hooks.scan = count;
    hooks.quickLook = count;
    hooks.mergePDFs = countItems;
    hooks.copyToSafeBox = countItems;
    hooks.deleteFromSafeBox = countItems;
    hooks.rebuildPreviews
        = [&calls](const QList<QWItemDataPtr> &items, const std::function<void()> &) { calls += int(items.size()); };
    // Merging is allowed and the enablement recomputed, so the disabled-by-default merge item can
    // be triggered.
    menus->setBCanMerge(true);
    menus->updateEnablement();
    const struct {
        const char *name;
        std::function<void()> act;
        // The menu bar's item of the command, when it has one.
        std::optional<MenuCommand> item;
        // One call for a window, one per selected document for a sheet.
        int calls;
    } cases[] = {
        {"menuPreferencesClick", [&] { menuCommands().menuPreferencesClick(); }, MenuCommand::Preferences, 1},
        {"menuAddSource", [&] { menuCommands().menuAddSource(); }, MenuCommand::AddSource, 1},
        {"menuScanClick", [&] { menuCommands().menuScanClick(); }, MenuCommand::Scan, 1},
        {"menuQuickLook", [&] { menuCommands().menuQuickLook(); }, MenuCommand::QuickLook, 1},
        {"menuMergePDF", [&] { commands().menuMergePDF(); }, MenuCommand::MergePDF, 2},
        {"menuCopySafeBoxClick", [&] { commands().menuCopySafeBoxClick(); }, std::nullopt, 2},
        {"menuDeleteSafeBoxFile", [&] { commands().menuDeleteSafeBoxFile(); }, std::nullopt, 2},
        {"onRebuildPreview", [&] { controller->documentMenus()->onRebuildPreview(); }, std::nullopt, 2},
        {"onQuickLookAction", [&] { panel().onQuickLookAction(); }, std::nullopt, 1},
        {"onPDFMergeClick", [&] { panel().onPDFMergeClick(); }, std::nullopt, 2},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        calls = 0;
        each.act();
        EXPECT_EQ(calls, each.calls);
        if (!each.item)
            continue;
        calls = 0;
        // Triggering the menu bar's item must give the same count as calling the member.
        menus->commandItem(*each.item)->trigger();
        EXPECT_EQ(calls, each.calls) << "the menu item does the same";
    }
    // With no window to answer, the commands do nothing.
    hooks = {};
    menuCommands().menuPreferencesClick();
    commands().menuMergePDF();
    controller->documentMenus()->onRebuildPreview();
}

// Delete on the SafeBox's list asks to remove its selected files, as the
// SafeBox's own command does; they have no Trash to go to. The list hides
// the Move to Trash item whose key Delete is, and the key still works.
TEST_F(NamedCommandsTest, DeleteInTheSafeBoxAsksToRemoveTheSelectedFiles)
{
    openWith({"one", "two", "three"});
    controller->window()->activateWindow();
    // The window must be active for the Delete key shortcut to reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    QAction *moveToTrash = menus->commandItem(MenuCommand::MoveToTrash);
    ASSERT_EQ(moveToTrash->shortcut(), QKeySequence(Qt::Key_Delete));
    const struct {
        const char *name;
        std::function<void()> press;
    } cases[] = {
        {"the menu item", [moveToTrash] { moveToTrash->trigger(); }},
        {"the Delete key in the list", [this] { QTest::keyClick(&grid(), Qt::Key_Delete); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select({"one", "three"});
        grid().setFocus();
        QStringList asked;
        WindowCommandHooks::hooks().deleteFromSafeBox = [&asked](const QList<QWItemDataPtr> &items) {
            for (const QWItemDataPtr &item : items)
                asked.append(item->title());
        };
        // The view type is saved and restored around each press, so the next case and the final
        // documents check start from the view that was shown before.
        QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
        const ItemViewType shown = sizes.itemViewType();
        sizes.setItemViewType(ItemViewType::SafeBoxFiles);
        EXPECT_FALSE(moveToTrash->isVisible()) << "the SafeBox's list shows the items that serve its files";
        c.press();
        sizes.setItemViewType(shown);
        asked.sort();
        // Sorted, because the order of the selected items is not part of the check.
        EXPECT_EQ(asked, QStringList({"one", "three"}));
        EXPECT_FALSE(records.value(QStringLiteral("one"))->isTrash()) << "nothing went to the Trash";
        // The hooks are cleared so the lambda, which captures asked by reference, does not outlive
        // this iteration.
        WindowCommandHooks::hooks() = {};
    }
    // Over the documents the key is the shown item's alone.
    select({"two"});
    QTest::keyClick(&grid(), Qt::Key_Delete);
    // Over the documents, Delete moves "two" to the Trash. The wait allows the move to finish
    // later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return records.value(QStringLiteral("two"))->isTrash(); }, 10000));
}

TEST_F(NamedCommandsTest, TheViewCommandsTurnWhatTheyNameAndBack)
{
    openWith({"one"});
    QWidget *window = controller->window();
    const struct {
        const char *name;
        std::function<bool()> state;
        std::function<void()> act;
    } cases[] = {
        {"memuViewModeClick", [] { return QWViewSizeManager::viewSizeManager().isListMode(); },
            [&] {
                menuCommands().memuViewModeClick(QWViewSizeManager::viewSizeManager().isListMode()
                        ? QWViewSizeManager::kDisplayModeIcon
                        : QWViewSizeManager::kDisplayModeList);
            }},
        {"menuShowHideSideBarClick", [&] { return controller->bLeftSideBarExpand(); },
            [&] { menuCommands().menuShowHideSideBarClick(); }},
        {"menuShowInfo", [&] { return controller->bRightPropertyViewExpand(); },
            [&] { menuCommands().menuShowInfo(); }},
        {"menuEnterFullScreenCliek", [window] { return window->isFullScreen(); },
            [&] { menuCommands().menuEnterFullScreenCliek(); }},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The first call must change the state, and the second must bring it back, so each command
        // is a toggle.
        const bool before = each.state();
        each.act();
        EXPECT_NE(each.state(), before);
        each.act();
        EXPECT_EQ(each.state(), before);
    }
    const int mode = QWViewSizeManager::viewSizeManager().displayMode();
    // The test expects tag 7 to name no mode, so the display mode must stay as it was.
    menuCommands().memuViewModeClick(7);
    EXPECT_EQ(QWViewSizeManager::viewSizeManager().displayMode(), mode) << "another tag names no mode";
}

TEST_F(NamedCommandsTest, TheHelpMenuOpensItsPagesAndWritesItsMails)
{
    openWithAlerts({"one"});
    // The FAQ and help pages are read from these settings keys, so the addresses the browser
    // receives must match them.
    platform::settings().setString(QStringLiteral("https://example.org/pl2faq"), AppSettings::kFAQURLKey);
    platform::settings().setString(QStringLiteral("https://example.org/pl2help"), AppSettings::kHelpURLKey);
    BrowserRecorder browser;
    // Until the handler is unset, https addresses go to the recorder and not to a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
    menuCommands().menuFAQClick();
    menuCommands().menuShowHelpClick();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(browser.opened,
        (QList<QUrl> {
            QUrl(QStringLiteral("https://example.org/pl2faq")), QUrl(QStringLiteral("https://example.org/pl2help"))}));
    // Both mails reach the mail program, which says so when there is none.
    withoutPrograms([&] {
        menuCommands().menuFeedBackClick();
        menuCommands().menuReportBugClick();
    });
    // With no mail program found, each of the two mails reports through showAlert, which gives
    // exactly two alerts.
    EXPECT_EQ(alerts.size(), 2);
}

TEST_F(NamedCommandsTest, TheContextMenuCommandsGoByTheirItemsTags)
{
    openWithAlerts({"opened", "trashed", "again"});
    QStringList launched;
    // launchFile records the path and reports success instead of starting a program.
    commands().launchFile = [&launched](const QString &path, const std::function<void()> &) {
        launched.append(path);
        return true;
    };
    const struct {
        int tag;
        const char *title;
        std::function<bool()> done;
    } cases[] = {
        {DocumentMenus::ItemOpen, "opened",
            [&] { return !alerts.isEmpty() && alerts.last().contains(QStringLiteral("opened")); }},
        {DocumentMenus::ItemShowInfo, "opened", [&] { return controller->bRightPropertyViewExpand(); }},
        {DocumentMenus::ItemMoveToTrash, "trashed", [&] { return records["trashed"]->isTrash(); }},
        {601, "again", [&] { return records["again"]->isTrash(); }},
    };
    // The inspector starts closed, so the ItemShowInfo case can be seen opening it.
    controller->setBRightPropertyViewExpand(false);
    for (const auto &each : cases) {
        SCOPED_TRACE(each.tag);
        select({QString::fromLatin1(each.title)});
        // The tag chooses the action. Each case selects its own document first, so only that
        // document is acted on.
        controller->documentMenus()->menuCollectionMenuClick(each.tag);
        // Each case waits up to ten seconds, because moving to the Trash may finish later.
        EXPECT_TRUE(QTest::qWaitFor(each.done, 10000));
    }
    select({"opened"});
    const qsizetype before = alerts.size();
    // Tag 999 is expected to match no item, so neither an alert nor a trash move follows.
    controller->documentMenus()->menuCollectionMenuClick(999);
    EXPECT_EQ(alerts.size(), before) << "another tag does nothing";
    EXPECT_FALSE(records["opened"]->isTrash());
}

TEST_F(NamedCommandsTest, AShareItemSendsThroughTheProgramItNames)
{
    openWithAlerts({"shared"});
    select({"shared"});
    QAction plain;
    controller->documentMenus()->onShareItemClick(&plain);
    // An action with no data and a null action are both expected to be ignored without an alert.
    controller->documentMenus()->onShareItemClick(nullptr);
    EXPECT_TRUE(alerts.isEmpty()) << "an item that names no program does nothing";
    QAction named;
    // The action is given the default mail program's id. With no program on PATH, sending through
    // it gives one alert.
    setDataObj(&named, SendMailClient::kDefaultMailProgramID);
    withoutPrograms([&] { controller->documentMenus()->onShareItemClick(&named); });
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(NamedCommandsTest, TheToolBarButtonsRegroupReorderAndShowTheViewOptions)
{
    openWith({"one", "two"});
    WindowToolBar &toolBar = *controller->toolBar();
    // The group buttons pass a map whose Tag value is the group type, and the sort info stores
    // that value as GroupType.
    toolBar.onGroupButtonsClick({{QStringLiteral("Tag"), 4}});
    EXPECT_EQ(NodeViewMemory::currentSortInfo().value(QStringLiteral("GroupType")).toInt(), 4);
    toolBar.onGroupButtonsClick({{QStringLiteral("Tag"), 1}});
    EXPECT_EQ(NodeViewMemory::currentSortInfo().value(QStringLiteral("GroupType")).toInt(), 1);
    toolBar.onGroupRecentButtonsClick({{QStringLiteral("Tag"), 2}});
    EXPECT_EQ(DocumentsSettings::documentRecentFilterType(), 2);
    toolBar.onBtnViewModeClick();
    QWidget *popover = nullptr;
    // The view options popover is a top-level widget, found by its object name. It is closed
    // afterwards so it does not outlast the test.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("viewSettingPopver") && widget->isVisible())
            popover = widget;
    ASSERT_NE(popover, nullptr);
    popover->close();
}

TEST_F(NamedCommandsTest, TheSelectionPanelsButtonsActOnTheSelection)
{
    openWith({"one", "two", "three"});
    select({"one", "two"});
    panel().setShown(true);
    auto *shown = controller->centerView()->findChild<SelectionPanel *>();
    ASSERT_NE(shown, nullptr);
    const QRect placed = shown->geometry();
    // The panel is moved away, and updateActionWindowPosition is expected to put it back exactly
    // where it was placed.
    shown->move(0, 0);
    panel().updateActionWindowPosition();
    EXPECT_EQ(shown->geometry(), placed);

    panel().onShowTagsAction(shown);
    EXPECT_TRUE(tagpopover::isAnyOpen());
    for (const QPointer<QObject> &open : tagpopover::openPopovers())
        if (auto *popover = qobject_cast<QWidget *>(open.data()))
            popover->close();
    // Every open popover is closed, and the test waits until none is left, so the share step
    // starts with no popup open.
    ASSERT_TRUE(QTest::qWaitFor([] { return !tagpopover::isAnyOpen(); }, 10000));

    QStringList offered;
    // A zero timer queued before the call reads the items of the active popup and then closes it.
    // This records the menu that onShareClick shows and keeps it from staying open.
    QTimer::singleShot(0, [&offered] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (const QAction *item : menu->actions())
                offered.append(item->text());
            menu->close();
        }
    });
    panel().onShareClick(shown);
    EXPECT_FALSE(offered.isEmpty()) << "the share menu opened under the button";

    // Only the two selected documents go to the Trash, and "three" stays.
    panel().onMoveToTrashAction();
    EXPECT_TRUE(QTest::qWaitFor([&] { return records["one"]->isTrash() && records["two"]->isTrash(); }, 10000));
    EXPECT_FALSE(records["three"]->isTrash());
}

TEST_F(NamedCommandsTest, ATilesDocumentsAllowSelectionAndSlideAwayAsAPicture)
{
    openWith({"one"});
    BoardTiles &tiles = *controller->boardTiles();
    QWCollectionView &view = grid();
    // Both selections are turned off first, so the checks show enterSubLayerSetting turning them
    // back on.
    view.setAllowShiftSelection(false);
    view.setAllowRegionSelection(false);
    tiles.enterSubLayerSetting();
    EXPECT_TRUE(tiles.backShown());
    EXPECT_TRUE(view.allowShiftSelection());
    EXPECT_TRUE(view.allowRegionSelection());
    const QPixmap picture = tiles.createCacheCollectionImageView();
    // deviceIndependentSize divides by the pixmap's device pixel ratio, so the picture matches the
    // viewport's size at any screen scale.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), view.viewport()->size());
}

TEST_F(NamedCommandsTest, ANodesGroupingIsRememberedUnderItsTitle)
{
    openWith({"one", "two"});
    NodeDocumentsRoad &road = *controller->nodeDocumentsRoad();
    QWNode *documents = sideBar().documentsNode();
    controller->toolBar()->onGroupButtonsClick({{QStringLiteral("Tag"), 5}});
    road.saveSortInfoWithNode(documents);
    road.saveScrollFrameWithNode(documents);
    // Saving for a null node is expected to do nothing and not fail.
    road.saveSortInfoWithNode(nullptr);
    road.saveScrollFrameWithNode(nullptr);
    // The grouping is changed to 1 after saving, so a remembered 5 can only come from the earlier
    // save under the node's title.
    controller->toolBar()->onGroupButtonsClick({{QStringLiteral("Tag"), 1}});
    const std::optional<QVariantMap> remembered = road.sortInfoWithNode(documents->title());
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->value(QStringLiteral("GroupType")).toInt(), 5);
    // A title that was never saved has no remembered grouping.
    EXPECT_FALSE(road.sortInfoWithNode(QStringLiteral("never shown")));
}

TEST_F(NamedCommandsTest, TheSearchTitleShowsTheTextTypedOverTheDocuments)
{
    openWith({"banana", "cherry"});
    grid().setFocus();
    // A letter typed on the focused grid starts the title search and shows it in the overlay.
    QTest::keyClick(&grid(), 'b');
    auto *overlay = controller->centerView()->findChild<SearchTitleOverlay *>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->text(), QStringLiteral("b"));
    // Running the hide timer's handler directly starts the fade, which the wait follows down to
    // zero opacity.
    overlay->onSearchTitleContentViewHideTimer();
    const auto opacity
        = [overlay] { return qobject_cast<QGraphicsOpacityEffect *>(overlay->graphicsEffect())->opacity(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return opacity() == 0; }, 10000));
    // Showing the overlay again puts back the typed text held by the data source, at full opacity,
    // with no hide timer running.
    controller->documentViewHookup()->showSearchTitleWindow();
    EXPECT_EQ(overlay->text(), controller->documentViewDataSource()->searchTitleKeyDownCharStr());
    EXPECT_EQ(opacity(), 1) << "shown again, held while the filter lasts";
    EXPECT_FALSE(overlay->isHideTimerActive());
}

} // namespace

#include "NamedCommandsTest.moc"
