/*
 * Drives the main window's menus over a seeded library and checks what they offer and do. The
 * fixture builds the right-click menu for the first shown item and opens the Import chooser from
 * the menu bar. Tests swap the window's hooks or the menus' predicates for fixed answers, switch
 * side-bar nodes, and compare visible titles, tags, shortcuts, shown nodes and posted import
 * requests. Two tests stand apart: one checks the chooser's column widths without a window, and
 * one sends Quit from another top-level widget.
 */
#include "MenuTitles.h"
#include "WindowPanelsFixture.h"

#include "app/AppMenuController.h"
#include "app/DocumentMenus.h"
#include "app/DocumentViewDataSource.h"
#include "app/FilesAndFoldersDialog.h"
#include "app/MenuCommands.h"
#include "app/SubSideBarHookup.h"
#include "database/NodeKind.h"
#include "dialogs/MergePDFWindowController.h"
#include "dialogs/WelcomeWindowController.h"
#include "import/ImportRequest.h"
#include "platform/foundation/Bundle.h"
#include "sidebar/QWNode.h"
#include "sidebar/SubSideBarDataSource.h"
#include "testsupport/NoticeRecorder.h"
#include "testsupport/TempHome.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The menus of the main window over a seeded library: what a right click
// offers, the library commands of the menu bar and the Import chooser.
class WindowMenusTest : public WindowPanelsTest {
protected:
    // The menu a right click on the first shown item opens; null for none.
    std::unique_ptr<QMenu> rightClickMenu()
    {
        QWCollectionView &view = grid();
        // Asks the data source for the menu of section 0, item 0, then lets DocumentMenus prepare
        // it as it would before showing. The caller owns the result, and a null pointer means no
        // menu is offered.
        std::unique_ptr<QMenu> menu(
            controller->documentViewDataSource()->collectionViewMenu(&view, QWSectionIndexSet(0, 0)));
        if (menu)
            controller->documentMenus()->menuWillOpen(menu.get());
        return menu;
    }
    bool shows(QWNode *node) const { return sideBar().selectedNode() == node; }
    // Import… from the menu, until its chooser shows.
    void openImportChooser(QPointer<FilesAndFoldersDialog> &chooser)
    {
        // An ASSERT in a void helper returns only from the helper, so callers wrap this call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        menus->commandItem(MenuCommand::Import)->trigger();
        // The chooser is looked up among the window's children by its object name.
        chooser = controller->window()->findChild<FilesAndFoldersDialog *>(QStringLiteral("importChooser"));
        ASSERT_NE(chooser, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    }
};

TEST_F(WindowMenusTest, ARightClickOffersWhatTheShownItemsTake)
{
    openWith({"kept", "binned"});
    records["binned"]->setIsTrash(true);
    giveFile(*records["binned"]);
    ASSERT_TRUE(context().save());
    // A no-op replaces the preview rebuild, so no real rebuild runs whichever node is shown.
    WindowCommandHooks::hooks().rebuildPreviews = [](const QList<QWItemDataPtr> &, std::function<void()>) {};
    // The menus read the modifier through controlHeld, which answers true here whatever the real
    // keyboard holds.
    controller->documentMenus()->controlHeld = [] { return true; };
    // For titles, nullopt checks only that Move to Trash and Rating are among the items, an empty
    // list expects no menu at all, and any other list must match the visible titles exactly.
    const struct {
        const char *name;
        QWNode *node;
        std::optional<QStringList> titles;
    } cases[] = {
        {"a document", sideBar().documentsNode(), std::nullopt},
        {"the Trash", sideBar().trashNode(), QStringList {QStringLiteral("Put Back")}},
        {"a board's tile", sideBar().flaggedNode(), QStringList {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        showNode(each.node);
        const std::unique_ptr<QMenu> menu = rightClickMenu();
        if (each.titles && each.titles->isEmpty()) {
            EXPECT_EQ(menu, nullptr) << "a tile is no document: no menu, so no rebuild of every preview";
            continue;
        }
        ASSERT_NE(menu, nullptr);
        const QStringList titles = visibleTitlesOf(*menu);
        if (each.titles)
            EXPECT_EQ(titles, *each.titles);
        else
            EXPECT_TRUE(titles.contains(QStringLiteral("Move to Trash")) && titles.contains(QStringLiteral("Rating")))
                << titles.join(u',').toStdString();
    }
    // The Trash menu's first action is taken as Put Back, and triggering it must clear the
    // record's trash flag within 10 s.
    showNode(sideBar().trashNode());
    ASSERT_TRUE(waitForShown({"binned"}));
    select({"binned"});
    const std::unique_ptr<QMenu> putBack = rightClickMenu();
    ASSERT_NE(putBack, nullptr);
    putBack->actions().first()->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !records["binned"]->isTrash(); }, 10000));
}

