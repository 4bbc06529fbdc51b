// The table of side-bar node kinds: one row per kind, under the numbers the
// stored data and the side bars use, and rows that agree with themselves.
#include "database/NodeKind.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct KindNumber {
    QWNodeType type;
    int number;
};

// Every kind with the number it is stored and compared under.
const std::vector<KindNumber> kKindNumbers {
    {QWNodeTypeNone, 0},
    {QWNodeTypeRoot, 1},
    {QWNodeTypeDocuments, 2},
    {QWNodeTypeRecent, 3},
    {QWNodeTypeFlagged, 4},
    {QWNodeTypeTrash, 7},
    {QWNodeTypeImporting, 8},
    {QWNodeTypeIndexing, 9},
    {QWNodeTypeTags, 10},
    {QWNodeTypeTagGroup, 11},
    {QWNodeTypeTag, 12},
    {QWNodeTypeFileType, 14},
    {QWNodeTypeAuthor, 15},
    {QWNodeTypeFolder, 16},
    {QWNodeTypeSmartFolder, 17},
    {QWNodeTypeSafeBox, 18},
    {QWNodeTypeDocumentDate, 19},
    {QWNodeTypeCollections, 20},
    {QWNodeTypeCollection, 21},
    {QWNodeTypeIndexFolder, 22},
    {QWNodeTypeSubIndexFolder, 23},
    {QWNodeTypeICloud, 24},
    {QWNodeTypeFileInfos, 25},
};

TEST(NodeKindTest, EveryKindHasOneRowUnderItsNumber)
{
    for (const KindNumber &expected : kKindNumbers) {
        SCOPED_TRACE(expected.number);
        EXPECT_EQ(int(expected.type), expected.number);
        EXPECT_EQ(NodeKind::of(expected.number).type, expected.type);
    }
    std::set<int> numbers;
    for (const NodeKind &kind : NodeKind::all()) {
        SCOPED_TRACE(kind.name);
        EXPECT_TRUE(numbers.insert(kind.type).second) << "two rows for one number";
        EXPECT_STRNE(kind.name, "");
    }
    EXPECT_EQ(numbers.size(), kKindNumbers.size());
}

TEST(NodeKindTest, ANumberOfNoKindReadsAsTheInertRow)
{
    for (const int number : {-1, 5, 6, 13, 26, 1000}) {
        SCOPED_TRACE(number);
        const NodeKind &kind = NodeKind::of(number);
        EXPECT_EQ(kind.type, QWNodeTypeNone);
        EXPECT_EQ(kind.show, NodeShow::List);
        EXPECT_EQ(kind.drops, unsigned(NodeDropsNothing));
        EXPECT_EQ(kind.count, NodeCount::None);
        EXPECT_FALSE(kind.opensSecondSideBar());
        EXPECT_STREQ(kind.iconName, "");
    }
}

TEST(NodeKindTest, TheSecondSideBarsKindsAreFlagged)
{
    const std::set<QWNodeType> secondSideBar {
        QWNodeTypeCollection, QWNodeTypeFolder, QWNodeTypeTag, QWNodeTypeTagGroup, QWNodeTypeSmartFolder};
    for (const NodeKind &kind : NodeKind::all()) {
        SCOPED_TRACE(kind.name);
        // Section headers stand in both side bars.
        const bool expected = secondSideBar.count(kind.type) > 0 || kind.type == QWNodeTypeRoot;
        EXPECT_EQ(kind.standsIn(NodeInSecondSideBar), expected);
        // Its records, and only they, are kept there and have an icon there.
        EXPECT_EQ(kind.keptInSecondSideBar, secondSideBar.count(kind.type) > 0);
        EXPECT_EQ(*kind.subIconName != '\0', kind.keptInSecondSideBar);
    }
}

TEST(NodeKindTest, TheColumnsOfARowAgree)
{
    for (const NodeKind &kind : NodeKind::all()) {
        SCOPED_TRACE(kind.name);
        // The second side bar is opened exactly by the kinds that leave the
        // document view to it.
        EXPECT_EQ(kind.opensSecondSideBar(), kind.show == NodeShow::SecondSideBar);
        // Content gathered from children and a triangle to open them need
        // children nested below the node.
        if (kind.contentFollowsChildren || kind.drawsTriangle) {
            EXPECT_TRUE(kind.nestsSubFolders);
        }
        // The user's folders are records of the second side bar; new folders
        // go only into folders of their own that nest them.
        if (kind.isUserFolder) {
            EXPECT_TRUE(kind.keptInSecondSideBar);
        }
        if (kind.holdsNewFolders) {
            EXPECT_TRUE(kind.isUserFolder && kind.nestsSubFolders);
        }
        // A kind that stands in no side bar takes nothing and counts nothing.
        if (kind.places == NodeInNoSideBar) {
            EXPECT_EQ(kind.drops, unsigned(NodeDropsNothing));
            EXPECT_EQ(kind.count, NodeCount::None);
        }
        // A favourite takes its row's count only from a row that is counted.
        if (kind.favoriteMirrorsCount) {
            EXPECT_TRUE(kind.favorable);
            EXPECT_EQ(kind.count, NodeCount::Counted);
        }
        // A board of tiles has an item view type of its own, not the plain
        // or grouped list's.
        if (kind.showsTileBoard()) {
            EXPECT_GE(kind.itemViewType, ItemViewType::DocumentDateTiles);
        }
    }
}

TEST(NodeKindTest, TheSecondSideBarsColumnsAgree)
{
    constexpr unsigned kSecondSideBarDrops
        = NodeDropsFilesInSecondSideBar | NodeDropsDocumentsToFile | NodeDropsSecondSideBarRows;
    for (const NodeKind &kind : NodeKind::all()) {
        SCOPED_TRACE(kind.name);
        // Only its own records take its drops, and a row that takes files or
        // documents is among the rows tinted under a drag.
        if (kind.drops & kSecondSideBarDrops) {
            EXPECT_TRUE(kind.keptInSecondSideBar);
        }
        if (kind.accepts(NodeDropsFilesInSecondSideBar) || kind.accepts(NodeDropsDocumentsToFile)) {
            EXPECT_TRUE(kind.accepts(NodeDropsSecondSideBarRows));
        }
        // What stays at the top of its tree and gathers only folders is one
        // of the user's folders that holds new ones.
        if (kind.staysAtTreeTop || kind.namesUniqueAmongSiblings) {
            EXPECT_TRUE(kind.isUserFolder);
        }
        if (kind.gathersOnlyFolders) {
            EXPECT_TRUE(kind.holdsNewFolders);
        }
    }
    EXPECT_EQ(NodeKind::of(QWNodeTypeTags).secondTree, SecondSideBarTree::Tags);
    EXPECT_EQ(NodeKind::of(QWNodeTypeCollections).secondTree, SecondSideBarTree::Collections);
}

} // namespace
