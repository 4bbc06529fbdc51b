/*
 * Tests QWNode on its own. It checks how a node takes its type, title and order key from a
 * database record, and how parent links follow adds, moves and removals. It also covers how
 * children sort by a named key, and how a node makes and disposes of the spinner and right-button
 * widgets it lends to a view. The record tests open a library through LibraryTest; the rest need
 * no database.
 */
#include "controls/QWProgressIndicator.h"
#include "controls/QWThemeImageButton.h"
#include "database/DatabaseFixture.h"
#include "sidebar/QWNode.h"

#include <QWidget>

namespace {

using dbtest::LibraryTest;

// Collects the direct children's titles in list order, the form the sort cases compare against.
QStringList titles(const QWNode &node)
{
    QStringList list;
    for (const QWNodePtr &child : node.children())
        list.append(child->title());
    return list;
}

class NodeRecordTest : public LibraryTest { };

TEST_F(NodeRecordTest, RecordTypesMapToNodeTypes)
{
    open();
    const struct {
        int recordType;
        int nodeType;
    } cases[] = {{1, QWNodeTypeCollection}, {2, QWNodeTypeFolder}, {3, QWNodeTypeSmartFolder}, {4, QWNodeTypeNone},
        {0, QWNodeTypeNone}};
    // Types outside 1 to 3, both above and below, give QWNodeTypeNone, while the title, sort ID
    // and record still carry over in every case.
    for (const auto &c : cases) {
        auto record = engine().createDBNode();
        record->setType(c.recordType);
        record->setTitle(QStringLiteral("Reports"));
        record->setSortID(42);
        auto node = QWNode::createWithDBNode(record);
        EXPECT_EQ(node->nodeType(), c.nodeType) << c.recordType;
        EXPECT_EQ(node->title(), QStringLiteral("Reports"));
        EXPECT_EQ(node->sortID(), 42);
        // For a node built from a DBNode, dbNode() and record() return the same record.
        EXPECT_EQ(node->dbNode(), record);
        EXPECT_EQ(node->record(), record);
    }
}

TEST_F(NodeRecordTest, TagDataCarriesItsOrderKey)
{
    open();
    auto tag = engine().createTagByContext(QStringLiteral("red"));
    tag->setSortID(7);
    auto node = QWNode::create(QStringLiteral("red"), QWNodeTypeTag);
    // The tag is attached as generic data, yet sortID() reads the tag's own sort ID and
    // dataRecord<DBTag>() recovers the tag; asking for another record type gives null.
    node->setData(platform::objectstore::ManagedObjectPtr(tag));
    EXPECT_EQ(node->sortID(), 7);
    EXPECT_EQ(node->dataRecord<DBTag>(), tag);
    EXPECT_EQ(node->dataRecord<DBIndexFolder>(), nullptr);
}

TEST(NodeTest, ConstructorsSetKindAndTitle)
{
    EXPECT_TRUE(QWNode::create(QStringLiteral("LIBRARY"), QWNodeTypeRoot)->isRoot());
    EXPECT_FALSE(QWNode::create(QStringLiteral("Trash"), QWNodeTypeTrash)->isRoot());
    auto empty = QWNode::create();
    EXPECT_EQ(empty->nodeType(), QWNodeTypeNone);
    EXPECT_FALSE(empty->boolShowWarning());
    EXPECT_TRUE(empty->children().empty());

    // The title is the last path component without the trailing slash, the full path stays as
    // dataString, and description repeats the title.
    auto sub = QWNode::createWithSubIndexFolder(QStringLiteral("/home/me/Doc/Reports 2024/"));
    EXPECT_EQ(sub->nodeType(), QWNodeTypeSubIndexFolder);
    EXPECT_EQ(sub->title(), QStringLiteral("Reports 2024"));
    EXPECT_EQ(sub->dataString(), QStringLiteral("/home/me/Doc/Reports 2024/"));
    EXPECT_EQ(sub->description(), sub->title());
}

TEST(NodeTest, ParentLinkFollowsTheTree)
{
    auto first = QWNode::create(QStringLiteral("first"), QWNodeTypeRoot);
    auto second = QWNode::create(QStringLiteral("second"), QWNodeTypeRoot);
    auto child = QWNode::create(QStringLiteral("child"), QWNodeTypeDocuments);

    first->addChild(child);
    EXPECT_EQ(child->parent(), first.get());

    // A stranger is not removed and keeps nothing of the call.
    auto stranger = QWNode::create(QStringLiteral("stranger"), QWNodeTypeTrash);
    first->removeChild(stranger.get());
    EXPECT_EQ(first->childCount(), 1);

    // Moving a node takes it from its old parent: never in two lists.
    second->insertChild(child, 0);
    EXPECT_EQ(child->parent(), second.get());
    EXPECT_EQ(first->childCount(), 0);
    EXPECT_EQ(second->indexOfChild(child.get()), 0);

    // removeFromParentNode clears both sides of the link.
    child->removeFromParentNode();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(second->childCount(), 0);

    // setChildren parents each child it is given, and an empty list unparents every child it held
    // before.
    second->setChildren({child, stranger});
    EXPECT_EQ(stranger->parent(), second.get());
    second->setChildren({});
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(stranger->parent(), nullptr);
}

TEST(NodeTest, ChildrenOutliveARemovedParentWithoutADanglingLink)
{
    // The child's pointer outlives the parent, which is destroyed at the end of the inner block;
    // the child's parent link must then read null.
    auto child = QWNode::create(QStringLiteral("child"), QWNodeTypeDocuments);
    {
        auto parent = QWNode::create(QStringLiteral("parent"), QWNodeTypeRoot);
        parent->addChild(child);
    }
    EXPECT_EQ(child->parent(), nullptr);
}

TEST(NodeTest, SortsByEachKey)
{
    auto parent = QWNode::create(QStringLiteral("root"), QWNodeTypeRoot);
    const struct {
        const char *title;
        qint64 sortID;
        qint64 number;
    } rows[] = {{"item 10", 2, 5}, {"Item 2", 2, 9}, {"alpha", 1, 5}, {"Beta", 0, 1}};
    for (const auto &row : rows) {
        auto node = QWNode::create(QString::fromUtf8(row.title), QWNodeTypeTag);
        node->setSortID(row.sortID);
        node->setRightNumber(row.number);
        parent->addChild(node);
    }
    const struct {
        const char *key;
        QStringList order;
    } cases[] = {
        {"Title", {"alpha", "Beta", "Item 2", "item 10"}},
        {"ID", {"Beta", "alpha", "Item 2", "item 10"}},
        {"RightNumber", {"Item 2", "alpha", "item 10", "Beta"}},
        {"Unknown", {"Item 2", "alpha", "item 10", "Beta"}},
    };
    // The cases run in sequence on the same parent. Title puts "Item 2" before "item 10", ignoring
    // case and comparing the numbers by value. ID sorts upward, 0, 1, 2, 2. RightNumber sorts
    // downward, 9, 5, 5, 1, with alpha before item 10. The unknown key is only checked to give
    // that same order again.
    for (const auto &c : cases) {
        parent->sortChildren(QString::fromUtf8(c.key));
        EXPECT_EQ(titles(*parent), c.order) << c.key;
    }
}

TEST(NodeTest, SpinnerIsKeptUntilItStandsInAView)
{
    auto node = QWNode::create(QStringLiteral("Importing"), QWNodeTypeImporting);
    EXPECT_EQ(node->busyControl(), nullptr);
    // The first busy makes the spinner, 16 by 16, spinning and set to expand.
    node->setIsBusy(true);
    QPointer<ProgressIndicatorCellView> spinner = node->busyControl();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->geometry(), QRect(0, 0, 16, 16));
    EXPECT_TRUE(spinner->isSpinning());
    EXPECT_TRUE(spinner->isExpand());

