#include "app/NodeDocumentsRoad.h"
#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/DocumentViewDataSource.h"
#include "app/DocumentViewPlace.h"
#include "app/NextPaintGate.h"
#include "app/SideBarNodeContent.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/QWSplitView.h"
#include "database/DocumentEdits.h"
#include "database/LibraryNotices.h"
#include "documents/DocumentSections.h"
#include "documents/NodeDocuments.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/SubSideBarDocuments.h"

#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

namespace {

QList<QWBrowserItemPtr> itemsOf(const subsidebardocuments::Documents &documents)
{
    QList<QWBrowserItemPtr> items;
    items.reserve(documents.size());
    for (const auto &document : documents)
        items.append(itemForRecord(document.get()));
    return items;
}

// A node remembered with its own display mode opens in it again.
void showInDisplayModeOf(const QVariantMap &sortInfo)
{
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    sizes.setDisplayMode(sortInfo.value(QStringLiteral("DisplayMode"), sizes.displayMode()).toInt());
}

} // namespace

NodeDocumentsRoad::NodeDocumentsRoad(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    followSubSideBar();
    followLibrarySideBar();
}

void NodeDocumentsRoad::followLibrarySideBar()
{
    connect(window_.librarySideBar, &SideBarDataSource::beforeNodeWillChange, this,
        [this](QWNode *previous) { saveLibraryNodeView(previous, shownScrollPlace()); });
    // A selection that goes away with its row (a removed document source)
    // takes its documents with it.
    connect(window_.librarySideBar, &SideBarDataSource::nodeChange, this, [this](QWNode *node) {
        if (node)
            showNode(*node);
        else
            showNode(NodeContent {});
    });
    // A watched folder removed or synced changes what the selection shows,
    // not where the user is in it.
    connect(window_.librarySideBar, &SideBarDataSource::shownDocumentsChanged, this, [this](QWNode *node) {
        if (node)
            showNodeAgain(*node);
    });
}

void NodeDocumentsRoad::followSubSideBar()
{
    SubSideBarDataSource *source = window_.subSideBar;
    connect(source, &SubSideBarDataSource::beforeNodeWillChange, this,
        [this](QWNode *previous) { saveNodeView(previous, shownScrollPlace()); });
    connect(source, &SubSideBarDataSource::nodeChange, this, &NodeDocumentsRoad::showSecondSideBarNode);
    connect(source, &SubSideBarDataSource::nodesChange, this, [this](const QList<QWNode *> &nodes) {
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("UpdateLabCenterTitle"), subsidebardocuments::titleOfNodes(nodes));
        showSecondSideBarDocuments(itemsOf(subsidebardocuments::documentsOfNodes(nodes)));
    });
    connect(source, &SubSideBarDataSource::moveRecordsToNode, this, &NodeDocumentsRoad::onSubSideBarMoveRecordToNode);
    // A new row is selected before the command that made it has filed its
    // documents (New Folder with Selection, a tag group of the selected
    // tags), and a merged tag before its documents have moved: the row's
    // documents are shown again once they are in place.
    connect(source, &SubSideBarDataSource::editRequested, this,
        [this] { platform::dispatch::async(this, [this] { reshowSecondSideBarSelection(); }); });
    connect(source, &SubSideBarDataSource::tagsMerged, this, [this] { reshowSecondSideBarSelection(); });
    connect(source, &SubSideBarDataSource::favoriteRequested, this, &NodeDocumentsRoad::onSubSideBarNodeFavorite);
}

void NodeDocumentsRoad::leaveShownDocuments(bool secondSideBar)
{
    QWSectionItemView::clearImageQueue();
    window_.documentView->dropFilter();
    // Another node's documents are another list, where nothing of the last
    // stays selected; the same node shown again keeps its selection.
    auto rows = std::pair(
        static_cast<const QWNode *>(window_.librarySideBar->selectedNode()), window_.subSideBar->selectedNodes());
    if (rows != shownRows_)
        window_.documentView->forgetSelection();
    shownRows_ = std::move(rows);
    window_.searchNodeChange(secondSideBar);
}

