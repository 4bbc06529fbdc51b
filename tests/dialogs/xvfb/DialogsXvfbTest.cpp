/*
 * Drives the real main window and its dialogs with the X pointer under a window manager, and saves
 * a screenshot of each sheet in the grab directory. Helpers find the first visible top-level
 * window of a type, a visible button by its text and a side bar node by its title, depth first,
 * and they click a widget's centre through the X input tool. The tests empty the Trash from the
 * menu, remove a watched folder from its row's context menu, and change preferences. The two
 * preferences tests drive that window from a zero-delay timer set before it opens modally.
 */
#include "DialogsWindowFixture.h"

#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/WindowCommandHooks.h"
#include "controls/ThemePalette.h"
#include "dialogs/EmptyTrashWindowController.h"
#include "dialogs/PreferencesWindowController.h"
#include "dialogs/RemoveDocumentSourceWindowContorllerWindowController.h"
#include "import/ImportSettings.h"
#include "import/QWFileFormatManager.h"
#include "sidebar/QWNode.h"
#include "testsupport/XInput.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

namespace {

void keepScreen(const QString &name)
{
    // Each grab's name gets an "xvfb-" prefix.
    xinput::keepScreen(QStringLiteral(DIALOGS_GRAB_DIR), QStringLiteral("xvfb-") + name);
}

template<class Window> Window *shownWindow()
{
    // Returns the first visible top-level window of the type, or null; windows kept hidden after
    // closing are skipped.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<Window *>(top); window && window->isVisible())
            return window;
    return nullptr;
}

QAbstractButton *buttonTitled(QWidget *window, const QString &title)
{
    // Searches every descendant and skips hidden buttons that share the text.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->text() == title && button->isVisible())
            return button;
    return nullptr;
}

QWNode *nodeTitled(QWNode *node, const QString &title)
{
    // A null node gives null; a match returns the node before its children are searched.
    if (!node || node->title() == title)
        return node;
    for (const QWNodePtr &child : node->children())
        if (QWNode *found = nodeTitled(child.get(), title))
            return found;
    return nullptr;
}

bool clickOn(QWidget *widget)
{
    // A null widget gives false without a click, so an assertion on clickOn also fails when a
    // lookup found nothing.
    return widget && xinput::click(widget->mapToGlobal(widget->rect().center()));
}

class DialogsUnderWindowManager : public DialogsWindowTest { };

} // namespace

TEST_F(DialogsUnderWindowManager, EmptyTrashFromTheMenuMovesTheFilesToTheDesktopsTrash)
{
    const QString file = library() + QStringLiteral("/Documents/Old.pdf");
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile(file).open(QIODevice::WriteOnly);
    // A library document whose file exists on disk, put in the trash and saved before the window
    // opens.
    auto old = document(QStringLiteral("Old"), QStringLiteral("/Documents/Old.pdf"));
    old->setIsTrash(true);
    ASSERT_TRUE(context().save());
    openWindow();
    // Enabled once the side bar has counted the Trash.
    QAction *emptyTrash = menus->commandItem(MenuCommand::EmptyTrash);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll re-runs updateEnablement, so the action follows the current state for up
            // to 10 s.
            menus->updateEnablement();
            return emptyTrash->isEnabled();
        },
        10000));
    emptyTrash->trigger();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownWindow<EmptyTrashWindowController>() != nullptr; }, 5000));
    EmptyTrashWindowController *sheet = shownWindow<EmptyTrashWindowController>();
    // Waits for the sheet to be placed before it is grabbed and clicked at screen coordinates.
    ASSERT_TRUE(xinput::settled(sheet));
    keepScreen(QStringLiteral("empty-trash-sheet"));
    ASSERT_TRUE(clickOn(buttonTitled(sheet, QStringLiteral("Empty Trash"))));
    // On failure the sheet's page is printed to show where it stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return old->isNeedDelete(); }, 20000)) << "page " << sheet->page();
    EXPECT_FALSE(QFileInfo::exists(file));
    // The file moves into the trash directory under the test's home, laid out as the freedesktop
    // trash specification describes.
    EXPECT_TRUE(QFileInfo::exists(testsupport::homePath() + QStringLiteral("/.local/share/Trash/files/Old.pdf")));
    EXPECT_TRUE(QTest::qWaitFor([] { return shownWindow<EmptyTrashWindowController>() == nullptr; }, 5000));
}