    // While the spinner has no parent widget, clearing busy keeps the same spinner for later.
    node->setIsBusy(false);
    EXPECT_EQ(node->busyControl(), spinner.data());

    QWidget view;
    node->setIsBusy(true);
    spinner->setParent(&view);
    spinner->startAnimation();
    // Once the spinner stands in a view, clearing busy deletes it: the QPointer goes null, the
    // node forgets it, and the view has no spinner child left.
    node->setIsBusy(false);
    EXPECT_TRUE(spinner.isNull());
    EXPECT_EQ(node->busyControl(), nullptr);
    EXPECT_TRUE(view.findChildren<ProgressIndicatorCellView *>().isEmpty());
}

TEST(NodeTest, RightButtonIsMadeOnDemandAndLeavesItsView)
{
    auto node = QWNode::create(QStringLiteral("INDEX FOLDER"), QWNodeTypeRoot);
    EXPECT_EQ(node->rightButton(), nullptr);
    // The button exists only after showing is switched on, and it is 12 by 12.
    node->setBoolShowRightButton(true);
    QPointer<QWThemeImageButton> button = node->rightButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->geometry(), QRect(0, 0, 12, 12));
    {
        QWidget view;
        button->setParent(&view);
        // Switching the button off while it sits in a view deletes it.
        node->setBoolShowRightButton(false);
        EXPECT_TRUE(button.isNull());
    }
    // A node going away takes a placed button out of its view.
    QWidget view;
    node->setBoolShowRightButton(true);
    node->rightButton()->setParent(&view);
    node.reset();
    EXPECT_TRUE(view.findChildren<QWThemeImageButton *>().isEmpty());
}

} // namespace
