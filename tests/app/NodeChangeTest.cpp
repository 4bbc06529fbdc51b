/*
 * Drives a whole library window through its controller to check that the document view follows the
 * selected side-bar node. It also checks that the typed title filter, its overlay text and the
 * status line stay in step with what the grid shows. The fixture seeds five documents, two of them
 * trashed, and four tags, two of them on no document. It then saves, opens the window and makes
 * sure Documents is selected. Each test changes the selection or the shown documents by some
 * route, then waits up to a bound for the shown titles to settle.
 */
#include "LibraryWindowFixture.h"

#include "app/DocumentCommands.h"
#include "app/SubSideBarHookup.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWItemData.h"
#include "controls/QWButtonGroups.h"
#include "controls/QWHorizontalStretchButton.h"
#include "controls/QWSplitView.h"
#include "database/NodeKind.h"
#include "platform/foundation/NotificationCenter.h"
#include "search/SearchTitleOverlay.h"
#include "sidebar/QWNode.h"
#include "sidebar/SubSideBarDataSource.h"
#include "theme/QWThemeObject.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// What the document view shows as the selection moves, however it moves:
// the shown documents follow the selected node.
class NodeChangeTest : public LibraryWindowTest {
protected:
    // Documents shows three live titles: abacus with red, abbey with blue, and untagged other. abx
    // box and xylophone sit only in the Trash, where both contain an x.
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        red = tag(QStringLiteral("red"));
        blue = tag(QStringLiteral("blue"));
        document(QStringLiteral("abacus"))->addTagsObject(red.get());
        document(QStringLiteral("abbey"))->addTagsObject(blue.get());
        document(QStringLiteral("other"));
        // Tags no document has.
        tag(QStringLiteral("green"));
        tag(QStringLiteral("grey"));
        document(QStringLiteral("abx box"))->setIsTrash(true);
        document(QStringLiteral("xylophone"))->setIsTrash(true);
        // Saved before open so the window reads the seeded records rather than unsaved ones.
        ASSERT_TRUE(context().save());
        open();
        // select waits for nodeDocumentsShown, so it is only called when the selection really has
        // to move to Documents.
        if (sideBar().selectedNode() != sideBar().documentsNode())
            select(sideBar().documentsNode());
    }

    void select(QWNode *node)
    {
        // The spy exists before selectNode, so a signal emitted synchronously inside it is still
        // caught. The wait runs only when nothing came yet.
        QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
        sideBar().selectNode(node);
        if (shown.isEmpty()) {
            ASSERT_TRUE(shown.wait(10000)) << "the node's documents never showed";
        }
    }
    // Each character of the string becomes one key click on the collection view, which is how the
    // typed title filter is fed.
    void type(const char *keys) const
    {
        for (const char *key = keys; *key; ++key)
            QTest::keyClick(controller->collectionView(), *key);
    }
    SubSideBarDataSource &second() const { return *controller->subSideBar()->dataSource(); }
    // Exact title match among the direct children of the second side bar's tags root; returns null
    // when no row matches.
    QWNode *secondRow(const QString &title) const
    {
        for (const QWNodePtr &row : second().tagsRoot()->children())
            if (row->title() == title)
                return row.get();
        return nullptr;
    }
    // Sorted, because the expected lists are compared whole with shownTitles() and their written
    // order should not matter.
    static QStringList titles(std::initializer_list<const char *> names)
    {
        QStringList list;
        for (const char *name : names)
            list.append(QString::fromUtf8(name));
        list.sort();
        return list;
    }
    // Waits for what the document view shows to settle on `expected`.
    bool shows(const QStringList &expected) const
    {
        // Polls for up to five seconds and returns false on timeout without reporting what was
        // last shown.
        return QTest::qWaitFor([&] { return shownTitles() == expected; }, 5000);
    }

    // Kept from SetUp so the merge test can read the tags' object IDs and the rename test can
    // rename blue on the record itself.
    std::shared_ptr<DBTag> red, blue;
};

TEST_F(NodeChangeTest, TheTypedTitleFilterIsDroppedWithTheNode)
{
    type("ab");
    EXPECT_EQ(shownTitles(), titles({"abacus", "abbey"}));
    select(sideBar().trashNode());
    // Had ab stayed with the Trash, x would narrow it to abx box alone; seeing both trashed titles
    // proves the filter restarted with the node.
    type("x");
    EXPECT_EQ(shownTitles(), titles({"abx box", "xylophone"})) << "the Trash is filtered by what was typed there";
}

