/*
 * Tests the second side bar's data source using a fixture that stores folders, collections, smart
 * folders, tags, groups and documents, then loads the source. Most tests build records, call
 * loadSub, and switch to a tree with switchByNodeType before reading it, because the outline and
 * node lookups read the current tree. An indented outline of titles is compared with the expected
 * rows. Other checks cover row kinds, selection rules, stored expansion, scroll and selection,
 * badge counts, and the documents each row lists. The records, SideBarSettings and notifications
 * are shared state that the source reads during load and while the test runs.
 */
#include "SubSideBarFixture.h"

#include "database/DocumentEdits.h"
#include "database/LibraryNotices.h"
#include "platform/foundation/UserDefaults.h"
#include "sidebar/SideBarCountCoordinator.h"
#include "sidebar/SideBarSettings.h"
#include "sidebar/SubSideBarDocuments.h"

#include <QAbstractItemModelTester>

namespace {

using namespace sbtest;
namespace docs = subsidebardocuments;

// An empty subclass, so TEST_F can use this name and the parameterized selection suite can reuse
// the same fixture.
class SubSideBarTest : public SubSideBarFixture { };

// ------------------------------------------------------------ load and switch

TEST_F(SubSideBarTest, EmptyLibraryShowsTheFixedRowsOfEachTree)
{
    loadSub();
    // Fatal mode stops the test at the first model consistency breach, including breaches raised
    // while the trees are switched below.
    QAbstractItemModelTester tester(sub->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Two emissions are expected, one per switch, and the second carries the Untagged node.
    QSignalSpy changes(sub.get(), &SubSideBarDataSource::nodeChange);
    sub->switchByNodeType(QWNodeTypeCollections);
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS"}));
    EXPECT_EQ(sub->selectedNode(), sub->uncollectionNode());
    sub->switchByNodeType(QWNodeTypeTags);
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS"}));
    // An empty tags tree still shows "Untagged"'s documents.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.last().first().value<QWNode *>(), sub->untagNode());
    // A header never shows a count, though the counter gives it one.
    sub->tagsRoot()->setRightNumber(4);
    SideBarCellContent header;
    header.number = 4;
    // The cell comes in with 4, the same count the root holds, and dressCell must reset it to 0
    // for a header.
    sub->dressCell(header, sub->tagsRoot(), false);
    EXPECT_EQ(header.number, 0);
    // The documents tree has no outline rows, and after switching to it the source reports single
    // selection.
    sub->switchByNodeType(QWNodeTypeDocuments);
    EXPECT_TRUE(subOutline().isEmpty());
    EXPECT_FALSE(sub->allowsMultipleSelection());
}

TEST_F(SubSideBarTest, TreesKeepTheStoredOrderAndLeaveOutTrashedRecords)
{
    auto second = storedNode(QStringLiteral("Second"), DBNode::Folder);
    auto first = storedNode(QStringLiteral("First"), DBNode::Collection);
    auto smart = storedNode(QStringLiteral("Smart"), DBNode::SmartFolder);
    auto trashed = storedNode(QStringLiteral("Trashed"), DBNode::Folder);
    storedChild(QStringLiteral("Inner"), DBNode::Folder, first);
    storedChild(QStringLiteral("Gone inner"), DBNode::Folder, first)->setIsTrash(true);
    // Sort IDs are set after creation, so the expected order First, Second, Smart differs from the
    // creation order Second, First, Smart. The trashed child of First must still drop out while
    // Inner stays.
    first->setSortID(1);
    second->setSortID(2);
    smart->setSortID(3);
    trashed->setIsTrash(true);
    auto work = storedTag(QStringLiteral("Work"));
    auto home = storedTag(QStringLiteral("Home"));
    auto grouped = storedTag(QStringLiteral("Grouped"));
    storedTag(QStringLiteral("Binned"))->setIsTrash(true);
    home->setSortID(0);
    work->setSortID(2);
    // Group gets sort ID 1, which places it between Home (0) and Work (2). Its member Grouped
    // shows nested under it, not at the top level.
    auto group = storedGroup(QStringLiteral("Group"), {grouped});
    group->setSortID(1);
    DataBaseEngine::dataBaseEngine().context()->save();

    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // Each nesting level adds two spaces. The fixed row and the header sit at column zero.
    EXPECT_EQ(
        subOutline(), QStringList({"Uncategorized", "COLLECTIONS", "  First", "    Inner", "  Second", "  Smart"}));
    sub->switchByNodeType(QWNodeTypeTags);
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS", "  Home", "  Group", "    Grouped", "  Work"}));
}

// Only the headers, and rows with children that are no folder, collection
// or group, are group rows; only the headers have no triangle.
TEST_F(SubSideBarTest, GroupRowsAndTrianglesFollowTheRowsKind)
{
    auto collection = storedNode(QStringLiteral("Collection"), DBNode::Collection);
    storedChild(QStringLiteral("In collection"), DBNode::Folder, collection);
    auto folder = storedNode(QStringLiteral("Folder"), DBNode::Folder);
    storedChild(QStringLiteral("In folder"), DBNode::Folder, folder);
    storedNode(QStringLiteral("Smart"), DBNode::SmartFolder);
    storedGroup(QStringLiteral("Group"), {storedTag(QStringLiteral("Grouped"))});
    storedTag(QStringLiteral("Tag"));
    DataBaseEngine::dataBaseEngine().context()->save();
    loadSub();
    // Each entry gives the expected isGroupNode and shouldShowOutlineCellForNode answers for one
    // row title, looked up in whichever tree holds it.
    const struct {
        const char *row;
        bool group, triangle;
    } cases[] = {
        {"COLLECTIONS", true, false},
        {"TAGS", true, false},
        {"Uncategorized", false, true},
        {"Untagged", false, true},
        {"Collection", false, true},
        {"Folder", false, true},
        {"In folder", false, true},
        {"Smart", false, true},
        {"Group", false, true},
        {"Tag", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        QWNode *node = subNode(QString::fromLatin1(c.row));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(sub->isGroupNode(node), c.group);
        EXPECT_EQ(sub->shouldShowOutlineCellForNode(node), c.triangle);
    }
    // A null node counts as no group.
    EXPECT_FALSE(sub->isGroupNode(nullptr));
    // A plain row with children, as a root's, is a group.
    QWNodePtr parent = QWNode::create(QStringLiteral("plain"), QWNodeTypeSmartFolder);
    parent->addChild(QWNode::create(QStringLiteral("child"), QWNodeTypeTag));
    EXPECT_TRUE(sub->isGroupNode(parent.get()));

    // The view reads the same answers from the model.
    QWNode *smart = subNode(QStringLiteral("Smart"));
    // Smart now has a child that is not a folder, so the model reports Smart as a group row. The
    // check below allows this through the internalPointer comparison, since the index's pointer is
    // the QWNode.
    smart->addChild(QWNode::create(QStringLiteral("below"), QWNodeTypeTag));
    int shown = 0;
    // Every case is looked up in both trees, and rows absent from the current tree give an invalid
    // index and are skipped. A total of 10 shows the rows were found across the two trees.
    for (const int tree : {int(QWNodeTypeCollections), int(QWNodeTypeTags)}) {
        sub->switchByNodeType(tree);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.row);
            const QModelIndex index = sub->model()->indexForNode(subNode(QString::fromLatin1(c.row)));
            if (!index.isValid())
                continue;
            ++shown;
            EXPECT_EQ(index.data(SideBarModel::IsGroupRole).toBool(), c.group || index.internalPointer() == smart);
            EXPECT_EQ(index.data(SideBarModel::ShowsOutlineCellRole).toBool(), c.triangle);
        }
    }
    EXPECT_EQ(shown, int(std::size(cases)));
}

// A stored selection whose record is gone falls back to the first row; one
// that still names a row selects it again.
TEST_F(SubSideBarTest, TheLastSelectionOfEachTreeComesBackUnlessItsRecordIsGone)
{
    auto kept = storedNode(QStringLiteral("Kept"), DBNode::Folder);
    auto tag = storedTag(QStringLiteral("Tagged"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // Selecting a row stores it as that tree's last selection, which the later switches read back.
    sub->selectNode(subNode(QStringLiteral("Kept")));
    sub->switchByNodeType(QWNodeTypeTags);
    sub->selectNode(subNode(QStringLiteral("Tagged")));

    sub->switchByNodeType(QWNodeTypeCollections);
    EXPECT_EQ(sub->selectedNode(), subNode(QStringLiteral("Kept")));
    sub->switchByNodeType(QWNodeTypeTags);
    EXPECT_EQ(sub->selectedNode(), subNode(QStringLiteral("Tagged")));

    // This overwrites the stored tags selection with an identifier that names no loaded record.
    // The next switch then falls back to Untagged.
    SideBarSettings::setLastSelectedItem(SideBarSettings::SecondTree::Tags, QStringLiteral("x-store://other/DBTag/p9"));
    sub->switchByNodeType(QWNodeTypeTags);
    EXPECT_EQ(sub->selectedNode(), sub->untagNode());
}

TEST_F(SubSideBarTest, ASwitchDuringTheLoadShowsTheTreeOnceLoaded)
{
    storedTag(QStringLiteral("Early"));
    sub = std::make_unique<SubSideBarDataSource>();
    QSignalSpy loaded(sub.get(), &SubSideBarDataSource::loaded);
    sub->initData();
    // A second initData while the first load is pending must not start another load, because
    // loaded is expected exactly once.
    sub->initData();
    sub->switchByNodeType(QWNodeTypeTags);
    // Before the load ends, only the fixed rows appear. The tree is filled in when loading
    // completes.
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS"}));
    // The event loop runs until loaded fires, and the test stops if it never does.
    ASSERT_TRUE(iftest::pumpUntil([&] { return loaded.count() > 0; }));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS", "  Early"}));
}

// A parent cycle written by a fault, and a tree thousands deep: the load
// ends, each record shown once.
TEST_F(SubSideBarTest, DeepTreesAndParentCyclesLoad)
{
    auto top = storedNode(QStringLiteral("Top"), DBNode::Folder);
    std::shared_ptr<DBNode> parent = top;
    // A chain 3000 folders deep is built directly through the engine, each folder parented to the
    // one before.
    for (int depth = 0; depth < 3000; ++depth) {
        auto child = DataBaseEngine::dataBaseEngine().createDBNode();
        child->setType(DBNode::Folder);
        child->setTitle(QStringLiteral("Level %1").arg(depth));
        child->setParent(parent.get());
        parent = child;
    }
    auto a = storedNode(QStringLiteral("A"), DBNode::Folder);
    auto b = storedChild(QStringLiteral("B"), DBNode::Folder, a);
    // A and B are now each other's parent.
    a->setParent(b.get());
    DataBaseEngine::dataBaseEngine().context()->save();
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    int rows = 0;
    // The rows are counted with an explicit stack, so the test does not recurse 3000 levels
    // itself.
    std::vector<QWNode *> stack {sub->collectionsRoot()};
    while (!stack.empty()) {
        QWNode *node = stack.back();
        stack.pop_back();
        ++rows;
        for (const auto &child : node->children())
            stack.push_back(child.get());
    }
    // One for the root, one for Top and 3000 for the levels gives 3002. The A–B cycle adds no rows
    // under the collections root.
    EXPECT_EQ(rows, 1 + 1 + 3000);
}

// Tags made elsewhere (an import, the inspector) join the end of TAGS once,
// whatever group their record names.
TEST_F(SubSideBarTest, TagsMadeElsewhereJoinTheTree)
{
    storedTag(QStringLiteral("Old"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    // Made is created after the load, so the loaded tree lacks it until the notice arrives.
    auto made = storedTag(QStringLiteral("Made"));
    // Although Made's record names a group, it is still expected at the end of TAGS, not nested
    // under a group.
    storedGroup(QStringLiteral("Group"), {made});
    storedDocument(QStringLiteral("doc"), {made});
    ObjectID gone = made->objectID();
    // Shifting the key yields an ID that matches no stored tag.
    gone.primaryKey += 1000;
    // The notice repeats Made and adds the missing ID. The outline must gain Made once and nothing
    // for the missing ID.
    librarynotice::postNewTags({made->objectID(), made->objectID(), gone});
    // Draining the main queue lets the queued handling of the notice run before the outline is
    // read.
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS", "  Old", "  Made"}));
    // The badge is 1 from the single document tagged at 212.
    EXPECT_EQ(subNode(QStringLiteral("Made"))->rightNumber(), 1);
}

// Opened folders and groups, and where each tree was scrolled to, come
// back with the tree after a reopen.
TEST_F(SubSideBarTest, OpenRowsAndScrollPointsComeBack)
{
    auto projects = storedNode(QStringLiteral("Projects"), DBNode::Collection);
    storedChild(QStringLiteral("Garden"), DBNode::Folder, projects);
    auto red = storedTag(QStringLiteral("red"));
    auto group = storedGroup(QStringLiteral("Colours"), {red});
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    sub->nodeDidExpand(subNode(QStringLiteral("Projects")));
    sub->scrollRectChange(QPointF(0, 42));
    sub->switchByNodeType(QWNodeTypeTags);
    sub->nodeDidExpand(subNode(QStringLiteral("Colours")));
    // Collapsing after expanding clears the stored flag, which is why group->expand() is false
    // below.
    sub->nodeDidCollapse(subNode(QStringLiteral("Colours")));
    EXPECT_TRUE(projects->expand());
    EXPECT_FALSE(group->expand());

    // Destroying and reloading the source stands for a reopen. The spies are attached before the
    // first switch so they catch the restore.
    sub.reset();
    loadSub();
    QSignalSpy expanded(sub.get(), &SubSideBarDataSource::expandRequested);
    QSignalSpy scrolled(sub.get(), &SubSideBarDataSource::scrollRequested);
    sub->switchByNodeType(QWNodeTypeCollections);
    QStringList opened;
    for (const auto &call : std::as_const(expanded))
        opened.append(call.first().toModelIndex().data().toString());
    // expandRequested fires for the header first, then for the stored open row.
    EXPECT_EQ(opened, QStringList({"COLLECTIONS", "Projects"}));
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_EQ(scrolled.first().first().toPointF(), QPointF(0, 42));
    expanded.clear();
    sub->switchByNodeType(QWNodeTypeTags);
    ASSERT_EQ(expanded.count(), 1) << "only TAGS; the closed group stays closed";
    EXPECT_EQ(scrolled.count(), 1) << "the tags tree was never scrolled";
}

// The main window's counting over the second side bar alone.
struct SecondSideBarCounts : SideBarCountDelegate {
    SubSideBarDataSource *source = nullptr;
    SideBarCountNodes sideBarCountNodes() override
    {
        SideBarCountNodes nodes;
        nodes.collectionsRoot = source->collectionsRoot();
        nodes.tagsRoot = source->tagsRoot();
        nodes.uncollectionNode = source->uncollectionNode();
        nodes.untagNode = source->untagNode();
        return nodes;
    }
};

// Tags typed one after another into a document's tag pop-over: each edit
// makes its tag after the count it asks for has begun, so the count knows
// nothing of it; the badge the new row came with stays.
TEST_F(SubSideBarTest, TagsMadeByTheLastEditKeepTheirCount)
{
    SideBarSettings::setShowSideBarItemCount(true);
    const auto document = storedDocument(QStringLiteral("doc"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    SecondSideBarCounts delegate;
    delegate.source = sub.get();
    SideBarCountCoordinator counts(delegate);
    // A zero wait lets counting start without delay after each refresh request.
    counts.setWaitBeforeCounting(std::chrono::milliseconds(0));
    QObject window;
    // As the window would, each tag change notification triggers a tag recount.
    platform::NotificationCenter::defaultCenter().observe(&window, librarynotice::kTagChangeNotification,
        [&](const platform::Notification &) { counts.onRefreshItemCountNotification(librarynotice::kTagCounts); });
    DocumentEdits edits;
    // The first edit gives the document the tag work. The second keeps work and adds tax, so each
    // edit creates one new tag.
    for (const QStringList &names : {QStringList {"work"}, QStringList {"work", "tax"}}) {
        edits.apply({document->objectID()}, documentchange::Tags {names});
        // This waits for all counters to finish, then drains the main queue so their results are
        // applied before the next edit.
        ASSERT_TRUE(iftest::pumpUntil([&] { return counts.runningCounters() == 0; }));
        platform::dispatch::drainMainQueue();
    }
    // Both tags must end with a badge of 1, the one tagged document.
    for (const char *name : {"work", "tax"}) {
        ASSERT_NE(subNode(QString::fromLatin1(name)), nullptr) << name;
        EXPECT_EQ(subNode(QString::fromLatin1(name))->rightNumber(), 1) << name;
    }
}

// ------------------------------------------------------------ selection

struct SelectionCase {
    const char *name;
    QStringList current;
    QStringList proposed;
    QStringList allowed;
};

class SubSideBarSelection : public SubSideBarTest, public testing::WithParamInterface<SelectionCase> { };

TEST_P(SubSideBarSelection, FollowsTheTagsTreeRules)
{
    auto grouped = storedTag(QStringLiteral("In group"));
    storedGroup(QStringLiteral("Group"), {grouped});
    storedTag(QStringLiteral("One"));
    storedTag(QStringLiteral("Two"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    const auto nodes = [this](const QStringList &titles) {
        std::vector<QWNode *> found;
        for (const QString &title : titles)
            found.push_back(subNode(title));
        return found;
    };
    // allowedSelection takes the proposed rows first and the current rows second.
    EXPECT_EQ(sub->allowedSelection(nodes(GetParam().proposed), nodes(GetParam().current)), nodes(GetParam().allowed));
}

// The cases cover these rules: a header alone keeps the current row, and Ctrl-adding Untagged to
// tags leaves Untagged alone. A shift range starting at Untagged drops both Untagged and the
// header.
INSTANTIATE_TEST_SUITE_P(Rules, SubSideBarSelection,
    testing::Values(SelectionCase {"OneTag", {"One"}, {"Two"}, {"Two"}},
        SelectionCase {"HeaderKeepsTheCurrentRow", {"One"}, {"TAGS"}, {"One"}},
        SelectionCase {"GroupWithItsOwnTag", {"Group"}, {"Group", "In group"}, {"Group", "In group"}},
        SelectionCase {"CtrlOnUntaggedSelectsItAlone", {"One", "Two"}, {"Untagged", "One", "Two"}, {"Untagged"}},
        SelectionCase {"ShiftFromUntaggedLeavesItAndTheHeaderOut", {"Untagged"},
            {"Untagged", "TAGS", "Group", "In group", "One"}, {"Group", "In group", "One"}}),
    [](const testing::TestParamInfo<SelectionCase> &info) { return std::string(info.param.name); });

TEST_F(SubSideBarTest, SeveralRowsReportTheirTagsOnceInRowOrder)
{
    auto grouped = storedTag(QStringLiteral("In group"));
    storedGroup(QStringLiteral("Group"), {grouped});
    storedTag(QStringLiteral("One"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    // Selecting several rows emits nodesChange once, carrying tag nodes.
    QSignalSpy several(sub.get(), &SubSideBarDataSource::nodesChange);
    sub->selectNodes(
        {subNode(QStringLiteral("One")), subNode(QStringLiteral("Group")), subNode(QStringLiteral("In group"))});
    ASSERT_EQ(several.count(), 1);
    const auto tags = several.first().first().value<QList<QWNode *>>();
    // The Group row and its member In group together give a single In group entry. One comes first
    // because its row comes first.
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0]->title(), QStringLiteral("One"));
    EXPECT_EQ(tags[1]->title(), QStringLiteral("In group"));
}

// ------------------------------------------------------------ documents

TEST_F(SubSideBarTest, EachRowKindShowsItsOwnDocuments)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    storedGroup(QStringLiteral("Colours"), {red, blue});
    auto collection = storedNode(QStringLiteral("Collection"), DBNode::Collection);
    auto folder = storedChild(QStringLiteral("Folder"), DBNode::Folder, collection);
    auto inner = storedChild(QStringLiteral("Inner"), DBNode::Folder, folder);
    storedDocument(QStringLiteral("both"), {red, blue}, folder);
    storedDocument(QStringLiteral("red only"), {red}, inner);
    storedDocument(QStringLiteral("plain"));
    // The trashed document carries red but must not appear in red's list.
    storedDocument(QStringLiteral("binned"), {red}, {}, true);
    loadSub();

    const struct {
        QString row;
        QStringList titles;
    } cases[] = {
        {QStringLiteral("red"), {"both", "red only"}},
        {QStringLiteral("Untagged"), {"plain"}},
        {QStringLiteral("Colours"), {"both", "red only"}},
        {QStringLiteral("Collection"), {"both", "red only"}},
        {QStringLiteral("Inner"), {"red only"}},
        {QStringLiteral("Uncategorized"), {"plain"}},
    };
    for (const auto &each : cases) {
        // The two fixed rows come from their accessors; every other row is found by title.
        QWNode *row = each.row == QLatin1String("Untagged") ? sub->untagNode()
            : each.row == QLatin1String("Uncategorized")    ? sub->uncollectionNode()
                                                            : subNode(each.row);
        ASSERT_NE(row, nullptr) << each.row.toStdString();
        EXPECT_EQ(titlesOf(docs::documentsOfNode(row)), each.titles) << each.row.toStdString();
    }
    // A null row yields an empty list.
    EXPECT_TRUE(docs::documentsOfNode(nullptr).empty());
}

// A document carrying two chosen tags is listed once, not once per tag.
TEST_F(SubSideBarTest, ASharedDocumentIsListedOnceForSeveralTags)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    storedDocument(QStringLiteral("shared"), {red, blue});
    storedDocument(QStringLiteral("blue only"), {blue});
    loadSub();
    const QList<QWNode *> chosen {subNode(QStringLiteral("red")), subNode(QStringLiteral("blue"))};
    // The shared document is listed once. The expected order puts blue only before shared, which
    // is not the creation order.
    EXPECT_EQ(titlesOf(docs::documentsOfNodes(chosen)), QStringList({"blue only", "shared"}));
    // The title joins the chosen rows' titles with " & " in the order they were given.
    EXPECT_EQ(docs::titleOfNodes(chosen), QStringLiteral("red & blue"));
}

} // namespace
