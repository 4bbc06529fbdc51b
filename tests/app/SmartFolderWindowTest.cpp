/*
 * Tests, run in the full library window, that smart folders list the documents their rules select
 * when chosen in either side bar. Smart folders are records holding archived rule rows. A folder
 * with content rules is passed to a search hook or to the window's search instead. The sheet
 * creates and edits these folders. SetUp builds two nested folders, four rated documents (one
 * binned), three smart folders and one favourite, saves them and opens the window. The select
 * helpers wait for nodeDocumentsShown so that each check sees the filled list. TearDown clears the
 * search hook, which one test replaces.
 */
#include "LibraryWindowFixture.h"

#include "app/SmartFolderCommands.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowCommandHooks.h"
#include "controls/QWRatingView.h"
#include "search/MainWindowSearch.h"
#include "search/QWSmartFolderWindowController.h"
#include "search/QWSmartRowEditor.h"
#include "sidebar/QWNode.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// The arguments come in a different order from the struct's members, which takes the title last:
// rule("metadata.rate", "Rating", ">", 3) yields {"metadata.rate", ">", 3, "Rating"}.
SmartRowData rule(const QString &left, const QString &title, const QString &center, const QVariant &right)
{
    return {left, center, right, title};
}

// Smart folders of rules on the records, in the real window: chosen in
// either side bar they list what their rules select.
class SmartFolderWindowTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        auto shelf = folder(QStringLiteral("Shelf"));
        auto inner = folder(QStringLiteral("Inner"), shelf.get());
        // A null node leaves the document outside every collection; the rate is stored in the
        // document's metadata.
        const auto rated = [](const QString &title, int rate, DBNode *node) {
            auto file = document(title);
            file->metadata()->setRate(rate);
            file->setNode(node);
            return file;
        };
        rated(QStringLiteral("Five"), 5, nullptr);
        rated(QStringLiteral("Four in shelf"), 4, inner.get());
        rated(QStringLiteral("Two in shelf"), 2, shelf.get());
        // Binned five is rated 5 like Five, yet Best lists only Five and Four in shelf, so a
        // document in the trash is not listed.
        rated(QStringLiteral("Binned five"), 5, nullptr)->setIsTrash(true);
        // Rating above 3 selects Five (5) and Four in shelf (4) but not Two in shelf (2).
        best = smartFolder(QStringLiteral("Best"), {rule("metadata.rate", "Rating", ">", qint64(3))}, true);
        // The expected list holds Four in shelf, which sits in Inner under Shelf, so the rule
        // reaches into subfolders of the shelf.
        shelved = smartFolder(QStringLiteral("Shelved"), {rule("source", "Collection", "==", shelf->nodeID())}, true);
        content = smartFolder(QStringLiteral("Words"), {rule("content", "Content", "CONTAINS[cd]", "invoice")}, true);
        // This favourite is the single child the first test finds under the library side bar's
        // favourites.
        favorite(best, DBFavorite::NodeData);
        DataBaseEngine::dataBaseEngine().save();
        open();
    }
    void TearDown() override
    {
        // One test assigns a lambda that captures its locals by reference; leaving the hook in
        // place would let a later test call into a finished frame.
        SmartFolderCommands::doSearchBySmartFolderNode() = nullptr;
        LibraryWindowTest::TearDown();
    }

    static std::shared_ptr<DBSmartFolder> smartFolder(const QString &title, const QList<SmartRowData> &rows, bool all)
    {
        auto record = insert<DBSmartFolder>("DBSmartFolder");
        record->setType(DBNode::SmartFolder);
        record->setTitle(title);
        SmartFolderData data;
        data.SmartData = rows;
        data.Operation = all;
        record->setData(data.archivedData());
        return record;
    }

    SubSideBarDataSource &second() const { return *controller->subSideBar()->dataSource(); }
    QWNode *secondNodeOf(const std::shared_ptr<DBSmartFolder> &record) const
    {
        // The row is found by the record's object URI searched from the root; callers assert the
        // pointer before they dereference it.
        return second().foundNodeByURI(second().rootNode(), record->objectID().uriRepresentation().toString());
    }

    void selectInLibrary(QWNode *node)
    {
        // The spy exists before the selection so a signal emitted inside selectNode is already
        // counted; only when nothing came does it wait, up to 10 s.
        QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
        sideBar().selectNode(node);
        if (shown.isEmpty()) {
            ASSERT_TRUE(shown.wait(10000)) << "the node's documents never showed";
        }
    }
    void selectInSecond(QWNode *node)
    {
        QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
        second().selectNode(node);
        if (shown.isEmpty()) {
            ASSERT_TRUE(shown.wait(10000)) << "the node's documents never showed";
        }
    }

    std::shared_ptr<DBSmartFolder> best, shelved, content;
};

TEST_F(SmartFolderWindowTest, RuleOnlyFoldersListTheirDocumentsInEitherSideBar)
{
    // Selecting Collections in the library side bar fills the second side bar, where the smart
    // folder rows are looked up.
    selectInLibrary(sideBar().collectionsNode());
    QWNode *bestRow = secondNodeOf(best);
    ASSERT_TRUE(bestRow);
    selectInSecond(bestRow);
    EXPECT_EQ(shownTitles(), (QStringList {"Five", "Four in shelf"}));
    selectInSecond(secondNodeOf(shelved));
    EXPECT_EQ(shownTitles(), (QStringList {"Four in shelf", "Two in shelf"}));

    // The favourite in the library side bar lists the same.
    ASSERT_EQ(sideBar().favoritesNode()->childCount(), 1);
    selectInLibrary(sideBar().favoritesNode()->children().front().get());
    EXPECT_EQ(shownTitles(), (QStringList {"Five", "Four in shelf"}));
}

