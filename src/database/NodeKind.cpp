/*
 * Holds one constant row per side-bar node type, written in ascending type order; each row sets
 * only the fields that differ from NodeKind's defaults, so a row that names nothing else is not
 * titled, has no badge and takes no drops. of() searches the table for a type number and falls
 * back to the first row, the "none" row, when no row matches; all() hands out the whole table.
 * Recent, for example, sets titlesView to false, so the document view does not name it, while
 * every row that leaves titlesView out is named.
 */
#include "database/NodeKind.h"

#include <algorithm>
#include <array>

namespace {

// Kinds that stand only in the library side bar (NodeInLibrary = 1).
constexpr unsigned kLibrary = NodeInLibrary;
// Both place flags together, 1 | 2 = 3, so standsIn() is true for either side bar.
constexpr unsigned kBothSideBars = NodeInLibrary | NodeInSecondSideBar;
// What the second side bar's folders, collections and tags take.
constexpr unsigned kSecondSideBarTakes
    = NodeDropsFilesInSecondSideBar | NodeDropsDocumentsToFile | NodeDropsSecondSideBarRows;

// clang-format off
constexpr std::array kKinds {
    NodeKind {.type = QWNodeTypeNone, .name = "none"},
    NodeKind {.type = QWNodeTypeRoot, .name = "section header", .places = kBothSideBars},
    NodeKind {.type = QWNodeTypeDocuments, .name = "Documents", .iconName = "SidebarIcon-Document",
        .places = kLibrary, .drops = NodeDropsFiles | NodeDropsDocumentsFromTrash, .count = NodeCount::Counted,
        .showsGroupButtons = true},
    NodeKind {.type = QWNodeTypeRecent, .name = "Recent", .iconName = "SidebarIcon-Recent", .places = kLibrary,
        .show = NodeShow::RecentBoard, .titlesView = false},
    NodeKind {.type = QWNodeTypeFlagged, .name = "Flagged", .iconName = "SidebarIcon-Flagged", .places = kLibrary,
        .show = NodeShow::FlaggedBoard, .itemViewType = ItemViewType::FlagTiles, .titlesView = false,
        .showsCentreTitle = true},
    NodeKind {.type = QWNodeTypeTrash, .name = "Trash", .iconName = "SidebarIcon-Trash", .places = kLibrary,
        .count = NodeCount::Counted, .itemViewType = ItemViewType::PlainList, .showsCentreTitle = true,
        .listsTrash = true},
    NodeKind {.type = QWNodeTypeImporting, .name = "Importing", .places = kLibrary, .show = NodeShow::Importing},
    // No node of this kind is made; the number stays taken.
    NodeKind {.type = QWNodeTypeIndexing, .name = "indexing"},
    NodeKind {.type = QWNodeTypeTags, .name = "Tags", .iconName = "SidebarIcon-Tag", .places = kLibrary,
        .show = NodeShow::SecondSideBar, .showsGroupButtons = true, .secondTree = SecondSideBarTree::Tags},
    NodeKind {.type = QWNodeTypeTagGroup, .name = "tag group", .subIconName = "SubSidebarIcon-TagGroup",
        .places = NodeInSecondSideBar, .drops = NodeDropsSecondSideBarRows, .count = NodeCount::ItsTags,
        .keptInSecondSideBar = true},
    NodeKind {.type = QWNodeTypeTag, .name = "tag", .iconName = "SidebarIcon-Tag", .subIconName = "SubSidebarIcon-Tag",
        .places = kBothSideBars, .drops = kSecondSideBarTakes, .count = NodeCount::Counted,
        .keptInSecondSideBar = true, .favorable = true, .showsGroupButtons = true, .favoriteMirrorsCount = true},
    NodeKind {.type = QWNodeTypeFileType, .name = "File Type", .iconName = "SidebarIcon-FileType",
        .places = kLibrary, .show = NodeShow::FileTypeBoard, .itemViewType = ItemViewType::FileTypeTiles,
        .showsCentreTitle = true},
    NodeKind {.type = QWNodeTypeAuthor, .name = "Author", .iconName = "SidebarIcon-Author", .places = kLibrary,
        .show = NodeShow::AuthorBoard, .itemViewType = ItemViewType::AuthorTiles},
    NodeKind {.type = QWNodeTypeFolder, .name = "folder", .iconName = "SidebarIcon-Folder",
        .subIconName = "SubSidebarIcon-Folder", .places = kBothSideBars, .drops = kSecondSideBarTakes,
        .count = NodeCount::Counted, .keptInSecondSideBar = true, .isUserFolder = true, .holdsNewFolders = true,
        .contentFollowsChildren = true, .nestsSubFolders = true, .renamable = true, .favorable = true,
        .namesUniqueAmongSiblings = true, .favoriteMirrorsCount = true},
    // Its documents come from its own search.
    NodeKind {.type = QWNodeTypeSmartFolder, .name = "smart folder", .iconName = "SidebarIcon-SmartFolder",
        .subIconName = "SubSidebarIcon-SmartFolder", .places = kBothSideBars, .count = NodeCount::Counted,
        .keptInSecondSideBar = true, .isUserFolder = true, .renamable = true, .favorable = true},
    NodeKind {.type = QWNodeTypeSafeBox, .name = "SafeBox", .iconName = "SidebarIcon-Safebox", .places = kLibrary,
        .drops = NodeDropsDocumentsIntoSafeBox, .count = NodeCount::OwnListing, .show = NodeShow::SafeBox},
    NodeKind {.type = QWNodeTypeDocumentDate, .name = "Document Date", .iconName = "SidebarIcon-DocumentDate",
        .places = kLibrary, .show = NodeShow::DocumentDateBoard, .itemViewType = ItemViewType::DocumentDateTiles,
        .showsCentreTitle = true},
    NodeKind {.type = QWNodeTypeCollections, .name = "Collections", .iconName = "SidebarIcon-Collection",
        .places = kLibrary, .show = NodeShow::SecondSideBar, .showsGroupButtons = true,
        .secondTree = SecondSideBarTree::Collections},
    // Under FAVORITES only when a stored favourite names one.
    NodeKind {.type = QWNodeTypeCollection, .name = "collection", .iconName = "SidebarIcon-Project",
        .subIconName = "SubSidebarIcon-Collection", .places = kBothSideBars, .drops = kSecondSideBarTakes,
        .count = NodeCount::Counted, .keptInSecondSideBar = true, .isUserFolder = true, .holdsNewFolders = true,
        .nestsSubFolders = true, .renamable = true, .staysAtTreeTop = true,
        .gathersOnlyFolders = true, .namesUniqueAmongSiblings = true},
    NodeKind {.type = QWNodeTypeIndexFolder, .name = "index folder", .iconName = "SidebarIcon-IndexFolder",
        .places = kLibrary, .count = NodeCount::Counted, .contentFollowsChildren = true, .nestsSubFolders = true,
        .drawsTriangle = true, .isFolderOnDisk = true, .showsGroupButtons = true},
    NodeKind {.type = QWNodeTypeSubIndexFolder, .name = "index sub-folder", .iconName = "SidebarIcon-Folder",
        .places = kLibrary, .count = NodeCount::Counted, .contentFollowsChildren = true, .nestsSubFolders = true,
        .drawsTriangle = true, .isFolderOnDisk = true, .showsGroupButtons = true},
    NodeKind {.type = QWNodeTypeICloud, .name = "iCloud", .iconName = "SidebarIcon-iCloud", .places = kLibrary,
        .contentFollowsChildren = true, .nestsSubFolders = true, .drawsTriangle = true},
    // The second side bar's owner shows the records such a node carries.
    NodeKind {.type = QWNodeTypeFileInfos, .name = "documents"},
};
// clang-format on

} // namespace

// Only the four boards of selectable-less tiles count here: Recent shows RecentBoard and so gives
// false, while Flagged (FlaggedBoard) gives true.
bool NodeKind::showsTileBoard() const
{
    switch (show) {
    case NodeShow::FlaggedBoard:
    case NodeShow::FileTypeBoard:
    case NodeShow::AuthorBoard:
    case NodeShow::DocumentDateBoard:
        return true;
    // List, RecentBoard, SecondSideBar, Importing and SafeBox all land here.
    default:
        return false;
    }
}

// A linear search over the table's rows, one per type; find_if stops at the first match, so a
// second row with the same type could never be returned. For example, of(12) gives the tag row,
// while of(5), a number between Flagged (4) and Trash (7) that names no kind, gives the none row.
const NodeKind &NodeKind::of(int nodeType)
{
    const auto found = std::find_if(
        kKinds.begin(), kKinds.end(), [nodeType](const NodeKind &kind) { return kind.type == nodeType; });
    // The fallback rests on the none row being written first; moving it would hand out another
    // kind for unknown numbers.
    return found != kKinds.end() ? *found : kKinds.front();
}

// The span views the constant table, which lives for the whole program, so callers may keep it.
std::span<const NodeKind> NodeKind::all()
{
    return kKinds;
}