// A typed filter is never invisible: its text stays over the grid while it
// filters, the status counts what the grid shows, and both go with it.
TEST_F(NodeChangeTest, TheTypedFilterStaysInSightAndIsCountedWhileItFilters)
{
    // zq matches no title, so it checks that an empty result still keeps the overlay up and counts
    // zero.
    const struct {
        const char *keys;
        QStringList shown;
        QString status;
    } cases[] = {
        {"ab", titles({"abacus", "abbey"}), QStringLiteral("2 documents found")},
        {"zq", {}, QStringLiteral("0 documents found")},
    };
    // Each case ends with Escape and waits for the three live documents, so the next case starts
    // unfiltered.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        type(c.keys);
        ASSERT_TRUE(shows(c.shown));
        auto *overlay = controller->window()->findChild<SearchTitleOverlay *>();
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_FALSE(overlay->isHideTimerActive()) << "the typed text fades while it still filters";
        EXPECT_EQ(overlay->text(), QString::fromLatin1(c.keys));
        EXPECT_TRUE(controller->labItemCount()->isVisibleTo(controller->window()));
        EXPECT_EQ(controller->labItemCount()->text(), c.status);
        QTest::keyClick(controller->collectionView(), Qt::Key_Escape);
        ASSERT_TRUE(shows(titles({"abacus", "abbey", "other"})));
        EXPECT_EQ(controller->labItemCount()->text(), QStringLiteral("3 documents"));
        // The overlay hides through a timer, so its hiding is waited for rather than checked at
        // once.
        EXPECT_TRUE(QTest::qWaitFor([overlay] { return overlay->isHidden(); }, 5000));
    }
    // Another node drops the filter, and its text with it.
    type("ab");
    auto *overlay = controller->window()->findChild<SearchTitleOverlay *>();
    ASSERT_TRUE(overlay && overlay->isVisible());
    select(sideBar().trashNode());
    EXPECT_TRUE(QTest::qWaitFor([overlay] { return overlay->isHidden(); }, 5000));
}

