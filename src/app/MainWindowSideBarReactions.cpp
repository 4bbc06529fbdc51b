// What the window does when the side bars report more than a selection:
// a node about to be left, documents put back from the Trash, a tag renamed.
#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowPanelState.h"
#include "browserdata/QWDataSourceManager.h"
#include "collectionview/QWCollectionView.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/NodeKind.h"
#include "database/QWCoreDataAction.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QUrl>

void MainWindowController::connectSideBarReactions()
{
    // The library side bar saves views before a node change and handles documents put back from
    // the Trash. The second side bar saves only its own node before a change and refreshes tags
    // after a rename.
    SideBarDataSource *library = librarySideBar_->dataSource();
    connect(library, &SideBarDataSource::beforeNodeWillChange, this,
        [this](QWNode *node) { onSideBarBeforeNodeWillChange(node); });
    connect(library, &SideBarDataSource::puckback, this, &MainWindowController::onSideBarPuckback);
    SubSideBarDataSource *second = subSideBar_->dataSource();
    connect(second, &SubSideBarDataSource::beforeNodeWillChange, this, [this](QWNode *node) { saveNodeView(node); });
    connect(
        second, &SubSideBarDataSource::nodeRenamed, this, [this](QWNode *node) { onSubSideBarNodeRenameChange(node); });
}

void MainWindowController::saveNodeView(const QWNode *node)
{
    // The memory is keyed by the node's title, so nodes sharing a title share one scroll frame and
    // sort info.
    if (!node)
        return;
    panels_->nodeMemory.saveScrollFrame(node->title(), collectionView_->visibleRect());
    panels_->nodeMemory.saveSortInfo(node->title(), NodeViewMemory::currentSortInfo());
}

void MainWindowController::scrollFrameWithNode(const QString &nodeTitle)
{
    // A node with no saved frame starts at the top.
    if (const std::optional<QRectF> frame = panels_->nodeMemory.scrollFrame(nodeTitle))
        collectionView_->scrollToViewY(frame->y());
    else
        collectionView_->scrollToTop();
}

std::optional<QVariantMap> MainWindowController::sortInfoWithNode(const QString &nodeTitle) const
{
    return panels_->nodeMemory.sortInfo(nodeTitle);
}

void MainWindowController::onSideBarBeforeNodeWillChange(const QWNode *node)
{
    // Leaving a node whose kind opens the second side bar also saves that bar's selected node;
    // saveNodeView ignores a null one.
    saveNodeView(node);
    if (node && NodeKind::of(node->nodeType()).opensSecondSideBar)
        saveNodeView(subSideBar_->dataSource()->selectedNode());
}

void MainWindowController::onSideBarPuckback(const QStringList &fileInfoURIs)
{
    std::vector<DBFileInfo *> documents;
    // The records stay alive while the edit holds their plain pointers.
    std::vector<std::shared_ptr<DBFileInfo>> kept;
    const auto context = DataBaseEngine::dataBaseEngine().context();
    // URIs that yield no object ID, or whose records no longer exist, are skipped.
    for (const QString &uri : fileInfoURIs) {
        const platform::objectstore::ObjectID id = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
        if (id.isNull())
            continue;
        if (auto record = recordCast<DBFileInfo>(context->existingObjectWithID(id))) {
            documents.push_back(record.get());
            kept.push_back(std::move(record));
        }
    }
    // documentchange::Trash {false} takes the documents out of the Trash. With no documents, or no
    // change made, the view is left alone. Otherwise the selected library node is run through the
    // node change again so its list shows them.
    if (documents.empty() || !documentEdits_->apply(documents, documentchange::Trash {false}).changed)
        return;
    if (const QWNode *selected = librarySideBar_->dataSource()->selectedNode())
        onSideBarNodeChange(*selected);
}

void MainWindowController::onSubSideBarNodeRenameChange(const QWNode *node)
{
    // Only tag nodes matter; other renames and a null node are ignored.
    if (!node || node->nodeType() != QWNodeTypeTag)
        return;
    // Only documents whose content is loaded reload their tags. The viewport is then repainted so
    // the new tag names show.
    for (const QWBrowserItemPtr &item : QWDataSourceManager::shareDataSourceManager().dataSource()->values())
        if (auto document = std::dynamic_pointer_cast<QWItemData>(item); document && document->bLoadedDataContent())
            document->reloadTagFromDBFileInfo();
    collectionView_->viewport()->update();
}