TEST_F(DialogsUnderWindowManager, WatchedFolderRemovedFromItsRowMenu)
{
    const QString watched = testsupport::homePath() + QStringLiteral("/Watched");
    QDir().mkpath(watched);
    // A watched folder of type Folder, with one indexed document inside it.
    auto folder = insert<DBIndexFolder>("DBIndexFolder");
    folder->setPath(watched);
    folder->setTitle(QStringLiteral("Watched"));
    folder->setType(QStringLiteral("Folder"));
    auto inside = indexedDocument(watched + QStringLiteral("/kept.pdf"));
    ASSERT_TRUE(context().save());
    openWindow();
    QWNode *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (row = nodeTitled(sideBar().rootNode(), QStringLiteral("Watched"))) != nullptr; }, 10000));
    QWSideBarOutlineView *view = controller->librarySideBar()->view();
    const QRect rect = view->visualRect(sideBar().model()->indexForNode(row));
    // visualRect is in viewport coordinates, so the point is mapped from the viewport; button 3 is
    // a right-click.
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(view->viewport()->mapToGlobal(rect.center()))));
    ASSERT_TRUE(xinput::xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return shownWindow<QMenu>() != nullptr; }, 5000));
    QMenu *menu = shownWindow<QMenu>();
    QAction *remove = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QLatin1String("Remove"))
            remove = action;
    ASSERT_NE(remove, nullptr);
    // Clicks the centre of the Remove action's rectangle in the menu.
    ASSERT_TRUE(xinput::click(menu->mapToGlobal(menu->actionGeometry(remove).center())));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return shownWindow<RemoveDocumentSourceWindowContorllerWindowController>() != nullptr; }, 5000));
    keepScreen(QStringLiteral("remove-source-sheet"));
    ASSERT_TRUE(clickOn(shownWindow<RemoveDocumentSourceWindowContorllerWindowController>()->removeButton()));
    // Removing trashes the folder and marks its document for deletion; the side bar then drops the
    // row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder->isTrash(); }, 10000));
    EXPECT_TRUE(inside->isNeedDelete());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return nodeTitled(sideBar().rootNode(), QStringLiteral("Watched")) == nullptr; }, 10000));
}

TEST_F(DialogsUnderWindowManager, PreferencesChangeTheThemeAtOnceAndTheKindsADropTakes)
{
    openWindow();
    // Before the change, a PDF path can be imported.
    ASSERT_TRUE(QWFileFormatManager::fileFormatManager().checkFileIsSupportImport(QStringLiteral("/x/a.pdf")));
    bool driven = false;
    // The window runs modally: the test goes on inside its loop.
    QTimer::singleShot(0, [&] {
        PreferencesWindowController *preferences = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (preferences = shownWindow<PreferencesWindowController>()) != nullptr; }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preferences));
        ASSERT_TRUE(clickOn(buttonTitled(preferences, QStringLiteral("Light"))));
        EXPECT_TRUE(QTest::qWaitFor([] { return !themepalette::currentThemeIsDark(); }, 5000));
        keepScreen(QStringLiteral("preferences-light"));
        QToolBar *bar = preferences->findChild<QToolBar *>();
        ASSERT_TRUE(clickOn(bar->widgetForAction(preferences->toolBarItem(QStringLiteral("Formats")))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preferences->currentPaneName() == QLatin1String("Formats"); }, 5000));
        QListWidget *kinds = preferences->formatTableView();
        for (int row = 0; row < kinds->count(); ++row)
            if (kinds->item(row)->text() == QLatin1String("PDF"))
                kinds->item(row)->setCheckState(Qt::Unchecked);
        keepScreen(QStringLiteral("preferences-formats"));
        preferences->close();
        driven = true;
    });
    // Opens preferences modally and returns when the lambda closes the window.
    WindowCommandHooks::hooks().preferences();
    EXPECT_TRUE(driven);
    EXPECT_EQ(AppSettings::themeName(), QStringLiteral("light"));
    // Unchecking PDF under Formats takes effect at once: a PDF path can no longer be imported.
    EXPECT_FALSE(QWFileFormatManager::fileFormatManager().checkFileIsSupportImport(QStringLiteral("/x/a.pdf")));
}

// Each pane keeps the window's top edge and horizontal centre where they
// were: the window manager's title bar is no part of the window's area.
TEST_F(DialogsUnderWindowManager, PreferencesStayPutWhileThePanesChange)
{
    openWindow();
    bool driven = false;
    QTimer::singleShot(0, [&] {
        PreferencesWindowController *preferences = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (preferences = shownWindow<PreferencesWindowController>()) != nullptr; }, 5000));
        ASSERT_TRUE(xinput::settled(preferences));
        const QRect first = preferences->frameGeometry();
        QToolBar *bar = preferences->findChild<QToolBar *>();
        // Flags and General come twice, so a return to a pane is checked as well.
        for (const char *pane : {"Flags", "Formats", "Advanced", "Source", "General", "Flags", "General"}) {
            SCOPED_TRACE(pane);
            const QString name = QString::fromLatin1(pane);
            ASSERT_TRUE(clickOn(bar->widgetForAction(preferences->toolBarItem(name))));
            ASSERT_TRUE(QTest::qWaitFor([&] { return preferences->currentPaneName() == name; }, 5000));
            ASSERT_TRUE(xinput::settled(preferences));
            // The top must match exactly; the centre may move by 1 px, for rounding when the width
            // changes by an odd amount.
            EXPECT_EQ(preferences->frameGeometry().top(), first.top());
            EXPECT_LE(std::abs(preferences->frameGeometry().center().x() - first.center().x()), 1);
        }
        preferences->close();
        driven = true;
    });
    WindowCommandHooks::hooks().preferences();
    EXPECT_TRUE(driven);
}