// Each thing the program offers goes by one name wherever the user meets it:
// the merge window is titled as both menu items that open it read, and the
// welcome page names a watched folder as the menu item that adds one does.
TEST_F(WindowMenusTest, EachThingGoesByOneName)
{
    openWith({"a.pdf", "b.pdf"});
    // Strips the & of mnemonics and any three dots, so menu texts and titles compare as plain
    // words.
    const auto plain = [](QString text) { return text.remove(QLatin1Char('&')).remove(QStringLiteral("...")); };
    std::unique_ptr<QMenu> menu = rightClickMenu();
    ASSERT_NE(menu, nullptr);
    QString contextMerge;
    // The merge item of the right-click menu is found by the tag in its action data, not by its
    // text.
    for (const QAction *item : menu->actions())
        if (item->data().toInt() == DocumentMenus::ItemMerge)
            contextMerge = plain(item->text());
    const QString menuMerge = plain(menus->commandItem(MenuCommand::MergePDF)->text());
    // Built with empty arguments only so its window title can be read.
    const MergePDFWindowController sheet({}, {}, {});
    EXPECT_EQ(contextMerge, menuMerge);
    EXPECT_EQ(sheet.windowTitle(), menuMerge);

    // The welcome page is read as UTF-8 from the bundle's resource folder.
    QFile welcome(
        platform::Bundle::mainBundle().resourcePath() + QLatin1Char('/') + WelcomeWindowController::kLocalPage);
    ASSERT_TRUE(welcome.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(welcome.readAll());
    // Add Document Source becomes Document Source, which must appear on the page with this
    // capitalisation and never in lower case.
    const QString source = plain(menus->commandItem(MenuCommand::AddSource)->text()).remove(QStringLiteral("Add "));
    EXPECT_EQ(source, QStringLiteral("Document Source"));
    EXPECT_TRUE(page.contains(source)) << page.toStdString();
    EXPECT_FALSE(page.contains(source.toLower())) << "named otherwise on the welcome page";
}

TEST_F(WindowMenusTest, CopyToSafeBoxShowsOnlyWhileTheSafeBoxIsOpen)
{
    openWith({"secret"});
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(WindowCommandHooks::hooks().copyToSafeBox) << "the window answers the command";
    // Builds a fresh menu on each call, so the second call sees the replaced safeBoxOpen
    // predicate.
    const auto offered = [this] {
        const std::unique_ptr<QMenu> menu = rightClickMenu();
        return menu && visibleTitlesOf(*menu).contains(QStringLiteral("Copy to SafeBox..."));
    };
    EXPECT_FALSE(offered()) << "locked: there is nothing to copy into";
    // Replacing the predicate reports the safe box as open without unlocking anything.
    controller->documentMenus()->safeBoxOpen = [] { return true; };
    EXPECT_TRUE(offered());
}

TEST_F(WindowMenusTest, TheViewMenuShowsEachTreeOfTheLibraryByItsKey)
{
    openWith({"n1"});
    const struct {
        MenuCommand command;
        int tag;
        QKeySequence key;
        QWNode *node;
    } cases[] = {
        {MenuCommand::ShowTags, 22, QKeySequence(QStringLiteral("Ctrl+2")), sideBar().tagsNode()},
        {MenuCommand::ShowCollections, 33, QKeySequence(QStringLiteral("Ctrl+3")), sideBar().collectionsNode()},
        {MenuCommand::ShowDocuments, 11, QKeySequence(QStringLiteral("Ctrl+1")), sideBar().documentsNode()},
    };
    // Each View item must sit in the View menu and carry its tag in its data and its shortcut;
    // triggering it must switch the side bar to its node.
    for (const auto &each : cases) {
        QAction *item = menus->commandItem(each.command);
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_TRUE(menus->viewMenu()->actions().contains(item));
        EXPECT_EQ(item->data().toInt(), each.tag);
        EXPECT_EQ(item->shortcut(), each.key);
        item->trigger();
        // processEvents lets the node switch finish before the side bar is read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(shows(each.node));
    }
    // Tag 44 matches none of 11, 22 and 33, so the last shown node, Documents, stays shown.
    controller->menuCommands()->menuSwitchNodeClick(44);
    EXPECT_TRUE(shows(sideBar().documentsNode())) << "another tag does nothing";
}

TEST_F(WindowMenusTest, TopLevelFoldersAndTagGroupsAreMadeInTheirTrees)
{
    openWith({"t1"});
    SubSideBarDataSource &second = *controller->subSideBar()->dataSource();
    const struct {
        MenuCommand command;
        QWNode *node;
        // Pointers to members let one loop pick each case's root accessor and command operation.
        QWNode *(SubSideBarDataSource::*root)() const;
        int nodeType;
        void (MenuCommands::*operation)();
    } cases[] = {
        {MenuCommand::NewTopLevelFolder, sideBar().collectionsNode(), &SubSideBarDataSource::collectionsRoot,
            QWNodeTypeFolder, &MenuCommands::menuAddFolderToRoot},
        {MenuCommand::NewTagGroup, sideBar().tagsNode(), &SubSideBarDataSource::tagsRoot, QWNodeTypeTagGroup,
            &MenuCommands::menuAddTagGroup},
        {MenuCommand::NewCollection, sideBar().collectionsNode(), &SubSideBarDataSource::collectionsRoot,
            QWNodeTypeCollection, &MenuCommands::menuAddCollection},
    };
    // Counts the root's direct children of the case's node type. It returns -1 when the tree has
    // no root, which the ASSERT_GE below turns into a failure.
    const auto made = [&second](const auto &each) {
        const QWNode *root = (second.*each.root)();
        return root ? std::count_if(root->children().begin(), root->children().end(),
                   [&](const QWNodePtr &child) { return child->nodeType() == each.nodeType; })
                    : -1;
    };
    for (const auto &each : cases) {
        QAction *item = menus->commandItem(each.command);
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_TRUE(menus->documentMenu()->actions().contains(item));
        // Starting from Documents makes the command prove that it switches to its own tree.
        showNode(sideBar().documentsNode());
        const auto before = made(each);
        ASSERT_GE(before, 0);
        item->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shows(each.node)) << "the tree it is made in is shown first";
        EXPECT_EQ(made(each), before + 1) << "one more at the top of the tree";
        // The command's operation does the same from anywhere.
        showNode(sideBar().documentsNode());
        (controller->menuCommands()->*each.operation)();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shows(each.node));
        // The operation is called through the member pointer with Documents shown again, so it
        // must switch trees and bring the count to before + 2.
        EXPECT_EQ(made(each), before + 2);
    }
}

