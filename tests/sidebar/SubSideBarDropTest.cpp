/*
 * Tests how the sub side bar data source judges and carries out drops. It covers which row moves
 * the collection and tag trees allow, and refuses rows claimed by another process. It also checks
 * that moved rows keep their order through a reload, and that dragged tags carry their object IDs.
 * Dropped files must become import requests, and a drop of documents needs a connected receiver.
 * dragOnto builds mime data from titled rows with mimeDataForNodes, keeps it in dragged and asks
 * validateDrop about it. acceptDrop is then called with the same kept data. Import requests are
 * caught in SetUp by observing the ImportRequest notification.
 */
#include "SubSideBarFixture.h"

#include "browser/ItemDragPayload.h"
#include "browser/ItemTagging.h"
#include "import/ImportRequest.h"

#include <QMimeData>

namespace {

using namespace sbtest;

class SubSideBarDropTest : public SubSideBarFixture {
protected:
    void SetUp() override
    {
        SubSideBarFixture::SetUp();
        // Each notification is turned back into an ImportRequest and appended, so the imports list
        // holds one request per accepted file drop, in drop order.
        platform::NotificationCenter::defaultCenter().observe(
            &observer, ImportRequest::kNotificationName, [this](const platform::Notification &note) {
                imports.append(ImportRequest::fromMap(note.object.toMap()));
            });
    }

    // Starts a drag of the rows and answers a drop of it on the place.
    SideBarDropAnswer dragOnto(
        const QStringList &rows, const QString &onto, int childIndex = -1, bool fromThisProcess = true)
    {
        // Rows are found by title with subNode, so every title in a case must be unique within the
        // loaded trees.
        std::vector<QWNode *> nodes;
        for (const QString &row : rows)
            nodes.push_back(subNode(row));
        // The mime data is kept in the fixture so that a later acceptDrop can carry out the same
        // drag. A new drag replaces the data of the previous one.
        dragged.reset(sub->mimeDataForNodes(nodes));
        // When no drag data could be made, an empty answer is returned and validateDrop is never
        // called.
        if (!dragged)
            return {};
        // A childIndex of -1 means a drop onto the row itself. Any other value means the gap
        // before that child of the row, as in the CollectionBetweenTopRows case at 0.
        return sub->validateDrop(request(*dragged, fromThisProcess), subNode(onto), childIndex);
    }

    // The action is always a move. The file-drop test switches a copy of the request to CopyAction
    // afterwards.
    static SideBarDropRequest request(const QMimeData &data, bool fromThisProcess = true)
    {
        SideBarDropRequest each;
        each.mimeData = &data;
        each.action = Qt::MoveAction;
        each.fromThisProcess = fromThisProcess;
        return each;
    }

    // Walks parent links until it reaches null, so the node counts as inside its own tree when it
    // is the root itself.
    static bool isInsideTree(const QWNode *node, const QWNode *root)
    {
        for (; node; node = node->parent()) {
            if (node == root)
                return true;
        }
        return false;
    }

