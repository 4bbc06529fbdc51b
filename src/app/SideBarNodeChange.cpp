// The road from a side-bar selection to the document view: which documents
// a node shows, in which kind of view, grouped into sections.
#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/DocumentViewDataSource.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/NextPaintGate.h"
#include "app/SideBarNodeContent.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowPanelState.h"
#include "app/WindowToolBar.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/QWSplitView.h"
#include "platform/foundation/NotificationCenter.h"
#include "safebox/MainWindowSafeBox.h"
#include "search/MainWindowSearch.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "theme/QWThemeObject.h"

#include <QMessageBox>
#include <QToolButton>

// Only the kinds that open the second side bar list their children there;
// for any other node it gives its room to the documents, keeping its width
// for when it comes back.
void MainWindowController::placeSecondSideBar(int nodeType)
{
    const bool wanted = NodeKind::of(nodeType).opensSecondSideBar;
    if (wanted == subSideBarSplitView_->isExpand())
        return;
    if (wanted) {
        subSideBarSplitView_->expand();
        return;
    }
    const QList<int> widths = subSideBarSplitView_->sizes();
    if (!widths.isEmpty())
        AppSettings::setSubLeftSideBarWidth(widths.first());
    subSideBarSplitView_->collapse();
}

void MainWindowController::onSideBarNodeChange(const QWNode &node)
{
    if (toolBar_)
        toolBar_->showLibraryNavIcon(node.nodeType(), node.themeIcon());
    onSideBarNodeChange(nodeContentOf(node));
}

void MainWindowController::onSideBarNodeChange(const NodeContent &node)
{
    QWSectionItemView::clearImageQueue();
    documentViewDataSource_->dropFilter();
    if (search_)
        search_->onNodeChange(false);
    safeBox_->leaveSafeBoxNode();
    emit noDocumentViewChange(false);
    const NodeKind &kind = NodeKind::of(node.nodeType);
    // The title follows every node, also those that post no title of their
    // own, so none shows the name of the node before it.
    labCenterTitle_->setText(node.title);
    labCenterTitle_->setVisible(kind.showsCentreTitle);
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("UpdateLabCenterTitle"), kind.titlesView ? QVariant(node.title) : QVariant());

    placeSecondSideBar(node.nodeType);

    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    // A board's tiles cannot be selected and have no list form.
    const bool tiles = kind.showsTileBoard();
    collectionView_->setAllowSelection(!tiles);
    collectionView_->setAllowRegionSelection(!tiles);
    collectionView_->setAllowShiftSelection(!tiles);
    if (menuController_)
        menuController_->setBEnabledListView(!tiles);
    btnViewMode_->setVisible(!tiles);
    if (tiles)
        sizes.setDisplayMode(QWViewSizeManager::kDisplayModeIcon);

    nextPaintGate_->run([this, node] { showNodeDocuments(node); });
}

void MainWindowController::showLibraryNode(QWNode *node)
{
    SideBarDataSource *library = librarySideBar_->dataSource();
    if (!node)
        return;
    if (library->selectedNode() == node)
        onSideBarNodeChange(*node);
    else
        library->selectNode(node);
}

void MainWindowController::reshowSecondSideBarSelection()
{
    const QWNode *library = librarySideBar_->dataSource()->selectedNode();
    if (library && NodeKind::of(library->nodeType()).opensSecondSideBar)
        subSideBar_->dataSource()->reloadSelectNode();
}

void MainWindowController::showNodeDocuments(const NodeContent &node)
{
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    NodeDocuments::Plan plan = NodeDocuments::planForNode(node);
    sizes.setItemViewType(plan.itemViewType);
    switch (plan.show) {
    case NodeDocuments::Show::RecentBoard:
        documentSections_.createRecentDataAndFillData();
        break;
    case NodeDocuments::Show::FlaggedBoard:
        // A board's tiles are not the shown documents: the status line
        // must not go on counting the node before it.
        QWDataSourceManager::shareDataSourceManager().removeAllObjects();
        documentSections_.createFlagDataAndFillData();
        break;
    case NodeDocuments::Show::FileTypeBoard:
        documentSections_.createFileTypeAndFileData();
        break;
    case NodeDocuments::Show::AuthorBoard:
        documentSections_.createAuthorDataAndFillData();
        break;
    case NodeDocuments::Show::DocumentDateBoard:
        QWDataSourceManager::shareDataSourceManager().removeAllObjects();
        documentSections_.createDateDataAndFileDate();
        break;
    case NodeDocuments::Show::SecondSideBar:
        // The second side bar's selection shows its own documents.
        subSideBar_->dataSource()->switchByNodeType(node.nodeType);
        return;
    case NodeDocuments::Show::SafeBox:
        safeBox_->showForSafeBoxNode();
        emit nodeDocumentsShown();
        return;
    case NodeDocuments::Show::Importing:
        // The import view fills the document view itself.
        emit nodeDocumentsShown();
        return;
    case NodeDocuments::Show::List: {
        QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
        if (plan.itemSet)
            shown.addSource(std::move(*plan.itemSet));
        else
            shown.addSource(plan.items);
        // A node remembered with its own grouping is grouped so again.
        if (const std::optional<QVariantMap> sortInfo = sortInfoWithNode(node.title)) {
            sizes.setDisplayMode(sortInfo->value(QStringLiteral("DisplayMode"), sizes.displayMode()).toInt());
            documentSections_.createDataAndFileDataByGroupSortSetting(shown.dataSource(), sortInfo);
        } else if (plan.sections)
            documentSections_.sections() = std::move(*plan.sections);
        else
            documentSections_.createDataAndFileDataByGroupSortSetting(shown.dataSource());
        break;
    }
    }
    documentViewDataSource_->sectionsChanged();
    collectionView_->reloadData();
    scrollFrameWithNode(node.title);
    if (plan.showNoDocumentView)
        emit noDocumentViewChange(true);
    if (!plan.warning.isEmpty()) {
        auto *sheet = new QMessageBox(QMessageBox::NoIcon, QString(), plan.warning, QMessageBox::Ok, window_);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }
    emit nodeDocumentsShown();
    if (plan.search)
        plan.search();
}

void MainWindowController::refillFromShownDocuments()
{
    documentSections_.createDataAndFileDataByGroupSortSetting(
        QWDataSourceManager::shareDataSourceManager().dataSource());
    documentViewDataSource_->sectionsChanged();
    collectionView_->reloadData();
}

bool MainWindowController::hasDocumentsToShow() const
{
    return nextPaintGate_->hasHeldWork();
}

void MainWindowController::scrollFrameWithNode(const QString &nodeTitle)
{
    if (const std::optional<QRectF> frame = panels_->nodeMemory.scrollFrame(nodeTitle))
        collectionView_->scrollToViewY(frame->y());
    else
        collectionView_->scrollToTop();
}

std::optional<QVariantMap> MainWindowController::sortInfoWithNode(const QString &nodeTitle) const
{
    return panels_->nodeMemory.sortInfo(nodeTitle);
}
