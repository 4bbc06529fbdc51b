/*
 * Answers the import road's side-bar questions by forwarding to the library side bar and the
 * optional second side bar. Both are held as QPointers, so each call first checks that its side
 * bar still exists and otherwise does nothing or returns an empty answer. Library nodes leave as
 * weak handles from weak_from_this and come back through selectLibraryNode.
 */
#include "app/SideBarImportBridge.h"

#include "sidebar/SideBarDataSource.h"
#include "sidebar/SideBarModel.h"
#include "sidebar/SubSideBarDataSource.h"

SideBarImportBridge::SideBarImportBridge(SideBarDataSource *library, SubSideBarDataSource *second)
    : library_(library)
    , second_(second)
{
}

importrequest::LibrarySelection SideBarImportBridge::librarySelection() const
{
    QWNode *node = library_ ? library_->selectedNode() : nullptr;
    if (!node)
        return {};
    // The selection carries the node weakly, together with its type.
    return {node->weak_from_this(), node->nodeType()};
}

void SideBarImportBridge::showImportingNode(bool show)
{
    if (!library_)
        return;
    library_->showImportingNode(show);
    // Showing the Importing node also selects it; hiding it leaves the selection as it is.
    if (show)
        library_->selectNode(library_->importingNode());
}

void SideBarImportBridge::showIndexingNode(bool show)
{
    if (library_)
        library_->showIndexingNode(show);
}

bool SideBarImportBridge::selectLibraryNode(const std::shared_ptr<void> &handle)
{
    // Every handle the road holds was made here or by the side bar's drop.
    auto *node = static_cast<QWNode *>(handle.get());
    // A node the library model gives no valid index for is not selected, and false tells the
    // caller so.
    if (!library_ || !node || !library_->model()->indexForNode(node).isValid())
        return false;
    library_->selectNode(node);
    return true;
}

void SideBarImportBridge::selectDocumentsNode()
{
    if (library_)
        library_->selectNode(library_->documentsNode());
}

void SideBarImportBridge::selectCollectionsNode()
{
    if (library_)
        library_->selectNode(library_->collectionsNode());
}

QString SideBarImportBridge::newSubFolderName() const
{
    // The new folder joins the top of the collections tree, so its name is
    // free among that tree's rows; the library side bar's Collections row
    // holds none of them.
    return second_ ? second_->newSubFolderNameByNode(nullptr) : ImportSideBars::newSubFolderName();
}

importrequest::SubSelection SideBarImportBridge::subSideBarSelection() const
{
    QWNode *node = second_ ? second_->selectedNode() : nullptr;
    if (!node)
        return {};
    importrequest::SubSelection selection;
    selection.type = node->nodeType();
    // The record's object ID is set only when the node has a database record; otherwise record
    // stays an empty QVariant.
    if (const auto record = node->dbNode())
        selection.record = QVariant::fromValue(record->objectID());
    // The new folder name is asked for under the selected node, while newSubFolderName asks at the
    // top level.
    selection.newSubFolderName = second_->newSubFolderNameByNode(node);
    return selection;
}

void SideBarImportBridge::newFolderFromFileSystemItem(const QVariant &item, const QVariant &parent)
{
    if (second_)
        second_->newFolderFromFileSystemItem(item, parent);
}

void SideBarImportBridge::newFolderFromDBNode(const QVariant &node, const QVariant &parent)
{
    if (second_)
        second_->newFolderFromDBNode(node, parent);
}