// Escape ends the typed filter, as its text says, also once the focus has
// left the grid for another part of the window.
TEST_F(NodeChangeTest, EscapeEndsTheTypedFilterWhereverTheFocusIsInTheWindow)
{
    const struct {
        const char *name;
        std::function<QWidget *()> focused;
    } cases[] = {
        {"the library side bar", [this] { return static_cast<QWidget *>(controller->librarySideBar()->view()); }},
        {"the second side bar", [this] { return static_cast<QWidget *>(controller->subSideBar()->view()); }},
        {"the window itself", [this] { return controller->window(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        type("ab");
        ASSERT_TRUE(shows(titles({"abacus", "abbey"})));
        auto *overlay = controller->window()->findChild<SearchTitleOverlay *>();
        ASSERT_TRUE(overlay && overlay->isVisible());
        // The key goes to the focused widget of the case rather than the collection view, so the
        // window itself must route Escape to the filter.
        QTest::keyClick(c.focused(), Qt::Key_Escape);
        EXPECT_TRUE(shows(titles({"abacus", "abbey", "other"}))) << "the filter stayed";
        EXPECT_TRUE(QTest::qWaitFor([overlay] { return overlay->isHidden(); }, 5000));
        // Escape ends only the filter; the side-bar selection stays on Documents.
        EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());
    }
}

// The documents shown anew, by the search or by another grouping, are
// shown whole: the typed filter goes with its text, and the next key starts
// a new one.
TEST_F(NodeChangeTest, TheTypedFilterGoesWhenTheDocumentsAreShownAnew)
{
    // Clicks, at its centre, each button of btnGroupButtons whose data map has a Tag entry equal
    // to tag. A failed ASSERT inside returns from this lambda only, not from the test.
    const auto clickGrouping = [this](int tag) {
        auto *groups = controller->window()->findChild<QWButtonGroups *>(QStringLiteral("btnGroupButtons"));
        ASSERT_NE(groups, nullptr);
        // QList::value gives an empty QVariant past the end of datas(), whose Tag then reads as 0.
        for (size_t i = 0; i < groups->buttons().size(); ++i)
            if (groups->datas().value(int(i)).toMap().value(QStringLiteral("Tag")).toInt() == tag)
                QTest::mouseClick(groups->buttons()[i], Qt::LeftButton, {}, groups->buttons()[i]->rect().center());
    };
    const struct {
        const char *name;
        std::function<void()> showAnew;
    } cases[] = {
        {"refilled by the search", [this] { controller->refillFromShownDocuments(); }},
        {"grouped by kind", [&] { clickGrouping(5); }},
        {"grouped by title", [&] { clickGrouping(1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        type("ab");
        ASSERT_TRUE(shows(titles({"abacus", "abbey"})));
        auto *overlay = controller->window()->findChild<SearchTitleOverlay *>();
        ASSERT_TRUE(overlay && overlay->isVisible());
        c.showAnew();
        ASSERT_TRUE(shows(titles({"abacus", "abbey", "other"})));
        EXPECT_TRUE(QTest::qWaitFor([overlay] { return overlay->isHidden(); }, 5000)) << "the filter's text stays";
        EXPECT_EQ(controller->labItemCount()->text(), QStringLiteral("3 documents"));
        // o matches only other. Had ab been kept, abo would match nothing, so seeing other proves
        // a fresh filter started.
        type("o");
        EXPECT_TRUE(shows(titles({"other"}))) << "the next key adds to a filter no longer shown";
        QTest::keyClick(controller->collectionView(), Qt::Key_Escape);
        ASSERT_TRUE(shows(titles({"abacus", "abbey", "other"})));
    }
}

TEST_F(NodeChangeTest, TheLibraryButtonWearsTheNodesIconAndTitle)
{
    auto *button = controller->window()->findChild<QWHorizontalStretchButton *>(QStringLiteral("btnLibraryNav"));
    ASSERT_NE(button, nullptr);
    // Trash first, then back to Documents, so both a change away and a return are checked.
    for (QWNode *node : {sideBar().trashNode(), sideBar().documentsNode()}) {
        select(node);
        // The icon is the theme object named by the node kind's iconName, and the button must show
        // its mousedown sprite image.
        QWThemeObject *icon
            = QWThemeObject::themeObjectWithName(QString::fromLatin1(NodeKind::of(node->nodeType()).iconName));
        ASSERT_TRUE(icon && icon->spriteImage() && icon->spriteImage()->mousedown());
        EXPECT_EQ(button->icon(), icon->spriteImage()->mousedown());
        EXPECT_EQ(button->title(), node->title());
    }
}

TEST_F(NodeChangeTest, TheInspectorsSplitViewMovingBringsTheStatusLineUpToTheSelection)
{
    // Selects the first item of the first section, so a refreshed status reads one of the three
    // documents.
    controller->collectionView()->selectItemIndexWithSectionIndexSet({0, 0});
    // The stale text means only a refresh caused by the notification below can produce the
    // expected line.
    controller->labItemCount()->setText(QStringLiteral("stale"));
    // The notification carries the right split view as its object, the one that must trigger the
    // refresh.
    platform::NotificationCenter::defaultCenter().post(
        QWSplitView::kToogledChangeNotification, QVariant::fromValue<QObject *>(controller->rightSplitView()));
    EXPECT_EQ(controller->labItemCount()->text(), QStringLiteral("1 of 3 selected"));
}

TEST_F(NodeChangeTest, ANewFolderWithTheSelectionShowsTheSelection)
{
    // All three documents are selected, so the new folder should hold and show all three.
    controller->collectionView()->selectAll();
    controller->documentCommands()->menuAddFolderFromSelection();
    EXPECT_EQ(sideBar().selectedNode(), sideBar().collectionsNode());
    EXPECT_TRUE(shows(titles({"abacus", "abbey", "other"})));
    ASSERT_NE(second().selectedNode(), nullptr);
    // The second side bar must land on the new folder node itself, not just keep some row
    // selected.
    EXPECT_EQ(second().selectedNode()->nodeType(), QWNodeTypeFolder);
}

TEST_F(NodeChangeTest, ANewGroupOfTheSelectedTagsShowsTheirDocuments)
{
    select(sideBar().tagsNode());
    // red is on abacus and blue on abbey, so a group of both should show the two of them.
    second().selectNodes({secondRow(QStringLiteral("red")), secondRow(QStringLiteral("blue"))});
    ASSERT_NE(second().addTagGroupFromSelection(), nullptr);
    EXPECT_TRUE(shows(titles({"abacus", "abbey"})));
}

TEST_F(NodeChangeTest, AMergedTagShowsTheDocumentsOfTheTagsItMerged)
{
    select(sideBar().tagsNode());
    second().selectNode(secondRow(QStringLiteral("red")));
    // Both tag records are merged by URI into a new tag named purple, which must become the
    // selected row.
    const QStringList uris {
        red->objectID().uriRepresentation().toString(), blue->objectID().uriRepresentation().toString()};
    ASSERT_NE(second().mergeTags(uris, QStringLiteral("purple")), nullptr);
    ASSERT_NE(second().selectedNode(), nullptr);
    EXPECT_EQ(second().selectedNode()->title(), QStringLiteral("purple"));
    EXPECT_TRUE(shows(titles({"abacus", "abbey"})));
}

// A tag renamed in the second side bar shows under its new name on the
// shown documents that carry it, and on no other: by the notice of the road
// every change of tags takes, and by the side bar's report of the rename
// for a document that notice did not reach.
TEST_F(NodeChangeTest, ARenamedTagShowsOnTheShownDocumentsThatCarryIt)
{
    // The rows read below come from the second side bar, so it must be up before secondRow can
    // find them.
    ASSERT_TRUE(waitForSecondSideBar());
    // Finds the shown item with the given title in the shared data source, or returns an empty
    // pointer.
    const auto shownItem = [](const QString &title) {
        for (const QWBrowserItemPtr &item : QWDataSourceManager::shareDataSourceManager().dataSource()->values())
            if (const auto document = std::dynamic_pointer_cast<QWItemData>(item); document->title() == title)
                return document;
        return QWItemDataPtr();
    };
    const QWItemDataPtr abacus = shownItem(QStringLiteral("abacus"));
    const QWItemDataPtr abbey = shownItem(QStringLiteral("abbey"));
    ASSERT_TRUE(abacus && abbey);
    // Content is loaded first so that tagObjects holds the tag names the rename is expected to
    // update.
    abacus->loadDataContent();
    abbey->loadDataContent();

    ASSERT_TRUE(second().renameNode(secondRow(QStringLiteral("red")), QStringLiteral("crimson")));
    EXPECT_EQ(abacus->tagObjects(), QStringList {QStringLiteral("crimson")});
    EXPECT_EQ(abbey->tagObjects(), QStringList {QStringLiteral("blue")});

    // Renamed with no notice of the road: the side bar's report alone.
    QWNode *row = secondRow(QStringLiteral("blue"));
    // Renamed straight on the record and saved, so no tag-change notice runs and only the emitted
    // nodeRenamed can update abbey.
    blue->setName(QStringLiteral("navy"));
    ASSERT_TRUE(context().save());
    emit second().nodeRenamed(row);
    EXPECT_EQ(abbey->tagObjects(), QStringList {QStringLiteral("navy")});
    // abacus carries red, now crimson, not blue, so this second rename leaves it as it was.
    EXPECT_EQ(abacus->tagObjects(), QStringList {QStringLiteral("crimson")});
}

// Tags that no document has say so, as an empty Untagged row does.
TEST_F(NodeChangeTest, EmptyTagsSayTheyHaveNoDocuments)
{
    select(sideBar().tagsNode());
    // One empty tag gives the singular text and two empty tags the plural. Any selected tag with
    // documents means there are documents to show, so no empty text.
    const struct {
        const char *name;
        QStringList rows;
        QString text;
    } cases[] = {
        {"an empty tag", {"green"}, QStringLiteral("No documents have this tag.")},
        {"a tag with documents", {"red"}, QString()},
        {"empty tags", {"green", "grey"}, QStringLiteral("No documents have these tags.")},
        {"an empty tag and one with documents", {"green", "red"}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QWNode *> rows;
        for (const QString &title : c.rows)
            rows.push_back(secondRow(title));
        second().selectNodes(rows);
        // The failure message prints the empty text actually shown.
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->collectionView()->emptyText() == c.text; }, 5000))
            << controller->collectionView()->emptyText().toStdString();
    }
}

TEST_F(NodeChangeTest, EmptyingTheTrashSelectsAndShowsTheTrash)
{
    // Emptying the Trash moves the selection to the Trash and shows the two trashed documents.
    controller->documentCommands()->onEmptyTrashClosed();
    EXPECT_EQ(sideBar().selectedNode(), sideBar().trashNode());
    EXPECT_TRUE(shows(titles({"abx box", "xylophone"})));
}

TEST_F(NodeChangeTest, ASelectionThatGoesTakesItsDocumentsWithIt)
{
    // With no node selected, the view must end up empty rather than keep showing Documents.
    sideBar().selectNode(nullptr);
    EXPECT_EQ(sideBar().selectedNode(), nullptr);
    EXPECT_TRUE(shows({}));
}

} // namespace
