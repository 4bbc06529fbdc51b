// Removing one watched folder, from its row or from the preferences, takes
// that folder away and nothing else: the other folders keep their rows in
// sight, the selection stays where its row still is, and the documents shown
// lose the removed folder's. Neither a removal nor a sync changes the view
// the user has of the documents still shown.
#include "WindowPanelsFixture.h"

#include "app/BoardTiles.h"
#include "app/MenuCommands.h"
#include "app/WindowToolBar.h"
#include "browserdata/QWViewSizeManager.h"
#include "dialogs/DocumentSourceRemoval.h"
#include "dialogs/DocumentSources.h"
#include "documents/DocumentsSettings.h"
#include "documents/NodeViewMemory.h"
#include "indexfolder/QWIndexFolderManager.h"
#include "indexfolder/QWIndexFolderSyncer.h"
#include "platform/foundation/NotificationCenter.h"
#include "testsupport/NoticeRecorder.h"
#include "testsupport/TempHome.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>

#include <chrono>

namespace {

class IndexFolderRemovalTest : public WindowPanelsTest {
protected:
    void SetUp() override
    {
        WindowPanelsTest::SetUp();
        QWIndexFolderSyncer::setIdleLookInterval(std::chrono::milliseconds(50));
    }

    // A watched folder holding one document of that title, added as the Add
    // Folder command adds it and synced.
    QString addFolder(const QString &title)
    {
        const QString path = testsupport::homePath() + QLatin1Char('/') + title;
        QDir().mkpath(path);
        QFile file(path + QLatin1Char('/') + title + QStringLiteral(".pdf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0);
        file.close();
        const qsizetype before = synced.objects.size();
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
            QVariantMap {{QStringLiteral("Path"), path}, {QStringLiteral("Type"), QStringLiteral("Folder")},
                {QStringLiteral("Title"), title}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return synced.objects.size() > before; }, 30000))
            << "the first sync of " << title.toStdString() << " never ended";
        return path;
    }
    // As the remove sheet of the row and the preferences' Source pane do.
    static void removeFolder(const QString &path)
    {
        DocumentSourceRemoval::remove(path);
        documentsources::postRemoveIndexFolder(path);
    }
    QWNode *row(const QString &title) const
    {
        for (const QWNodePtr &child : sideBar().indexFolderNode()->children())
            if (child->title() == title)
                return child.get();
        return nullptr;
    }
    // The row is drawn where the user can click it: its section is unfolded.
    bool inSight(QWNode *node) const
    {
        const QWSideBarOutlineView *view = controller->librarySideBar()->view();
        const QModelIndex index = sideBar().model()->indexForNode(node);
        return index.isValid() && !view->visualRect(index).isEmpty();
    }

    // Selects the node as a click on its row does, so that the node left
    // remembers its view.
    void click(QWNode *node)
    {
        sideBar().shouldSelectNode(node);
        showNode(node);
    }

