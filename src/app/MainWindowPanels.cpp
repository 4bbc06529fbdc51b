// The panels over the document view and what the view asks of the window.
#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "app/InspectorHandlers.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/QWApp.h"
#include "app/WindowCommandHooks.h"
#include "app/WindowPanelState.h"
#include "app/ZoomStep.h"
#include "browserdata/QWDataSourceManager.h"
#include "controls/QWHorizontalStretchButton.h"
#include "documents/ListViewDataSource.h"
#include "inspector/PropertyViewController.h"
#include "inspector/TagPopoverWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "quicklook/QuickLookHandler.h"
#include "search/MainWindowSearch.h"
#include "search/SearchTitleOverlay.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The item scale a pinch leads to; none for a magnification that is not a
// number or infinite. Huge ones are bounded here; the zoom clamps the rest.
std::optional<double> magnifiedScale(double scale, double magnification)
{
    // A magnification that is NaN or infinite gives no scale, so the caller leaves the zoom as it
    // is.
    if (!std::isfinite(magnification))
        return std::nullopt;
    // The scale is in percent and the magnification is added to it as a fraction of one: scale 100
    // with magnification 0.25 gives (1 + 0.25) * 100 = 125. The value is held within ±1e6 before
    // rounding.
    constexpr double kBound = 1e6;
    return std::round(std::clamp((scale / 100 + magnification) * 100, -kBound, kBound));
}

// The documents Quick Look shows and moves through: the view's, while it lives.
QuickLookHandler::Documents quickLookDocuments(DocumentViewDataSource *source)
{
    // The lambdas hold a QPointer to the source. Once the data source is destroyed, item lookups
    // return nullptr and arrow keys do nothing.
    QPointer<DocumentViewDataSource> shown(source);
    return {
        [shown](const QWSectionIndexSet &pair) { return shown ? shown->itemDataWithSectionIndexSet(pair) : nullptr; },
        [shown](arrownavigation::Arrow arrow) {
            if (shown)
                shown->navigationByArrowKey(arrow);
        }};
}

} // namespace

void MainWindowController::initPanels()
{
    // panels_ is made first because initDocumentViewHost and initTiles write into it. The host's
    // selection callback captures panels_->quickLook, so the handler must exist before
    // initDocumentViewHost runs.
    panels_ = std::make_unique<WindowPanelState>();
    panels_->quickLook
        = new QuickLookHandler(collectionView_, quickLookDocuments(documentViewDataSource_), window_, this);
    // The hook captures the handler itself rather than this, and checks it before each call.
    WindowCommandHooks::hooks().quickLook = [handler = panels_->quickLook] {
        if (handler)
            handler->quickLook();
    };
    listViewDataSource_ = new ListViewDataSource(this);
    // The list view asks for its sections through this delegate, and onListViewDataSource builds
    // them from the document view's current sections.
    listViewDataSource_->setDelegate([this] { return onListViewDataSource(); });
    initDocumentViewHost();
    initTiles();
    initPanelToolBar();
    WindowCommandHooks::hooks().showActionWindow = [this](bool show) { showActionWindow(show); };
    propertyViewController_->setDelegate(new InspectorHandlers(*this, this));
    initSideBarReactions();
    // Pinch notifications on this window carry the magnification in the note's object; the new
    // scale comes from the current one.
    platform::NotificationCenter::defaultCenter().observe(
        window_, QWApp::kMouseMagnify, [this](const platform::Notification &note) {
            if (const std::optional<double> scale = magnifiedScale(zoomStep_->currentScale(), note.object.toDouble()))
                zoomStep_->setScale(*scale);
        });
    // The menu controller may not exist yet; when it does, its enablement is refreshed now that
    // the panels are built.
    if (menuController_)
        menuController_->updateEnablement();
}

void MainWindowController::initDocumentViewHost()
{
    DocumentViewHost host;
    // The callback returns node type 0 when there is no library side bar or it has no selected
    // node.
    host.libraryNodeType = [this] {
        const QWNode *node = librarySideBar_ ? librarySideBar_->dataSource()->selectedNode() : nullptr;
        return node ? node->nodeType() : 0;
    };
    // The status line counts a search's documents as found.
    host.searchTextEditoring = [this] { return search_ && search_->searchTextEditoring(); };
    // This stays false until initTiles has set btnBack.
    host.backButtonVisible = [this] { return panels_->btnBack && panels_->btnBack->isVisible(); };
    host.onBackButtonClick = [this] { onBackButtonClick(); };
    host.setBLeftSideBarExpand = [this](bool expand) { setBLeftSideBarExpand(expand); };
    // Rebuilds the sections from the library data filtered by title, then tells the view data
    // source that its sections changed.
    host.regroupWithFilter = [this](const QString &filter) {
        documentSections_.createDataAndFileDataByGroupSortSetting(
            QWDataSourceManager::shareDataSourceManager().filterDataWithTitle(filter));
        documentViewDataSource_->sectionsChanged();
    };
    host.showSearchTitle = [this](const QString &text) {
        // The overlay is made on first use over the centre view and reused after that.
        if (!panels_->searchTitle)
            panels_->searchTitle = new SearchTitleOverlay(centerView_);
        panels_->searchTitle->showText(text);
    };
    host.askImportTags = [](const QPoint &globalPoint) -> std::optional<QStringList> {
        const tagpopover::ImportTags answer = tagpopover::runImportTagPopover(globalPoint);
        // Only return code 1 counts as accepted; any other code yields no tags.
        if (answer.returnCode != 1)
            return std::nullopt;
        return answer.tags;
    };
    host.selectionDidChange = [handler = panels_->quickLook] {
        if (handler)
            handler->selectionChanged();
    };
    // Every section change reloads the list view, so it stays in step with the grid.
    host.sectionsDidChange = [this] { listViewDataSource_->reload(); };
    documentViewDataSource_->setHost(std::move(host));
}

QVariantList MainWindowController::onListViewDataSource() const
{
    return ListViewDataSource::sectionDictionaries(documentViewDataSource_->sections());
}