// A folder with content rules shows nothing itself and hands the search
// its node, its content query and the query of its other rules.
TEST_F(SmartFolderWindowTest, ContentRulesGoToTheSearchHook)
{
    selectInLibrary(sideBar().collectionsNode());
    // The first selection happens before the hook is set, so only the empty list can be checked
    // here.
    selectInSecond(secondNodeOf(content));
    EXPECT_TRUE(shownTitles().isEmpty()) << "an empty list until the search fills it";
    std::shared_ptr<DBNode> searched;
    QVariantMap query;
    SmartFolderCommands::doSearchBySmartFolderNode()
        = [&](const std::shared_ptr<DBNode> &node, const SmartFolderContentQuery &contentQuery,
              const platform::objectstore::PredicatePtr &predicate) {
              searched = node;
              query = contentQuery;
              EXPECT_TRUE(predicate);
          };
    // Selecting Best first makes the content folder a new selection again, now with the hook in
    // place.
    selectInSecond(secondNodeOf(best));
    selectInSecond(secondNodeOf(content));
    EXPECT_EQ(searched, std::static_pointer_cast<DBNode>(content));
    // The hook stored the content query in a QVariantMap; its "Value" entry holds the searched
    // words.
    EXPECT_EQ(query.value("Value").toList(), QVariantList {"invoice"});
    EXPECT_TRUE(shownTitles().isEmpty());
}

// The window's own search takes such a folder, and its row is left idle
// when the content search ends.
TEST_F(SmartFolderWindowTest, ContentRulesAreSearchedByTheWindowsSearch)
{
    selectInLibrary(sideBar().collectionsNode());
    // The spy is attached before the selection; count() > 0 covers a search that finished before
    // the wait began.
    QSignalSpy finished(&controller->search()->run(), &SearchRun::contentSearchFinished);
    QWNode *row = secondNodeOf(content);
    selectInSecond(row);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_FALSE(row->isBusy());
}

// New Smart Folder is available once the sheet is wired; OK stores the
// folder under Collections and shows what it selects.
TEST_F(SmartFolderWindowTest, NewSmartFolderStoresTheFolderAndShowsIt)
{
    // Calling the hook opens the sheet as a child of the window, where findChild picks it up.
    ASSERT_TRUE(WindowCommandHooks::hooks().newSmartFolder);
    WindowCommandHooks::hooks().newSmartFolder();
    auto *sheet = controller->window()->findChild<QWSmartFolderWindowController *>();
    ASSERT_TRUE(sheet);
    QWSmartFolderView *list = sheet->smartFolderView();
    list->changeRowFromTitle(QStringLiteral("Rating"), list->rowEditors().first());
    // Rating 4 leaves out Four in shelf, which is rated exactly 4, so the new folder lists only
    // Five.
    static_cast<QWRatingView *>(list->rowEditors().first()->rightControl())->setRateValue(4);
    sheet->txtSmartName()->setText(QStringLiteral("Top rated"));
    QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
    sheet->btnOK()->click();
    if (shown.isEmpty()) {
        ASSERT_TRUE(shown.wait(10000));
    }
    // The library side bar stays on Collections, while the new folder is the selection in the
    // second side bar.
    EXPECT_EQ(sideBar().selectedNode(), sideBar().collectionsNode());
    QWNode *made = second().selectedNode();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->nodeType(), QWNodeTypeSmartFolder);
    EXPECT_EQ(made->title(), QStringLiteral("Top rated"));
    EXPECT_EQ(shownTitles(), QStringList {"Five"});
}

// Edit Smart Folder opens the stored rules and stores what OK gives back.
TEST_F(SmartFolderWindowTest, EditSmartFolderChangesTheStoredRules)
{
    selectInLibrary(sideBar().collectionsNode());
    QWNode *row = secondNodeOf(best);
    selectInSecond(row);
    emit second().editSmartFolderRequested(best->objectID().uriRepresentation().toString());
    auto *sheet = controller->window()->findChild<QWSmartFolderWindowController *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Best"));
    ASSERT_EQ(sheet->smartFolderView()->rowEditors().size(), 1);
    QWSmartRowEditor *rating = sheet->smartFolderView()->rowEditors().first();
    // The stored rule holds 3, the value Best was built with in SetUp.
    EXPECT_EQ(static_cast<QWRatingView *>(rating->rightControl())->rateValue(), 3);
    static_cast<QWRatingView *>(rating->rightControl())->setRateValue(4);
    sheet->txtSmartName()->setText(QStringLiteral("Very best"));
    QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
    sheet->btnOK()->click();
    if (shown.isEmpty()) {
        ASSERT_TRUE(shown.wait(10000));
    }
    // OK writes the title onto the record the fixture already holds; with rating 4 only Five stays
    // listed.
    EXPECT_EQ(best->title(), QStringLiteral("Very best"));
    EXPECT_EQ(shownTitles(), QStringList {"Five"});
}

} // namespace