// Only the kinds that open the second side bar list their children there;
// for any other node it gives its room to the documents, keeping its width
// for when it comes back.
void NodeDocumentsRoad::placeSecondSideBar(int nodeType)
{
    QWSplitView *split = window_.subSideBarSplitView;
    const bool wanted = NodeKind::of(nodeType).opensSecondSideBar();
    if (wanted == split->isExpand())
        return;
    if (wanted) {
        split->expand();
        return;
    }
    const QList<int> widths = split->sizes();
    if (!widths.isEmpty())
        AppSettings::setSubLeftSideBarWidth(widths.first());
    split->collapse();
}

void NodeDocumentsRoad::showNode(const QWNode &node)
{
    window_.showLibraryNavIcon(node);
    showNode(nodeContentOf(node));
}

void NodeDocumentsRoad::showNode(const NodeContent &node)
{
    leaveShownDocuments(false);
    window_.leaveSafeBoxNode();
    window_.noDocumentViewChange(false);
    const NodeKind &kind = NodeKind::of(node.nodeType);
    // The title follows every node, also those that post no title of their
    // own, so none shows the name of the node before it.
    window_.centreTitle->setText(node.title);
    window_.centreTitle->setVisible(kind.showsCentreTitle);
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("UpdateLabCenterTitle"), kind.titlesView ? QVariant(node.title) : QVariant());

    placeSecondSideBar(node.nodeType);

    // A board's tiles cannot be selected and have no list form.
    const bool tiles = kind.showsTileBoard();
    QWCollectionView *view = window_.collectionView;
    view->setAllowSelection(!tiles);
    view->setAllowRegionSelection(!tiles);
    view->setAllowShiftSelection(!tiles);
    if (window_.menuBar)
        window_.menuBar->setBEnabledListView(!tiles);
    window_.viewMode->setVisible(!tiles);
    if (tiles)
        QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeIcon);

    window_.paintGate->run([this, node] { showNodeDocuments(node); });
}

// The node's remembered view is the one it had when it was last left; a
// node shown anew keeps the one the user has given it since, and the
// documents selected in it. A tile open on a board stays open.
void NodeDocumentsRoad::showNodeAgain(const QWNode &node, Reading reading)
{
    QWCollectionView &view = *window_.collectionView;
    const DocumentViewDataSource &shown = *window_.documentView;
    const documentviewplace::Documents selected = documentviewplace::selectedDocuments(shown);
    const ScrollPlace place = documentviewplace::scrollPlaceOf(view, shown);
    if (reading == Reading::TypedText) {
        regroupWithTypedText(node);
        documentviewplace::scrollTo(view, shown, place);
    } else if (window_.showOpenTileAgain && window_.showOpenTileAgain()) {
        documentviewplace::scrollTo(view, shown, place);
        window_.documentsShown();
    } else {
        saveLibraryNodeView(&node, place);
        showNode(node);
    }
    // At the start the documents wait for a paint, and nothing was selected.
    if (!hasDocumentsToShow())
        documentviewplace::select(view, shown, selected);
}

void NodeDocumentsRoad::regroupWithTypedText(const QWNode &node)
{
    DocumentSections &sections = *window_.sections;
    const QString text = window_.documentView->searchTitleKeyDownCharStr();
    if (node.nodeType() == QWNodeTypeRecent) {
        sections.createRecentDataAndFillData();
        sections.keepTitlesContaining(text);
    } else {
        sections.createDataAndFileDataByGroupSortSetting(
            QWDataSourceManager::shareDataSourceManager().filterDataWithTitle(text));
    }
    window_.documentView->sectionsChanged();
    window_.collectionView->reloadData();
}

