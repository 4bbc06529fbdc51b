/*
 * Checks a side bar data source loaded with two folder favourites and one tag favourite: renaming
 * rows, adding, refreshing and removing favourites, the transient importing row, per-row view
 * questions, stored row indices and the menus' actions. SetUp stores the records and favourites
 * before load(), so the loaded model already holds them. A fatal QAbstractItemModelTester then
 * watches the model for the whole test and aborts on any inconsistent model signal or index.
 * TearDown drops that tester before the fixture's own teardown, because the tester keeps a pointer
 * to the side bar's model.
 */
#include "SideBarFixture.h"
#include "controls/FileManagerReveal.h"

#include <QAbstractItemModelTester>
#include <QMenu>

namespace {

using namespace sbtest;

class SideBarInteractionTest : public SideBarFixture {
protected:
    void SetUp() override
    {
        SideBarFixture::SetUp();
        // Both folders and the tag are stored records; the favourites below point at them, so the
        // order here is required.
        projects = storedNode(QStringLiteral("Projects"), DBNode::Folder);
        archive = storedNode(QStringLiteral("Archive"), DBNode::Folder);
        urgent = storedTag(QStringLiteral("Urgent"));
        // The third argument orders the favourites: 1, 2, 3 gives Projects, Archive, Urgent, which
        // favoriteTitles() is later compared against.
        storeFavorite(projects, DBFavorite::NodeData, 1);
        storeFavorite(archive, DBFavorite::NodeData, 2);
        storeFavorite(urgent, DBFavorite::TagData, 3);
        load();
        // Created only after load(), so it checks the fully built model and every later insert or
        // remove.
        tester = std::make_unique<QAbstractItemModelTester>(
            sideBar->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void TearDown() override
    {
        // Reset first: the fixture's teardown destroys the side bar whose model the tester still
        // observes.
        tester.reset();
        SideBarFixture::TearDown();
    }

    // Gives the favourites section's child titles in row order, so a comparison checks both
    // membership and order.
    QStringList favoriteTitles() const
    {
        QStringList titles;
        for (const QWNodePtr &child : sideBar->favoritesNode()->children())
            titles.append(child->title());
        return titles;
    }

    static QString uriOf(const ManagedObjectPtr &record) { return record->objectID().uriRepresentation().toString(); }

    // Counts only DBFavorite records not flagged isNeedDelete, so a favourite marked for deletion
    // no longer counts as stored.
    int storedFavoriteCount()
    {
        return int(DataBaseEngine::dataBaseEngine()
                       .queryRecordByName(
                           QStringLiteral("DBFavorite"), predicateWithFormat(QStringLiteral("isNeedDelete == NO")))
                       .size());
    }

    std::shared_ptr<DBNode> projects, archive;
    std::shared_ptr<DBTag> urgent;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(SideBarInteractionTest, RenamesOfFolderFavourites)
{
    QWNode *node = nodeTitled(QStringLiteral("Projects"));
    ASSERT_NE(node, nullptr);
    // Counts emissions across all cases below, so each case's refusals value is a running total,
    // not a per-case figure.
    QSignalSpy refused(sideBar.get(), &SideBarDataSource::renameRefused);
    const QModelIndex index = sideBar->model()->indexForNode(node);
    EXPECT_TRUE(sideBar->model()->flags(index).testFlag(Qt::ItemIsEditable));
    // Each case gives the input text, the expected setData result, the title then expected on both
    // the row and its record, and the running refusal count. Comparing with siblings ignores case
    // ("ARCHIVE" is refused), yet the row's own name in another case is accepted. Blank or
    // unchanged text returns false without a refusal signal. In " Plans\r\nfor 2027\n" the line
    // ends become single spaces and the ends are trimmed, giving "Plans for 2027".
    const struct {
        const char *text;
        bool taken;
        const char *title;
        int refusals;
    } cases[] = {
        {"projects", true, "projects", 0}, // a change of case only
        {"ARCHIVE", false, "projects", 1}, // a sibling's name
        {"   \n ", false, "projects", 1}, // blanks
        {" Plans\r\nfor 2027\n", true, "Plans for 2027", 1}, // line ends inside
        {"Plans for 2027", false, "Plans for 2027", 1}, // unchanged
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sideBar->model()->setData(index, QString::fromUtf8(c.text)), c.taken) << c.text;
        EXPECT_EQ(node->title(), QString::fromUtf8(c.title)) << c.text;
        EXPECT_EQ(projects->title(), QString::fromUtf8(c.title)) << c.text;
        EXPECT_EQ(refused.count(), c.refusals) << c.text;
    }
    // A 5000-character title is refused with a signal, raising the running total from 1 to 2 and
    // leaving the title unchanged.
    EXPECT_FALSE(sideBar->model()->setData(index, QString(5000, QLatin1Char('x'))));
    EXPECT_EQ(refused.count(), 2);
    EXPECT_EQ(node->title(), QStringLiteral("Plans for 2027"));
    // Tags are not renamed here.
    EXPECT_FALSE(sideBar->model()->setData(sideBar->model()->indexForNode(nodeTitled(QStringLiteral("Urgent"))), "x"));
}

TEST_F(SideBarInteractionTest, FavouritesAreAddedStoredAndRemoved)
{
    auto tag = storedTag(QStringLiteral("Later"));
    // Stands for a row of the second side bar: it carries the stored tag as its record and a count
    // of 12.
    auto secondBarNode = QWNode::create(QStringLiteral("Later"), QWNodeTypeTag);
    secondBarNode->setData(ManagedObjectPtr(tag));
    secondBarNode->setRightNumber(12);
    QSignalSpy changes(sideBar.get(), &SideBarDataSource::nodeChange);
    sideBar->favoriteNode(secondBarNode.get());
    // A row with no record adds no favourite and emits no nodeChange, so one favourite and one
    // change are expected.
    sideBar->favoriteNode(QWNode::create(QStringLiteral("no record"), QWNodeTypeTag).get());
    EXPECT_EQ(favoriteTitles(), QStringList({"Projects", "Archive", "Urgent", "Later"}));
    // The test expects the newly added favourite to become the selection, carrying over the second
    // bar's count.
    QWNode *added = sideBar->selectedNode();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->title(), QStringLiteral("Later"));
    EXPECT_EQ(added->rightNumber(), 12);
    ASSERT_EQ(changes.count(), 1);
    // The three favourites from SetUp plus "Later" are stored.
    EXPECT_EQ(storedFavoriteCount(), 4);

    // Counts and renames of the second side bar follow.
    secondBarNode->setRightNumber(5);
    // Refreshing by the second bar's row copies its new count onto the matching favourite.
    sideBar->refreshFavoriteByNode(secondBarNode.get());
    EXPECT_EQ(added->rightNumber(), 5);
    tag->setName(QStringLiteral("Much later"));
    // A Rename notification names the tag by its URI; the favourite re-reads the record's new
    // name.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("FavoriteNodeChange"),
        QVariantMap {{QStringLiteral("Type"), QStringLiteral("Rename")}, {QStringLiteral("URI"), QUrl(uriOf(tag))}});
    EXPECT_EQ(added->title(), QStringLiteral("Much later"));
    // A Remove notification drops Archive's row from the section but, as checked at the end, not
    // its stored record.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("FavoriteNodeChange"),
        QVariantMap {
            {QStringLiteral("Type"), QStringLiteral("Remove")}, {QStringLiteral("URI"), QUrl(uriOf(archive))}});
    EXPECT_EQ(favoriteTitles(), QStringList({"Projects", "Urgent", "Much later"}));