    testsupport::NoticeRecorder synced {IndexFolderSyncFinished};
};

TEST_F(IndexFolderRemovalTest, TheOtherFoldersKeepTheirRowsAndTheShownDocumentsFollow)
{
    open();
    addFolder(QStringLiteral("kept"));
    enum class Shown { Documents, Kept, Removed };
    const struct {
        const char *removed;
        Shown selected;
        Shown selectedAfter;
    } cases[] = {
        {"gone1", Shown::Documents, Shown::Documents},
        {"gone2", Shown::Kept, Shown::Kept},
        {"gone3", Shown::Removed, Shown::Documents},
    };
    // The removed folders' titles sort before "kept", as the shown titles are.
    for (const auto &c : cases) {
        const QString title = QString::fromUtf8(c.removed);
        SCOPED_TRACE(c.removed);
        const QString removed = addFolder(title);
        const auto node = [&](Shown shown) {
            return shown == Shown::Documents ? sideBar().documentsNode()
                : shown == Shown::Kept       ? row(QStringLiteral("kept"))
                                             : row(title);
        };
        showNode(sideBar().documentsNode());
        ASSERT_TRUE(waitForShown({title, QStringLiteral("kept")})) << shownTitles().join(u',').toStdString();
        showNode(node(c.selected));
        removeFolder(removed);
        EXPECT_EQ(row(title), nullptr);
        EXPECT_TRUE(inSight(row(QStringLiteral("kept")))) << "the other folder left the side bar";
        EXPECT_EQ(sideBar().selectedNode(), node(c.selectedAfter));
        EXPECT_TRUE(waitForShown({QStringLiteral("kept")})) << shownTitles().join(u',').toStdString();
    }
}

// The list, the grouping, the selection and an open tile the user chose
// since the node was last left stay when a watched folder goes or is
// synced, which the user did not ask to change them.
TEST_F(IndexFolderRemovalTest, TheViewTheUserHasStaysWhenAFolderGoesOrIsSynced)
{
    DocumentsSettings::setDocumentRecentFilterType(2);
    const QStringList flagged {"d1", "d2", "d3"};
    for (const QString &title : flagged + QStringList {"d4", "d5"}) {
        records.insert(title, document(title));
        records[title]->metadata()->setDateModified(QDateTime::currentDateTimeUtc());
        records[title]->metadata()->setLabel(flagged.contains(title) ? 2 : 0);
    }
    ASSERT_TRUE(context().save());
    open();
    enum class Change { Removed, Synced };
    enum class Shown { Documents, Recent, FlagTile };
    const struct {
        const char *name;
        Shown shown;
        Change change;
    } cases[] = {
        {"Documents, a folder removed", Shown::Documents, Change::Removed},
        {"Documents, a folder synced", Shown::Documents, Change::Synced},
        {"Recent, a folder removed", Shown::Recent, Change::Removed},
        {"Recent, a folder synced", Shown::Recent, Change::Synced},
        {"a flag's tile, a folder removed", Shown::FlagTile, Change::Removed},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = QStringLiteral("w%1").arg(++made);
        const QString folder = addFolder(title);
        if (c.shown == Shown::FlagTile) {
            // The folder's document is flagged too, and leaves the tile with it.
            showNode(sideBar().documentsNode());
            ASSERT_TRUE(QTest::qWaitFor([&] { return pairOf(title).has_value(); }, 10000));
            const QWItemDataPtr item = controller->documentSections()
                                           .sections()
                                           .at(pairOf(title)->sectionIndex())
                                           ->datas()
                                           .at(pairOf(title)->itemIndex())
                                           .value<QWItemDataPtr>();
            item->data()->metadata()->setLabel(2);
            ASSERT_TRUE(context().save());
        }
        QWNode *node = c.shown == Shown::Documents ? sideBar().documentsNode()
            : c.shown == Shown::Recent             ? sideBar().recentNode()
                                                   : sideBar().flaggedNode();
        // Left once in the grid, so that the node remembers the grid.
        controller->menuCommands()->menuSwitchViewModeClick(QWViewSizeManager::kDisplayModeIcon);
        for (QWNode *shown : {node, sideBar().trashNode(), node})
            click(shown);
        if (c.shown == Shown::FlagTile)
            controller->boardTiles()->onSectionFlagViewClick(
                controller->documentSections().sections().at(0)->datas().at(0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pairOf(QStringLiteral("d3")).has_value(); }, 10000));
        if (c.shown == Shown::FlagTile) {
            EXPECT_EQ(shownTitles(), flagged + QStringList {title});
        }
        controller->menuCommands()->menuSwitchViewModeClick(QWViewSizeManager::kDisplayModeList);
        const int grouping = NodeViewMemory::currentSortInfo().value(QStringLiteral("GroupType")).toInt() == 4 ? 5 : 4;
        if (c.shown == Shown::Documents)
            controller->toolBar()->onGroupButtonsClick({{QStringLiteral("Tag"), grouping}});
        select({"d2", "d3"});
        ASSERT_EQ(selectedTitles().size(), 2);

        if (c.change == Change::Removed) {
            removeFolder(folder);
        } else {
            QFile file(folder + QStringLiteral("/new.pdf"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0);
            file.close();
            const qsizetype before = synced.objects.size();
            QWIndexFolderManager::IndexFolderManager().syncIndexFolder(
                sideBar().indexFolderByPath(folder), {{QStringLiteral("ActionType"), QStringLiteral("TopLevel")}});
            ASSERT_TRUE(QTest::qWaitFor([&] { return synced.objects.size() > before; }, 30000));
            QCoreApplication::processEvents();
        }

        EXPECT_TRUE(QWViewSizeManager::viewSizeManager().isListMode());
        if (c.shown == Shown::Documents) {
            EXPECT_EQ(NodeViewMemory::currentSortInfo().value(QStringLiteral("GroupType")).toInt(), grouping);
            EXPECT_EQ(shownTitles().contains(QStringLiteral("new")), c.change == Change::Synced)
                << shownTitles().join(u',').toStdString();
        }
        QStringList selected = selectedTitles();
        selected.sort();
        EXPECT_EQ(selected, QStringList({"d2", "d3"}));
        if (c.shown == Shown::FlagTile) {
            EXPECT_TRUE(controller->boardTiles()->backShown());
            EXPECT_EQ(shownTitles(), flagged);
        }
        if (c.change == Change::Synced)
            removeFolder(folder);
    }
}

} // namespace

// A watched folder that is gone, right-clicked, offers its menu alone, not
// beside the alert its opening raises; its Remove asks in one dialog, in the
// words the library uses for the folders it watches.
TEST_F(IndexFolderRemovalTest, AGoneFolderRightClickedAsksOneThingAtATime)
{
    open();
    const QString path = addFolder(QStringLiteral("gone"));
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("gone"))->boolShowWarning(); }, 10000));
    showNode(sideBar().documentsNode());
    const auto openDialogs = [] {
        QStringList titles;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(window) && window->isVisible())
                titles.append(window->windowTitle() + QLatin1Char('|') + window->accessibleName());
        return titles;
    };
    ASSERT_TRUE(openDialogs().isEmpty()) << openDialogs().join(u',').toStdString();

    QWSideBarOutlineView *view = controller->librarySideBar()->view();
    const QModelIndex gone = sideBar().model()->indexForNode(row(QStringLiteral("gone")));
    ASSERT_TRUE(inSight(row(QStringLiteral("gone"))));
    const QPoint at = view->visualRect(gone).center();
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &rightClick);
    QCoreApplication::processEvents();
    QMenu *menu = view->shownContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(openDialogs().isEmpty()) << "an alert beside the menu: " << openDialogs().join(u',').toStdString();
    EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());

    QAction *remove = menu->actions().value(1);
    ASSERT_TRUE(remove && remove->text() == QStringLiteral("Remove"));
    menu->close();
    remove->trigger();
    QCoreApplication::processEvents();
    const QStringList shown = openDialogs();
    ASSERT_EQ(shown.size(), 1) << shown.join(u',').toStdString();
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Remove Index Folder|"))) << shown.first().toStdString();
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialog->reject();
    QCoreApplication::processEvents();
}