void NodeDocumentsRoad::showLibraryNode(QWNode *node)
{
    SideBarDataSource *library = window_.librarySideBar;
    if (!node)
        return;
    if (library->selectedNode() == node)
        showNodeAgain(*node);
    else
        library->selectNode(node);
}

void NodeDocumentsRoad::reshowSecondSideBarSelection()
{
    const QWNode *library = window_.librarySideBar->selectedNode();
    if (library && NodeKind::of(library->nodeType()).opensSecondSideBar())
        window_.subSideBar->reloadSelectNode();
}

void NodeDocumentsRoad::showNodeDocuments(const NodeContent &node)
{
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    DocumentSections &sections = *window_.sections;
    NodeDocuments::Plan plan = NodeDocuments::planForNode(node);
    sizes.setItemViewType(plan.itemViewType);
    switch (plan.show) {
    case NodeDocuments::Show::RecentBoard:
        sections.createRecentDataAndFillData();
        break;
    case NodeDocuments::Show::FlaggedBoard:
        // A board's tiles are not the shown documents: the status line
        // must not go on counting the node before it.
        QWDataSourceManager::shareDataSourceManager().removeAllObjects();
        sections.createFlagDataAndFillData();
        break;
    case NodeDocuments::Show::FileTypeBoard:
        sections.createFileTypeAndFileData();
        break;
    case NodeDocuments::Show::AuthorBoard:
        sections.createAuthorDataAndFillData();
        break;
    case NodeDocuments::Show::DocumentDateBoard:
        QWDataSourceManager::shareDataSourceManager().removeAllObjects();
        sections.createDateDataAndFileDate();
        break;
    case NodeDocuments::Show::SecondSideBar:
        // The second side bar's selection shows its own documents.
        window_.subSideBar->switchByNodeType(node.nodeType);
        return;
    case NodeDocuments::Show::SafeBox:
        // Its files are listed at once when it is open.
        window_.showSafeBoxNode();
        scrollFrameWithNode(node.title);
        window_.documentsShown();
        return;
    case NodeDocuments::Show::Importing:
        // The import view fills the document view itself.
        window_.documentsShown();
        return;
    case NodeDocuments::Show::List: {
        QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
        if (plan.itemSet)
            shown.addSource(std::move(*plan.itemSet));
        else
            shown.addSource(plan.items);
        // A node remembered with its own grouping is grouped so again.
        if (const std::optional<QVariantMap> sortInfo = sortInfoWithNode(node.title)) {
            showInDisplayModeOf(*sortInfo);
            sections.createDataAndFileDataByGroupSortSetting(shown.dataSource(), sortInfo);
        } else if (plan.sections)
            sections.sections() = std::move(*plan.sections);
        else
            sections.createDataAndFileDataByGroupSortSetting(shown.dataSource());
        break;
    }
    }
    window_.documentView->reloadView();
    scrollFrameWithNode(node.title);
    if (plan.showNoDocumentView)
        window_.noDocumentViewChange(true);
    if (!plan.warning.isEmpty())
        openWarningSheet(plan.warning);
    window_.documentsShown();
    if (plan.search)
        plan.search();
}