    // Unfavourite through the menu of the selected row, down to the last.
    for (const char *title : {"Projects", "Urgent", "Much later"}) {
        QWNode *node = nodeTitled(QString::fromUtf8(title));
        sideBar->selectNode(node);
        // The caller owns the returned menu; a favourite's menu is expected to hold exactly one
        // action, tagged UnfavoriteTag.
        std::unique_ptr<QMenu> menu(sideBar->menuForNode(node));
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->data().toInt(), SideBarDataSource::UnfavoriteTag);
        menu->actions().first()->trigger();
    }
    // Once the last favourite is gone, the outline holds only the fixed sections.
    EXPECT_EQ(outline(), fixedSections());
    // Archive's favourite stays stored: the second side bar removes its record.
    EXPECT_EQ(storedFavoriteCount(), 1);
}

TEST_F(SideBarInteractionTest, ImportingRowComesAndGoes)
{
    // Spies on the model itself, so they count the model's row signals rather than side bar
    // signals.
    QSignalSpy inserted(sideBar->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(sideBar->model(), &QAbstractItemModel::rowsRemoved);
    sideBar->showImportingNode(true);
    // Showing the row a second time is expected to insert nothing, so a single insertion is
    // counted.
    sideBar->showImportingNode(true);
    ASSERT_NE(sideBar->importingNode(), nullptr);
    EXPECT_TRUE(sideBar->importingNode()->isBusy());
    // The library section goes from its five fixed rows to six while the importing row is shown.
    EXPECT_EQ(sideBar->libraryNode()->childCount(), 6);
    EXPECT_EQ(inserted.count(), 1);
    sideBar->showImportingNode(false);
    EXPECT_EQ(sideBar->importingNode(), nullptr);
    EXPECT_EQ(sideBar->libraryNode()->childCount(), 5);
    EXPECT_EQ(removed.count(), 1);
}

TEST_F(SideBarInteractionTest, ViewQuestionsByKindOfRow)
{
    QSignalSpy before(sideBar.get(), &SideBarDataSource::beforeNodeWillChange);
    // The LIBRARY header is not selectable, and asking about it emits nothing.
    EXPECT_FALSE(sideBar->shouldSelectNode(sideBar->libraryNode()));
    EXPECT_EQ(before.count(), 0);
    sideBar->selectNode(sideBar->trashNode());
    // Asking about a selectable row emits beforeNodeWillChange carrying the row that is selected
    // now (trash), not the row asked about.
    EXPECT_TRUE(sideBar->shouldSelectNode(sideBar->documentsNode()));
    ASSERT_EQ(before.count(), 1);
    EXPECT_EQ(before.first().first().value<QWNode *>(), sideBar->trashNode());

    QSignalSpy changes(sideBar.get(), &SideBarDataSource::nodeChange);
    // While set, selecting a row emits no nodeChange; after clearing it, the next selection emits
    // one.
    sideBar->setNotLoadData(true);
    sideBar->selectNode(sideBar->recentNode());
    EXPECT_EQ(changes.count(), 0);
    sideBar->setNotLoadData(false);
    sideBar->selectNode(sideBar->flaggedNode());
    EXPECT_EQ(changes.count(), 1);

    // Focus rows are 30 high; other rows, and a null node, get the default 26.
    EXPECT_EQ(sideBar->heightOfRowByNode(sideBar->focusNode()), 30.0);
    EXPECT_EQ(sideBar->heightOfRowByNode(sideBar->recentNode()), 26.0);
    EXPECT_EQ(sideBar->heightOfRowByNode(nullptr), 26.0);
    EXPECT_TRUE(sideBar->isGroupNode(sideBar->libraryNode()));
    EXPECT_FALSE(sideBar->isGroupNode(nodeTitled(QStringLiteral("Projects"))));
    EXPECT_FALSE(sideBar->shouldShowOutlineCellForNode(sideBar->favoritesNode()));
    EXPECT_TRUE(sideBar->shouldShowOutlineCellForNode(sideBar->recentNode()));
    EXPECT_FALSE(
        sideBar->model()->flags(sideBar->model()->indexForNode(sideBar->libraryNode())).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(sideBar->acceptDropFileByNode(sideBar->documentsNode()));
    EXPECT_FALSE(sideBar->acceptDropFileByNode(sideBar->trashNode()));

    std::unique_ptr<QMenu> trash(sideBar->menuForNode(sideBar->trashNode()));
    ASSERT_TRUE(trash);
    QSignalSpy emptyTrash(sideBar.get(), &SideBarDataSource::emptyTrashRequested);
    // The trash menu's first action asks for the trash to be emptied through a signal, not
    // directly.
    trash->actions().first()->trigger();
    EXPECT_EQ(emptyTrash.count(), 1);
    EXPECT_EQ(sideBar->menuForNode(sideBar->recentNode()), nullptr);
    EXPECT_EQ(sideBar->menuForNode(nullptr), nullptr);

    // Lists each section header followed by its rows, as flat actions.
    std::unique_ptr<QMenu> navigation(sideBar->duplicateMenuWithDataSource());
    // Three headers with their rows: 1 + 5, 1 + 5, 1 + 3.
    EXPECT_EQ(navigation->actions().size(), 16);
    // Action 2 comes right after the LIBRARY header and its first row; triggering it is expected
    // to select the tags row.
    navigation->actions().at(2)->trigger();
    EXPECT_EQ(sideBar->selectedNode(), sideBar->tagsNode());
}

TEST_F(SideBarInteractionTest, AStoredRowNamesTheSameNodeAtTheNextStart)
{
    // Rows: LIBRARY 0, its five 1-5, FOCUS 6, its five 7-11, FAVORITES 12,
    // Projects 13, Archive 14, Urgent 15.
    const std::vector<std::pair<QWNode *, int>> cases {{sideBar->documentsNode(), 1}, {sideBar->trashNode(), 5},
        {sideBar->recentNode(), 7}, {nodeTitled(QStringLiteral("Archive")), 14},
        {nodeTitled(QStringLiteral("Urgent")), 15}};
    // A running import's row is gone at the next start, so it moves no row.
    sideBar->showImportingNode(true);
    for (const auto &[node, row] : cases) {
        SCOPED_TRACE(row);
        ASSERT_NE(node, nullptr);
        sideBar->selectNode(node);
        // Selecting a row stores its index; nodeAtRow must turn that number back into the same
        // node.
        EXPECT_EQ(sideBar->lastSelectedInfo()->value(QStringLiteral("DataIndexValue")).toInt(), row);
        EXPECT_EQ(sideBar->nodeAtRow(row), node);
    }
    EXPECT_EQ(sideBar->nodeAtRow(0), sideBar->libraryNode());
    // Urgent at row 15 is the last row, so 16 is past the end; both it and -1 give null.
    EXPECT_EQ(sideBar->nodeAtRow(16), nullptr);
    EXPECT_EQ(sideBar->nodeAtRow(-1), nullptr);
}

TEST_F(SideBarInteractionTest, ValuesForTheMainWindow)
{
    auto parent = QWNode::create(QStringLiteral("Parent"), QWNodeTypeFolder);
    // The parent has no children yet, so this is the plain first suggestion.
    const QString first = sideBar->newSubFolderNameByNode(parent.get());
    // Stored in upper case so the next suggestion must avoid names that differ only in case.
    parent->addChild(QWNode::create(first.toUpper(), QWNodeTypeFolder));
    const QString second = sideBar->newSubFolderNameByNode(parent.get());
    EXPECT_NE(second.toLower(), first.toLower());
    parent->addChild(QWNode::create(second, QWNodeTypeFolder));
    const QString third = sideBar->newSubFolderNameByNode(parent.get());
    EXPECT_NE(third, second);
    // After two taken names, the third suggestion is expected to end in '3'.
    EXPECT_TRUE(third.endsWith(QLatin1Char('3'))) << third.toStdString();

    // Before any selection, the stored index is -1.
    EXPECT_EQ(sideBar->lastSelectedInfo()->value(QStringLiteral("DataIndexValue")).toInt(), -1);
    sideBar->selectNode(sideBar->recentNode());
    EXPECT_EQ(sideBar->lastSelectedInfo()->value(QStringLiteral("DataIndexValue")).toInt(), 7);
    EXPECT_EQ(sideBar->lastSelectedInfo()->value(QStringLiteral("Name")).toString(), QStringLiteral("LIBRARY"));

    const QString watchedFolder = watched_;
    // A watched folder arrives by notification with its URL, title and type, and becomes a row
    // titled "Watched".
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
        QVariantMap {{QStringLiteral("Path"), QUrl::fromLocalFile(watchedFolder)},
            {QStringLiteral("Title"), QStringLiteral("Watched")}, {QStringLiteral("Type"), QStringLiteral("Folder")}});
    sideBar->selectNode(nodeTitled(QStringLiteral("Watched")));
    // Selecting the watched folder's row leaves no stored selection info at all.
    EXPECT_FALSE(sideBar->lastSelectedInfo().has_value());
    // Nothing to show for a folder that is gone.
    EXPECT_FALSE(revealInFileManager(watched_ + QStringLiteral("/gone")));
    EXPECT_FALSE(revealInFileManager(QString()));
}

// The navigation menu's items, a context menu's items and the watched
// folders' add button each reach their own operation.
TEST_F(SideBarInteractionTest, MenuItemsAndTheAddButtonReachTheirOperations)
{
    std::unique_ptr<QMenu> navigation(sideBar->duplicateMenuWithDataSource());
    // onNavMenuChange takes the action itself; action 2 selects the tags row, as the triggered
    // action did in the test above.
    sideBar->onNavMenuChange(navigation->actions().at(2));
    EXPECT_EQ(sideBar->selectedNode(), sideBar->tagsNode());
    sideBar->onNavMenuChange(navigation->actions().at(0));
    // A header action or a null action changes nothing, so the tags row stays selected.
    sideBar->onNavMenuChange(nullptr);
    EXPECT_EQ(sideBar->selectedNode(), sideBar->tagsNode()) << "a header names no row";

    std::unique_ptr<QMenu> trash(sideBar->menuForNode(sideBar->trashNode()));
    ASSERT_TRUE(trash);
    QSignalSpy emptyTrash(sideBar.get(), &SideBarDataSource::emptyTrashRequested);
    sideBar->outlineViewItemMenuClick(trash->actions().first());
    // A null action is ignored, so only the first call empties the trash.
    sideBar->outlineViewItemMenuClick(nullptr);
    EXPECT_EQ(emptyTrash.count(), 1);

    QSignalSpy addFolder(sideBar.get(), &SideBarDataSource::addIndexFolderRequested);
    // The add button only requests a new watched folder through a signal.
    sideBar->onNewDocumentSourceByNode();
    EXPECT_EQ(addFolder.count(), 1);
}

} // namespace