    std::unique_ptr<QMimeData> dragged;
    QList<ImportRequest> imports;
};

// One drop rule. The name picks the tree, rows are dragged by title onto the onto row at
// childIndex, and accepted is the expected answer.
struct RowDropCase {
    const char *name;
    QStringList rows;
    const char *onto;
    int childIndex;
    bool accepted;
};

class SubSideBarRowDrop : public SubSideBarDropTest, public testing::WithParamInterface<RowDropCase> { };

TEST_P(SubSideBarRowDrop, FollowsTheTreeRules)
{
    // Only red is placed in Colours. Blue stays ungrouped, Other group stays empty, and Seeds sits
    // inside Garden, which sits inside the Projects collection.
    auto red = storedTag(QStringLiteral("red"));
    storedTag(QStringLiteral("blue"));
    storedGroup(QStringLiteral("Colours"), {red});
    storedGroup(QStringLiteral("Other group"), {});
    auto collection = storedNode(QStringLiteral("Projects"), DBNode::Collection);
    auto folder = storedChild(QStringLiteral("Garden"), DBNode::Folder, collection);
    storedChild(QStringLiteral("Seeds"), DBNode::Folder, folder);
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    storedNode(QStringLiteral("Smart"), DBNode::SmartFolder);
    storedNode(QStringLiteral("Other collection"), DBNode::Collection);
    loadSub();
    // Every tag case name starts with "Tag", including TagGroup… and TagsFromUntagged, so the
    // prefix test is enough to pick the tags tree. All other names pick the collections tree.
    sub->switchByNodeType(
        QString::fromUtf8(GetParam().name).startsWith(QLatin1String("Tag")) ? QWNodeTypeTags : QWNodeTypeCollections);
    const auto answer = dragOnto(GetParam().rows, QString::fromUtf8(GetParam().onto), GetParam().childIndex);
    EXPECT_EQ(answer.accepted(), GetParam().accepted);
}

// The cases show the rules in pairs. Dropping Other collection onto Projects is refused, but
// dropping it between the top rows at index 0 is accepted. A folder may not go into its own child
// Seeds. A tag dropped onto another tag is accepted and lands beside it. A drag that mixes
// Untagged with blue is refused as a whole.
INSTANTIATE_TEST_SUITE_P(Rules, SubSideBarRowDrop,
    testing::Values(RowDropCase {"FolderIntoFolder", {"Receipts"}, "Garden", -1, true},
        RowDropCase {"FolderIntoItsOwnChild", {"Garden"}, "Seeds", -1, false},
        RowDropCase {"FolderOntoUncategorized", {"Receipts"}, "Uncategorized", -1, false},
        RowDropCase {"SmartFolderOntoUncategorized", {"Smart"}, "Uncategorized", -1, false},
        RowDropCase {"FolderOntoSmartFolder", {"Receipts"}, "Smart", -1, false},
        RowDropCase {"CollectionIntoCollection", {"Other collection"}, "Projects", -1, false},
        RowDropCase {"CollectionBetweenTopRows", {"Other collection"}, "COLLECTIONS", 0, true},
        RowDropCase {"TagIntoGroup", {"blue"}, "Colours", -1, true},
        RowDropCase {"TagOntoTagLandsBesideIt", {"blue"}, "red", -1, true},
        RowDropCase {"TagOntoUntagged", {"blue"}, "Untagged", -1, false},
        RowDropCase {"TagGroupIntoGroup", {"Other group"}, "Colours", -1, false},
        RowDropCase {"TagGroupOntoTags", {"Other group"}, "TAGS", -1, true},
        RowDropCase {"TagsFromUntagged", {"Untagged", "blue"}, "Colours", -1, false}),
    [](const testing::TestParamInfo<RowDropCase> &info) { return std::string(info.param.name); });

// A drag from another process that claims to carry rows is refused: the
// rows it would name are this process's own.
TEST_F(SubSideBarDropTest, RowsFromAnotherProcessAreRefused)
{
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    storedNode(QStringLiteral("Garden"), DBNode::Folder);
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // The real drag data is refused once it is marked as coming from another process.
    EXPECT_FALSE(dragOnto({"Receipts"}, "Garden", -1, false).accepted());
    QMimeData forged;
    // This hand-made payload carries only the row format name and one byte. It goes through
    // request() with fromThisProcess left true, and the test expects a refusal even so.
    forged.setData(QStringLiteral("DragDropSideBarNode"), "1");
    EXPECT_FALSE(sub->validateDrop(request(forged), subNode(QStringLiteral("Garden")), -1).accepted());
}

TEST_F(SubSideBarDropTest, MovedRowsKeepTheirPlaceAcrossAReopen)
{
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    storedNode(QStringLiteral("Garden"), DBNode::Folder);
    storedNode(QStringLiteral("Taxes"), DBNode::Folder);
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    storedGroup(QStringLiteral("Colours"), {});
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // Taxes goes into Garden first, which leaves Receipts at 0 and Garden at 1 among the top rows.
    ASSERT_TRUE(dragOnto({"Taxes"}, "Garden").accepted());
    ASSERT_TRUE(sub->acceptDrop(request(*dragged), subNode(QStringLiteral("Garden")), -1));
    // Index 2 is the gap after Garden, so Receipts moves to the end. This gives the Garden, Taxes,
    // Receipts order checked after the reopen.
    ASSERT_TRUE(dragOnto({"Receipts"}, "COLLECTIONS", 2).accepted());
    ASSERT_TRUE(sub->acceptDrop(request(*dragged), sub->collectionsRoot(), 2));
    sub->switchByNodeType(QWNodeTypeTags);
    // Both tags go into the empty Colours group together. The check right after is made on the
    // stored tag records, not on the rows.
    ASSERT_TRUE(dragOnto({"red", "blue"}, "Colours").accepted());
    ASSERT_TRUE(sub->acceptDrop(request(*dragged), subNode(QStringLiteral("Colours")), -1));
    EXPECT_EQ(red->group(), blue->group());
    EXPECT_NE(red->group(), nullptr);

    // Dropping and reloading the data source rebuilds both trees from the store. In the outline,
    // each level of nesting adds two spaces of indent.
    sub.reset();
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS", "  Garden", "    Taxes", "  Receipts"}));
    sub->switchByNodeType(QWNodeTypeTags);
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS", "  Colours", "    red", "    blue"}));
}

// A row dropped where it already is stays there, and so does the stored
// order: between the rows at its own place (above or below it), onto its
// own list, or a tag onto itself.
TEST_F(SubSideBarDropTest, ADropAtItsOwnPlaceIsRefused)
{
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    storedNode(QStringLiteral("Garden"), DBNode::Folder);
    storedNode(QStringLiteral("Taxes"), DBNode::Folder);
    auto red = storedTag(QStringLiteral("red"));
    storedTag(QStringLiteral("blue"));
    storedTag(QStringLiteral("green"));
    storedGroup(QStringLiteral("Colours"), {red});
    loadSub();
    struct Case {
        const char *row;
        const char *onto;
        // When place is set, childIndex is the row's own index plus place. When it is nullopt,
        // childIndex is -1.
        std::optional<int> place; // from the row's own index; none: onto `onto`
    };
    // Offsets 0 and 1 are the gaps directly above and below the row, and neither changes the
    // order. The cases also drop blue onto itself, red onto the Colours group it already sits in,
    // and Colours just above itself under TAGS.
    const Case cases[] = {{"Garden", "COLLECTIONS", 0}, {"Garden", "COLLECTIONS", 1},
        {"Garden", "COLLECTIONS", std::nullopt}, {"blue", "blue", std::nullopt}, {"blue", "TAGS", 0},
        {"red", "Colours", std::nullopt}, {"Colours", "TAGS", 0}};
    for (const Case &each : cases) {
        SCOPED_TRACE(std::string(each.row) + " onto " + each.onto);
        QWNode *row = subNode(QString::fromUtf8(each.row));
        // The tree is chosen from the row's own place, because the outline snapshot only covers
        // the tree that is shown.
        sub->switchByNodeType(isInsideTree(row, sub->tagsRoot()) ? QWNodeTypeTags : QWNodeTypeCollections);
        const QStringList before = subOutline();
        const int childIndex = each.place ? row->parent()->indexOfChild(row) + *each.place : -1;
        EXPECT_FALSE(dragOnto({each.row}, QString::fromUtf8(each.onto), childIndex).accepted());
        // acceptDrop must refuse the drop as well as validateDrop. The outline is then compared
        // with the snapshot taken before the attempt.
        EXPECT_FALSE(sub->acceptDrop(request(*dragged), subNode(QString::fromUtf8(each.onto)), childIndex));
        EXPECT_EQ(subOutline(), before);
    }
    // Two rows further down the row does move.
    sub->switchByNodeType(QWNodeTypeCollections);
    // Worked case: with Receipts 0, Garden 1, Taxes 2, a drop at 1 + 2 = 3 is the gap after Taxes.
    // Taking Garden out first shifts that gap down to 2, which is garden + 1.
    const int garden = sub->collectionsRoot()->indexOfChild(subNode(QStringLiteral("Garden")));
    ASSERT_TRUE(dragOnto({"Garden"}, "COLLECTIONS", garden + 2).accepted());
    EXPECT_TRUE(sub->acceptDrop(request(*dragged), sub->collectionsRoot(), garden + 2));
    EXPECT_EQ(sub->collectionsRoot()->indexOfChild(subNode(QStringLiteral("Garden"))), garden + 1);
}

// Dragged tags carry their identities for the documents they land on.
TEST_F(SubSideBarDropTest, DraggedTagsCarryTheirIdentities)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    // mimeDataForNodes hands back a raw pointer, which is wrapped here just as dragOnto does with
    // dragged.
    std::unique_ptr<QMimeData> data(
        sub->mimeDataForNodes({subNode(QStringLiteral("red")), subNode(QStringLiteral("blue"))}));
    ASSERT_TRUE(data);
    // The tag payload is read as UTF-8 text and decoded by tagsFromDropText. The IDs must come
    // back in the order the rows were given.
    const auto tags = itemtags::tagsFromDropText(QString::fromUtf8(data->data(itemdrag::kTagNodeType)));
    EXPECT_EQ(tags, (std::vector<ObjectID> {red->objectID(), blue->objectID()}));
}