void NodeDocumentsRoad::openWarningSheet(const QString &warning)
{
    auto *sheet = new QMessageBox(QMessageBox::NoIcon, QString(), warning, QMessageBox::Ok, window_.window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void NodeDocumentsRoad::showSecondSideBarNode(QWNode *node)
{
    const QString title = node ? node->title() : QString();
    if (!node || node->nodeType() != QWNodeTypeSmartFolder)
        return showSecondSideBarDocuments(itemsOf(subsidebardocuments::documentsOfNode(node)), title);
    // Smart folders list their documents the same way in both side bars.
    const NodeDocuments::Plan plan
        = NodeDocuments::planForNode({.nodeType = QWNodeTypeSmartFolder, .title = title, .dbNode = node->dbNode()});
    showSecondSideBarDocuments(plan.items, title);
    if (plan.search)
        plan.search();
}

void NodeDocumentsRoad::showSecondSideBarDocuments(const QList<QWBrowserItemPtr> &items, const QString &nodeTitle)
{
    leaveShownDocuments(true);
    QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    shown.addSource(items);
    const std::optional<QVariantMap> sortInfo = nodeTitle.isEmpty() ? std::nullopt : sortInfoWithNode(nodeTitle);
    if (sortInfo)
        showInDisplayModeOf(*sortInfo);
    window_.sections->createDataAndFileDataByGroupSortSetting(shown.dataSource(), sortInfo);
    window_.documentView->reloadView();
    scrollFrameWithNode(nodeTitle);
    window_.documentsShown();
}

void NodeDocumentsRoad::onSubSideBarNodeFavorite(QWNode *node)
{
    window_.librarySideBar->favoriteNode(node);
}

void NodeDocumentsRoad::onSubSideBarMoveRecordToNode(QWNode *node)
{
    std::vector<DBFileInfo *> documents;
    const QList<QWItemDataPtr> items = window_.documentView->selectedItems();
    for (const QWItemDataPtr &item : items) {
        if (item && item->data())
            documents.push_back(item->data().get());
    }
    if (documents.empty() || !node)
        return;
    // Documents dropped on a collection go into a new folder inside it.
    if (NodeKind::of(node->nodeType()).gathersOnlyFolders)
        node = window_.subSideBar->addFolderByNode(node);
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
    const DocumentEditResult result = window_.documentEdits->apply(documents, change);
    if (!result.saved())
        openWarningSheet(result.saveError);
    if (!result.changed)
        return;
    // The documents filed elsewhere leave the shown row; the grid follows a
    // change of tags by the road's notice.
    if (node->nodeType() != QWNodeTypeTag)
        window_.subSideBar->reloadSelectNode();
    platform::NotificationCenter::defaultCenter().post(librarynotice::kRefreshItemCountNotification);
}

void NodeDocumentsRoad::refillFromShownDocuments()
{
    window_.sections->createDataAndFileDataByGroupSortSetting(
        QWDataSourceManager::shareDataSourceManager().dataSource());
    window_.documentView->reloadView();
}

bool NodeDocumentsRoad::hasDocumentsToShow() const
{
    return window_.paintGate->hasHeldWork();
}

ScrollPlace NodeDocumentsRoad::shownScrollPlace() const
{
    return documentviewplace::scrollPlaceOf(*window_.collectionView, *window_.documentView);
}

void NodeDocumentsRoad::saveNodeView(const QWNode *node, const ScrollPlace &place)
{
    if (!node)
        return;
    nodeMemory_.saveScrollPlace(node->title(), place);
    saveSortInfoWithNode(node);
}

void NodeDocumentsRoad::saveLibraryNodeView(const QWNode *node, const ScrollPlace &place)
{
    saveNodeView(node, place);
    if (node && NodeKind::of(node->nodeType()).opensSecondSideBar())
        saveNodeView(window_.subSideBar->selectedNode(), place);
}

void NodeDocumentsRoad::saveScrollFrameWithNode(const QWNode *node)
{
    if (node)
        nodeMemory_.saveScrollPlace(node->title(), shownScrollPlace());
}

void NodeDocumentsRoad::saveSortInfoWithNode(const QWNode *node)
{
    if (node)
        nodeMemory_.saveSortInfo(node->title(), NodeViewMemory::currentSortInfo());
}

void NodeDocumentsRoad::scrollFrameWithNode(const QString &nodeTitle)
{
    if (const std::optional<ScrollPlace> place = nodeMemory_.scrollPlace(nodeTitle))
        documentviewplace::scrollTo(*window_.collectionView, *window_.documentView, *place);
    else
        window_.collectionView->scrollToTop();
}

std::optional<QVariantMap> NodeDocumentsRoad::sortInfoWithNode(const QString &nodeTitle) const
{
    return nodeMemory_.sortInfo(nodeTitle);
}