// The Import chooser takes files and folders alike, several at once, and
// hands them to the import as they were chosen; with nothing chosen its
// button takes nothing.
TEST_F(WindowMenusTest, TheImportChooserTakesFilesAndFolders)
{
    openWith({"i1"});
    const QString folder = testsupport::homePath() + QStringLiteral("/Incoming");
    // Incoming holds a scans folder and two empty files, so its list shows three rows.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/scans")));
    for (const char *name : {"letter.pdf", "notes.txt"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        const char *name;
        QStringList chosen;
    } cases[] = {
        {"two files and a folder",
            {QStringLiteral("letter.pdf"), QStringLiteral("notes.txt"), QStringLiteral("scans")}},
        {"a folder alone", {QStringLiteral("scans")}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // A new recorder for each case sees only the request posted by that case's Import.
        testsupport::NoticeRecorder requests(ImportRequest::kNotificationName);
        QPointer<FilesAndFoldersDialog> chooser;
        ASSERT_NO_FATAL_FAILURE(openImportChooser(chooser));
        chooser->setDirectory(folder);
        auto *list = chooser->findChild<QListView *>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        // The list fills after the directory is set, so the test waits up to 5 s for the three
        // rows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, 5000));
        QPushButton *accept = chooser->acceptButton();
        ASSERT_NE(accept, nullptr);
        EXPECT_EQ(accept->text(), QStringLiteral("Import"));
        // The selection is cleared first, so the disabled button is checked with nothing chosen.
        list->selectionModel()->clearSelection();
        EXPECT_FALSE(accept->isEnabled()) << "nothing chosen";
        QStringList expected;
        // Rows are selected by the names they show. The expected paths are built from the same
        // names, so both lists hold full paths under Incoming.
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (each.chosen.contains(index.data().toString()))
                list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        for (const QString &name : each.chosen)
            expected.append(folder + u'/' + name);
        EXPECT_EQ(accept->text(), QStringLiteral("Import")) << "a chosen folder is taken, not opened";
        ASSERT_TRUE(accept->isEnabled());
        accept->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.objects.isEmpty(); }, 5000))
            << "the chooser is still open: " << bool(chooser && chooser->isVisible());
        QStringList paths = ImportRequest::fromMap(requests.objects.first().toMap()).paths;
        // Both lists are sorted, so only which paths arrive counts, not their order.
        paths.sort();
        expected.sort();
        EXPECT_EQ(paths, expected);
        EXPECT_TRUE(!chooser || !chooser->isVisible());
        // The import started by this case finishes before the next case opens a new chooser.
        controller->fileImportQueue().waitUntilAllOperationsAreFinished();
    }
}

