// The road from a selection in the second side bar to the document view:
// the chosen rows' documents, each once, grouped into sections.
#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "database/DocumentEdits.h"
#include "database/LibraryNotices.h"
#include "documents/NodeDocuments.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "search/MainWindowSearch.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/SubSideBarDocuments.h"

namespace {

QList<QWBrowserItemPtr> itemsOf(const subsidebardocuments::Documents &documents)
{
    QList<QWBrowserItemPtr> items;
    items.reserve(documents.size());
    for (const auto &document : documents)
        items.append(itemForRecord(document.get()));
    return items;
}

} // namespace

void MainWindowController::connectSubSideBar()
{
    SubSideBarDataSource *source = subSideBar_->dataSource();
    connect(source, &SubSideBarDataSource::nodeChange, this, [this](QWNode *node) {
        const QString title = node ? node->title() : QString();
        if (!node || node->nodeType() != QWNodeTypeSmartFolder)
            return showSecondSideBarDocuments(itemsOf(subsidebardocuments::documentsOfNode(node)), title);
        // Smart folders list their documents the same way in both side bars.
        const NodeDocuments::Plan plan
            = NodeDocuments::planForNode({.nodeType = QWNodeTypeSmartFolder, .title = title, .dbNode = node->dbNode()});
        showSecondSideBarDocuments(plan.items, title);
        if (plan.search)
            plan.search();
    });
    connect(source, &SubSideBarDataSource::nodesChange, this, [this](const QList<QWNode *> &nodes) {
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("UpdateLabCenterTitle"), subsidebardocuments::titleOfNodes(nodes));
        showSecondSideBarDocuments(itemsOf(subsidebardocuments::documentsOfNodes(nodes)));
    });
    connect(source, &SubSideBarDataSource::moveRecordsToNode, this, &MainWindowController::fileSelectedDocuments);
    // A new row is selected before the command that made it has filed its
    // documents (New Folder with Selection, a tag group of the selected
    // tags), and a merged tag before its documents have moved: the row's
    // documents are shown again once they are in place.
    connect(source, &SubSideBarDataSource::editRequested, this,
        [this] { platform::dispatch::async(this, [this] { reshowSecondSideBarSelection(); }); });
    connect(source, &SubSideBarDataSource::tagsMerged, this, [this] { reshowSecondSideBarSelection(); });
    connect(source, &SubSideBarDataSource::favoriteRequested, this,
        [this](QWNode *node) { librarySideBar_->dataSource()->favoriteNode(node); });
    source->setFileTagsRewriter([this](const std::vector<platform::objectstore::ObjectID> &documents) {
        return documentEdits_->rewriteFileTags(documents);
    });
}

void MainWindowController::showSecondSideBarDocuments(const QList<QWBrowserItemPtr> &items, const QString &nodeTitle)
{
    QWSectionItemView::clearImageQueue();
    documentViewDataSource_->dropFilter();
    if (search_)
        search_->onNodeChange(true);
    QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    sizes.setItemViewType(ItemViewType::Documents);
    shown.addSource(items);
    const std::optional<QVariantMap> sortInfo = nodeTitle.isEmpty() ? std::nullopt : sortInfoWithNode(nodeTitle);
    if (sortInfo)
        sizes.setDisplayMode(sortInfo->value(QStringLiteral("DisplayMode"), sizes.displayMode()).toInt());
    documentSections_.createDataAndFileDataByGroupSortSetting(shown.dataSource(), sortInfo);
    documentViewDataSource_->sectionsChanged();
    collectionView_->reloadData();
    scrollFrameWithNode(nodeTitle);
    emit nodeDocumentsShown();
}

void MainWindowController::fileSelectedDocuments(QWNode *node)
{
    std::vector<DBFileInfo *> documents;
    const QList<QWItemDataPtr> items
        = documentViewDataSource_->itemDatasWithSectionIndexSets(collectionView_->selectedIndexs());
    for (const QWItemDataPtr &item : items) {
        if (item && item->data())
            documents.push_back(item->data().get());
    }
    if (documents.empty() || !node)
        return;
    // Documents dropped on a collection go into a new folder inside it.
    if (node->nodeType() == QWNodeTypeCollection)
        node = subSideBar_->dataSource()->addFolderByNode(node);
    if (!node)
        return;
    DocumentChange change;
    if (node->nodeType() == QWNodeTypeTag) {
        // "Untagged" takes every tag off.
        const auto tag = node->dataRecord<DBTag>();
        change = tag ? DocumentChange(documentchange::AddedTags {{tag->objectID()}})
                     : DocumentChange(documentchange::Tags {});
    } else {
        const auto record = node->dbNode();
        change = documentchange::Collection {record ? record->objectID() : platform::objectstore::ObjectID()};
    }
    if (!documentEdits_->apply(documents, change).changed)
        return;
    // The documents filed elsewhere leave the shown row.
    subSideBar_->dataSource()->reloadSelectNode();
    platform::NotificationCenter::defaultCenter().post(librarynotice::kRefreshItemCountNotification);
}
