#pragma once

#include <cstdint>
#include <span>

// The kinds of side-bar node; the values are those stored and compared
// everywhere the side bars are spoken of.
enum QWNodeType : int {
    QWNodeTypeNone = 0,
    QWNodeTypeRoot = 1,
    QWNodeTypeDocuments = 2,
    QWNodeTypeRecent = 3,
    QWNodeTypeFlagged = 4,
    QWNodeTypeTrash = 7,
    QWNodeTypeImporting = 8,
    QWNodeTypeIndexing = 9,
    QWNodeTypeTags = 10,
    QWNodeTypeTagGroup = 11,
    QWNodeTypeTag = 12,
    QWNodeTypeFileType = 14,
    QWNodeTypeAuthor = 15,
    QWNodeTypeFolder = 16,
    QWNodeTypeSmartFolder = 17,
    QWNodeTypeSafeBox = 18,
    QWNodeTypeDocumentDate = 19,
    QWNodeTypeCollections = 20,
    QWNodeTypeCollection = 21,
    QWNodeTypeIndexFolder = 22,
    QWNodeTypeSubIndexFolder = 23,
    QWNodeTypeICloud = 24,
    QWNodeTypeFileInfos = 25,
};

// What the document view's items are and how they are laid out. The values
// are the numbers this kind of content has always been handed around as.
enum class ItemViewType : int {
    PlainList = 0, // recent, trash and search results: one untitled section
    Documents = 1, // documents grouped into titled sections
    DocumentDateTiles = 2, // the Document Date board: months, by year
    FlagTiles = 3, // the Flagged board
    FileTypeTiles = 4, // the File Type board: kinds, by group
    AuthorTiles = 5, // the Author board
    SafeBoxFiles = 6, // the files of the open SafeBox
};

// Whether the items are a board's tiles rather than documents.
constexpr bool isTileView(ItemViewType type)
{
    return type >= ItemViewType::DocumentDateTiles && type <= ItemViewType::AuthorTiles;
}

// What the document view shows for a selected node: a list grouped into
// sections, one of the boards, or another view that fills itself.
enum class NodeShow : std::uint8_t {
    List, // the node's documents, grouped by the sort setting
    RecentBoard,
    FlaggedBoard,
    FileTypeBoard,
    AuthorBoard,
    DocumentDateBoard,
    SecondSideBar, // the second side bar reports its own selection
    Importing, // the import view
    SafeBox, // the SafeBox view
};

// The side bars a node of a kind stands in (flags).
enum NodePlace : unsigned {
    NodeInNoSideBar = 0,
    NodeInLibrary = 1,
    NodeInSecondSideBar = 2,
};

// What a node of a kind takes when something is dropped on it (flags).
enum NodeDrop : unsigned {
    NodeDropsNothing = 0,
    // Files from outside, imported into the library.
    NodeDropsFiles = 1,
    // The library's own documents dragged while the Trash is shown: put back.
    NodeDropsDocumentsFromTrash = 2,
    // The library's own documents, moved into the SafeBox while it is open.
    NodeDropsDocumentsIntoSafeBox = 4,
    // Files from outside dropped on its row of the second side bar, imported
    // into it.
    NodeDropsFilesInSecondSideBar = 8,
    // The window's documents dropped on its row of the second side bar, filed
    // or tagged there.
    NodeDropsDocumentsToFile = 16,
    // Rows of the second side bar moved onto or into it; under a drag its row
    // is tinted.
    NodeDropsSecondSideBarRows = 32,
};

// The tree of the second side bar a kind shows when selected.
enum class SecondSideBarTree : std::uint8_t {
    None,
    Collections, // collections, folders and smart folders
    Tags, // tags and tag groups
};

// How a node's badge comes about.
enum class NodeCount : std::uint8_t {
    None, // no badge
    Counted, // the side-bar counter counts the node's documents
    ItsTags, // the counter counts the tags the node holds, not the node
    OwnListing, // the view that lists the node's content sets it
};

// One kind of side-bar node and what the side bars, the document list, the
// window and the counters do with it. A new kind is a row of the table and
// whatever only that kind does.
struct NodeKind {
    QWNodeType type = QWNodeTypeNone;
    // For logs and tests.
    const char *name = "";
    // The theme object whose images its rows show; empty for kinds that keep
    // what they were given or have none.
    const char *iconName = "";
    // The sprite its rows show in the second side bar; empty for kinds that
    // have none there.
    const char *subIconName = "";
    unsigned places = NodeInNoSideBar; // the side bars it stands in (NodePlace)
    unsigned drops = NodeDropsNothing; // what it takes as a drop (NodeDrop)
    NodeCount count = NodeCount::None;
    NodeShow show = NodeShow::List; // what the document view shows for it
    // The item view type the document view takes.
    ItemViewType itemViewType = ItemViewType::Documents;
    // A record of the second side bar's trees (tags, tag groups and the
    // user's folders): its rows can be renamed there and found by record.
    bool keptInSecondSideBar = false;
    // One of the user's folders: a folder, smart folder or collection record.
    bool isUserFolder = false;
    // New folders can be made inside it.
    bool holdsNewFolders = false;
    // Its documents include its children's (folder and watched-folder
    // trees), so its content must carry them.
    bool contentFollowsChildren = false;
    // Its children are its sub-folders, nested below it rather than grouped
    // under it.
    bool nestsSubFolders = false;
    // Its row draws its own disclosure triangle.
    bool drawsTriangle = false;
    // The user may give it a new name in place.
    bool renamable = false;
    // The user may make it a favourite, and take it off FAVORITES again.
    bool favorable = false;
    // It stands for a folder on disk, which can be revealed.
    bool isFolderOnDisk = false;
    // The document view's title names it.
    bool titlesView = true;
    // The title above the document view is shown; the other kinds keep that
    // room for their own buttons.
    bool showsCentreTitle = false;
    // The tool bar offers the grouping buttons over its documents.
    bool showsGroupButtons = false;
    // It lists the trashed documents: their commands put back instead of
    // trashing, and putting back shows it again.
    bool listsTrash = false;
    // The tree of the second side bar its selection shows.
    SecondSideBarTree secondTree = SecondSideBarTree::None;
    // It moves only among the top rows of its tree and is stored without a
    // parent.
    bool staysAtTreeTop = false;
    // It gathers folders only: documents are filed in its folders, and those
    // dropped on it go into a new folder inside it.
    bool gathersOnlyFolders = false;
    // No two of its kind under one parent share a name, compared without case.
    bool namesUniqueAmongSiblings = false;
    // Its favourite shows the count its row in the tree is given.
    bool favoriteMirrorsCount = false;

    // Selecting it switches the second side bar to its tree.
    bool opensSecondSideBar() const { return secondTree != SecondSideBarTree::None; }
    bool standsIn(NodePlace place) const { return (places & place) != 0; }
    bool accepts(NodeDrop drop) const { return (drops & drop) != 0; }
    // A board of tiles that cannot be selected and has no list form.
    bool showsTileBoard() const;
    // Its selection shows the user's folders in the second side bar, whose
    // selection then receives imports, merged documents and new folders.
    bool showsFolderTree() const { return secondTree == SecondSideBarTree::Collections; }

    // The row of a node type; the row of QWNodeTypeNone for a number that
    // names no kind.
    static const NodeKind &of(int nodeType);
    // Every row, in the order of the types.
    static std::span<const NodeKind> all();
};