// A folder's path typed into the name field and Return opens that folder,
// as in every chooser, whether the path is whole, relative or from home;
// nothing is imported, then or at the next Return, and the field's
// completions of the path do not stay over the chooser.
TEST_F(WindowMenusTest, AFolderTypedIntoTheImportChooserIsOpened)
{
    openWith({"i1"});
    const QString incoming = testsupport::homePath() + QStringLiteral("/Incoming");
    ASSERT_TRUE(QDir().mkpath(incoming + QStringLiteral("/scans")));
    const QString scans = incoming + QStringLiteral("/scans");
    // Three ways to reach a folder: a name relative to the shown directory, a path from home
    // written with ~, and a whole path.
    const struct {
        QString from;
        QString typed;
        QString opened;
    } cases[] = {
        {incoming, QStringLiteral("scans"), scans},
        {scans, QStringLiteral("~/Incoming"), incoming},
        {testsupport::homePath(), scans, scans},
    };
    testsupport::NoticeRecorder requests(ImportRequest::kNotificationName);
    QPointer<FilesAndFoldersDialog> chooser;
    ASSERT_NO_FATAL_FAILURE(openImportChooser(chooser));
    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    for (const auto &each : cases) {
        SCOPED_TRACE(each.typed.toStdString());
        // Each case starts from its own directory, with the field focused and empty before typing.
        chooser->setDirectory(each.from);
        name->setFocus();
        name->clear();
        QTest::keyClicks(name, each.typed);
        QTest::keyClick(name, Qt::Key_Return);
        // Waits up to 5 s for the chooser's directory to become the typed folder. The QPointer
        // turns null if the chooser closed.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return chooser && chooser->directory().absolutePath() == each.opened; }, 5000))
            << (chooser ? chooser->directory().absolutePath().toStdString() : "the chooser closed");
        EXPECT_TRUE(chooser->isVisible());
        EXPECT_TRUE(name->text().isEmpty());
        EXPECT_TRUE(chooser->selectedFiles().isEmpty()) << chooser->selectedFiles().join(u' ').toStdString();
        EXPECT_FALSE(name->completer() && name->completer()->popup()->isVisible())
            << "the typed path's completions cover the chooser";
        // Return again, with nothing chosen in the opened folder, takes nothing.
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(chooser && chooser->isVisible()) << "the chooser took something and closed";
    }
    EXPECT_TRUE(requests.objects.isEmpty()) << "a typed folder was imported";
    // Closes the chooser without taking anything.
    chooser->reject();
}

// The chooser's detail list shows a size and a kind whole.
TEST(FilesAndFoldersDialogColumns, HoldASizeAndAKindWhole)
{
    // Built alone with no parent window. Column 1 must fit a size and column 2 a kind, each sample
    // text plus 12 of margin.
    FilesAndFoldersDialog chooser(nullptr, QStringLiteral("Import"), QStringLiteral("Import"));
    const auto *tree = chooser.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(tree);
    const QFontMetrics metrics(tree->font());
    EXPECT_GE(tree->header()->sectionSize(1), metrics.horizontalAdvance(QStringLiteral("118 bytes")) + 12);
    EXPECT_GE(tree->header()->sectionSize(2), metrics.horizontalAdvance(QStringLiteral("pdf File")) + 12);
}

// Quit is asked for from any of the program's windows, not only from the
// one that holds the menu bar (the scanner's, say).
TEST_F(WindowMenusTest, QuitIsAskedForFromAnotherWindow)
{
    open();
    // A plain widget stands for another of the program's top-level windows and is made the active
    // one.
    QWidget scanner;
    scanner.show();
    scanner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scanner));
    // The offscreen platform binds no key to quitting; the desktops bind Ctrl+Q.
    const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q);
    menus->itemQuit()->setShortcut(ctrlQ);
    // The spy counts triggered signals; a count of one shows that the shortcut typed into the
    // other window reached the menu bar's Quit.
    QSignalSpy quit(menus->itemQuit(), &QAction::triggered);
    QTest::keySequence(&scanner, ctrlQ);
    EXPECT_EQ(quit.count(), 1);
}

} // namespace
