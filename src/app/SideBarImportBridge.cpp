#include "app/SideBarImportBridge.h"

#include "sidebar/SideBarDataSource.h"
#include "sidebar/SideBarModel.h"

SideBarImportBridge::SideBarImportBridge(SideBarDataSource *library)
    : library_(library)
{
}

importrequest::LibrarySelection SideBarImportBridge::librarySelection() const
{
    QWNode *node = library_ ? library_->selectedNode() : nullptr;
    if (!node)
        return {};
    return {node->weak_from_this(), node->nodeType()};
}

void SideBarImportBridge::showImportingNode(bool show)
{
    if (!library_)
        return;
    library_->showImportingNode(show);
    if (show)
        library_->selectNode(library_->importingNode());
}

void SideBarImportBridge::showIndexingNode(bool show)
{
    if (library_)
        library_->showIndexingNode(show);
}

bool SideBarImportBridge::selectLibraryNode(QWNode *node)
{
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
    return library_ ? library_->newSubFolderNameByNode(library_->collectionsNode())
                    : ImportSideBars::newSubFolderName();
}
