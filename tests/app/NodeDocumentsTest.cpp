/*
 * Checks NodeDocuments::planForNode, which turns a NodeContent description of a side-bar node into
 * a Plan. The plan holds the items to show, an item view type, the board or panel to show, an
 * optional search, a placeholder flag and a warning. The helpers build NodeContent by hand for
 * each node kind, with records from the RoadTest helpers, and shown reduces a plan to its item
 * titles. The tests cover library nodes, smart folders through a replaceable lister, folder
 * subtrees, tags, watched folders matched by exact path, and a table mapping node types to views.
 */
#include "RoadFixture.h"

#include "app/SideBarNodeContent.h"
#include "sidebar/QWNode.h"

namespace {

class NodeDocumentsTest : public RoadTest {
protected:
    static QStringList shown(const NodeContent &node) { return titlesOf(NodeDocuments::planForNode(node).items); }
    // A node of the given type with no record, tag or children, so only the type can steer the
    // plan.
    static NodeContent node(int type)
    {
        NodeContent content;
        content.nodeType = type;
        return content;
    }
    // Wraps a folder record with hand-built children, the same shape the plan walks to gather a
    // subtree.
    static NodeContent folderNode(const std::shared_ptr<DBNode> &record, QList<NodeContent> children = {})
    {
        NodeContent content = node(QWNodeTypeFolder);
        content.dbNode = record;
        content.children = std::move(children);
        return content;
    }
    // Inserts a DBIndexFolder record with the given path and wraps it as an index folder node.
    static NodeContent indexNode(const QString &path)
    {
        auto record = insert<DBIndexFolder>("DBIndexFolder");
        record->setPath(path);
        NodeContent content = node(QWNodeTypeIndexFolder);
        content.indexFolder = record;
        return content;
    }
    static std::shared_ptr<DBFileInfo> trashed(const QString &title)
    {
        auto file = document(title);
        file->setIsTrash(true);
        return file;
    }
};

TEST_F(NodeDocumentsTest, LibraryNodesListTheirDocuments)
{
    document(QStringLiteral("live"));
    trashed(QStringLiteral("binned"));
    // Trashed and also marked for deletion, so the Trash plan must leave it out and show only
    // binned.
    trashed(QStringLiteral("purging"))->setIsNeedDelete(true);

    EXPECT_EQ(shown(node(QWNodeTypeDocuments)), QStringList {"live"});
    const NodeDocuments::Plan trash = NodeDocuments::planForNode(node(QWNodeTypeTrash));
    EXPECT_EQ(titlesOf(trash.items), QStringList {"binned"});
    // Trash uses a plain list, unlike the Documents view type.
    EXPECT_EQ(trash.itemViewType, ItemViewType::PlainList);
    EXPECT_FALSE(NodeDocuments::planForNode(node(QWNodeTypeDocuments)).showNoDocumentView);
}

// A smart folder's rules decide through the lister its module sets: with
// content rules the plan carries the search that will fill the view.
TEST_F(NodeDocumentsTest, SmartFoldersListThroughTheirLister)
{
    auto picked = document(QStringLiteral("picked"));
    document(QStringLiteral("left out"));
    auto record = insert<DBSmartFolder>("DBSmartFolder");
    int asked = 0;
    int searched = 0;
    // The lister stays set for every later plan until reset, which is why the test sets it back to
    // null at its end.
    NodeDocuments::setSmartFolderLister([&](const std::shared_ptr<DBNode> &smartFolder) {
        ++asked;
        EXPECT_EQ(smartFolder, std::static_pointer_cast<DBNode>(record));
        // Titled words, it returns no items and a search callback, which counts calls so the test
        // sees it run exactly once.
        if (smartFolder->title() == QLatin1StringView("words"))
            return NodeDocuments::SmartFolderDocuments {{}, [&searched] { ++searched; }};
        return NodeDocuments::SmartFolderDocuments {{itemForRecord(picked.get())}, {}};
    });
    NodeContent smart = node(QWNodeTypeSmartFolder);
    // With no record on the node, the plan is built without asking the lister at all.
    EXPECT_TRUE(shown(smart).isEmpty()) << "no record, nothing";
    EXPECT_EQ(asked, 0);
    smart.dbNode = record;
    const NodeDocuments::Plan plan = NodeDocuments::planForNode(smart);
    EXPECT_EQ(titlesOf(plan.items), QStringList {"picked"});
    EXPECT_FALSE(plan.search);
    record->setTitle(QStringLiteral("words"));
    const NodeDocuments::Plan words = NodeDocuments::planForNode(smart);
    EXPECT_TRUE(words.items.isEmpty());
    ASSERT_TRUE(words.search);
    words.search();
    EXPECT_EQ(searched, 1);
    NodeDocuments::setSmartFolderLister(nullptr);
    // With no lister set, a smart folder yields no items even with a record.
    EXPECT_TRUE(NodeDocuments::planForNode(smart).items.isEmpty());
}

TEST_F(NodeDocumentsTest, AnEmptyLibraryShowsThePlaceholderOnDocumentsOnly)
{
    // Nothing was inserted, so the library is empty. The placeholder shows on Documents but not on
    // the Trash.
    EXPECT_TRUE(NodeDocuments::planForNode(node(QWNodeTypeDocuments)).showNoDocumentView);
    EXPECT_FALSE(NodeDocuments::planForNode(node(QWNodeTypeTrash)).showNoDocumentView);
}

TEST_F(NodeDocumentsTest, AFolderShowsItsWholeSubtree)
{
    auto top = folder(QStringLiteral("Top"));
    auto middle = folder(QStringLiteral("Middle"), top.get());
    auto leaf = folder(QStringLiteral("Leaf"), middle.get());
    document(QStringLiteral("inMiddle"))->setNode(middle.get());
    document(QStringLiteral("inLeaf"))->setNode(leaf.get());
    trashed(QStringLiteral("binned"))->setNode(leaf.get());
    document(QStringLiteral("elsewhere"));

    const NodeContent tree = folderNode(top, {folderNode(middle, {folderNode(leaf)})});
    // The documents in Middle and Leaf show from Top. The trashed one in Leaf and the unfiled
    // elsewhere do not.
    EXPECT_EQ(shown(tree), (QStringList {"inLeaf", "inMiddle"}));
    // A node that lost its record shows nothing, nor do its children.
    EXPECT_TRUE(shown(folderNode(nullptr, {folderNode(leaf)})).isEmpty());
}

TEST_F(NodeDocumentsTest, ATagShowsItsLiveDocuments)
{
    auto work = tag(QStringLiteral("work"));
    document(QStringLiteral("tagged"))->addTagsObject(work.get());
    trashed(QStringLiteral("binned"))->addTagsObject(work.get());
    document(QStringLiteral("plain"));
    NodeContent content = node(QWNodeTypeTag);
    content.tag = work;
    EXPECT_EQ(shown(content), QStringList {"tagged"});
    // A tag node without a tag record shows nothing.
    EXPECT_TRUE(shown(node(QWNodeTypeTag)).isEmpty());
}

TEST_F(NodeDocumentsTest, AWatchedFolderListsOnlyWhatLiesBelowItExactly)
{
    indexedDocument(QStringLiteral("/x/Docs/a.pdf"));
    indexedDocument(QStringLiteral("/x/Docs/sub/b.pdf"));
    indexedDocument(QStringLiteral("/x/Docs2/c.pdf"));
    indexedDocument(QStringLiteral("/x/docs/d.pdf"));
    indexedDocument(QStringLiteral("/x/Docs/gone.pdf"))->setIsTrash(true);

    // Docs2 shares the prefix and docs differs only in case; neither matches. The trashed gone.pdf
    // is left out, and titles are file names without extension.
    EXPECT_EQ(shown(indexNode(QStringLiteral("/x/Docs"))), (QStringList {"a", "b"}));
    // A trailing slash on the watched path gives the same result.
    EXPECT_EQ(shown(indexNode(QStringLiteral("/x/Docs/"))), (QStringList {"a", "b"}));
    NodeContent sub = node(QWNodeTypeSubIndexFolder);
    sub.folderPath = QStringLiteral("/x/Docs/sub");
    // A sub index folder is matched by folderPath, not by a record, and sees only b.
    EXPECT_EQ(shown(sub), QStringList {"b"});
}

TEST_F(NodeDocumentsTest, TheFolderTreeCollectorTakesEachFolderOnceWithoutCaseMixUps)
{
    indexedDocument(QStringLiteral("/x/Docs/a.pdf"));
    indexedDocument(QStringLiteral("/x/Docs/sub/b.pdf"));
    indexedDocument(QStringLiteral("/x/docs/d.pdf"));
    NodeContent sub = node(QWNodeTypeSubIndexFolder);
    sub.folderPath = QStringLiteral("/x/Docs/sub");
    NodeContent top = indexNode(QStringLiteral("/x/Docs"));
    top.children = {sub};
    NodeContent cloud = node(QWNodeTypeICloud);
    cloud.children = {top};
    // b lies below both Docs and its sub node yet is listed once, and lowercase docs is still kept
    // apart.
    EXPECT_EQ(shown(cloud), (QStringList {"a", "b"}));
}

TEST_F(NodeDocumentsTest, AMissingWatchedFolderShowsNothingAndSaysWhy)
{
    indexedDocument(QStringLiteral("/nowhere/a.pdf"));
    NodeContent missing = indexNode(QStringLiteral("/nowhere"));
    // With the warning flag set, the plan stays empty and carries the warning, even though a
    // document lies under the path.
    missing.boolShowWarning = true;
    const NodeDocuments::Plan plan = NodeDocuments::planForNode(missing);
    EXPECT_TRUE(plan.items.isEmpty());
    EXPECT_EQ(plan.warning,
        QStringLiteral("The folder this index folder points to cannot be reached. Please connect its disk again."));
}

TEST_F(NodeDocumentsTest, SideBarNodesAreReadWithTheirSubtrees)
{
    auto top = folder(QStringLiteral("Top"));
    auto inner = folder(QStringLiteral("Inner"), top.get());
    document(QStringLiteral("deep"))->setNode(inner.get());
    // Side-bar nodes made from the records convert through nodeContentOf with their children, so
    // deep in Inner shows from Top.
    const QWNodePtr topNode = QWNode::createWithDBNode(top);
    topNode->addChild(QWNode::createWithDBNode(inner));
    EXPECT_EQ(shown(nodeContentOf(*topNode)), QStringList {"deep"});

    indexedDocument(QStringLiteral("/x/Docs/sub/b.pdf"));
    indexedDocument(QStringLiteral("/x/Docs2/c.pdf"));
    EXPECT_EQ(
        shown(nodeContentOf(*QWNode::createWithSubIndexFolder(QStringLiteral("/x/Docs/sub/")))), QStringList {"b"});
}

// One table row: a node type and the board and item view its plan must choose.
struct ShowCase {
    int nodeType;
    NodeDocuments::Show show;
    ItemViewType itemViewType;
};

class NodeShowTable : public NodeDocumentsTest, public testing::WithParamInterface<ShowCase> { };

TEST_P(NodeShowTable, NodeTypeChoosesTheView)
{
    // Nodes here carry no records, so the node type alone picks the board and the view.
    const NodeDocuments::Plan plan = NodeDocuments::planForNode(node(GetParam().nodeType));
    EXPECT_EQ(plan.show, GetParam().show);
    EXPECT_EQ(plan.itemViewType, GetParam().itemViewType);
}

INSTANTIATE_TEST_SUITE_P(Types, NodeShowTable,
    testing::Values(ShowCase {QWNodeTypeRecent, NodeDocuments::Show::RecentBoard, ItemViewType::Documents},
        ShowCase {QWNodeTypeFlagged, NodeDocuments::Show::FlaggedBoard, ItemViewType::FlagTiles},
        ShowCase {QWNodeTypeFileType, NodeDocuments::Show::FileTypeBoard, ItemViewType::FileTypeTiles},
        ShowCase {QWNodeTypeAuthor, NodeDocuments::Show::AuthorBoard, ItemViewType::AuthorTiles},
        ShowCase {QWNodeTypeDocumentDate, NodeDocuments::Show::DocumentDateBoard, ItemViewType::DocumentDateTiles},
        ShowCase {QWNodeTypeTags, NodeDocuments::Show::SecondSideBar, ItemViewType::Documents},
        ShowCase {QWNodeTypeCollections, NodeDocuments::Show::SecondSideBar, ItemViewType::Documents},
        ShowCase {QWNodeTypeImporting, NodeDocuments::Show::Importing, ItemViewType::Documents},
        ShowCase {QWNodeTypeSafeBox, NodeDocuments::Show::SafeBox, ItemViewType::Documents},
        ShowCase {QWNodeTypeSmartFolder, NodeDocuments::Show::List, ItemViewType::Documents},
        ShowCase {5, NodeDocuments::Show::List, ItemViewType::Documents}));

} // namespace