TEST_F(SubSideBarDropTest, DroppedFilesBecomeAnImportOfTheRow)
{
    // Only this file is local. The second URL is not a local file, and the first import is
    // expected to hold this path alone.
    const QString file = testsupport::writeFile(QStringLiteral("note.pdf"), "%PDF-1.1\n");
    auto folder = storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    storedNode(QStringLiteral("Projects"), DBNode::Collection);
    storedTag(QStringLiteral("red"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.invalid/x.pdf"))});
    // Every file drop is marked as coming from another process. Only the first three use
    // CopyAction.
    SideBarDropRequest copy = request(files, false);
    copy.action = Qt::CopyAction;
    ASSERT_TRUE(sub->acceptDrop(copy, subNode(QStringLiteral("Receipts")), -1));
    // A drop on no row at all is accepted. The second import it produces is expected to go to the
    // document.
    ASSERT_TRUE(sub->acceptDrop(copy, nullptr, -1));
    // Onto "Uncategorized": into no folder.
    ASSERT_TRUE(sub->acceptDrop(copy, sub->uncollectionNode(), -1));
    SideBarDropRequest move = request(files, false);
    // This drop on a tag row keeps the move action, and its import is expected to carry the tag
    // name in newTags with cmd set.
    ASSERT_TRUE(sub->acceptDrop(move, subNode(QStringLiteral("red")), -1));
    // Asserting the count first keeps the indexing below in range. The requests arrive in drop
    // order: folder, no row, Uncategorized, tag.
    ASSERT_EQ(imports.size(), 4);
    EXPECT_EQ(imports[0].paths, QStringList({file}));
    EXPECT_EQ(imports[0].dbNode->value<ObjectID>(), folder->objectID());
    EXPECT_FALSE(imports[0].cmd);
    EXPECT_TRUE(imports[1].importToDocument);
    // The drop on Uncategorized gives neither a folder nor an import to the document.
    EXPECT_FALSE(imports[2].dbNode.has_value());
    EXPECT_FALSE(imports[2].importToDocument);
    EXPECT_EQ(imports[3].newTags, QStringList({"red"}));
    EXPECT_TRUE(imports[3].cmd);
}

// Documents dropped on a row are filed by the window; with nobody to file
// them the drop is refused.
TEST_F(SubSideBarDropTest, DocumentsDropNeedsAReceiver)
{
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    QMimeData documents;
    documents.setData(itemdrag::kResourceItemsType, "x");
    // Nothing is connected to moveRecordsToNode yet, so this first drop is refused.
    EXPECT_FALSE(sub->acceptDrop(request(documents), subNode(QStringLiteral("Receipts")), -1));
    // The connection is tied to filer, so it ends with this test's scope.
    QObject filer;
    QWNode *filedOn = nullptr;
    QObject::connect(
        sub.get(), &SubSideBarDataSource::moveRecordsToNode, &filer, [&](QWNode *node) { filedOn = node; });
    // Even with a receiver connected, documents marked as coming from another process are refused.
    EXPECT_FALSE(sub->acceptDrop(request(documents, false), subNode(QStringLiteral("Receipts")), -1));
    // The drop at childIndex 0 on Receipts is accepted, and the signal carries the Receipts row
    // itself.
    EXPECT_TRUE(sub->acceptDrop(request(documents), subNode(QStringLiteral("Receipts")), 0));
    EXPECT_EQ(filedOn, subNode(QStringLiteral("Receipts")));
}

} // namespace
