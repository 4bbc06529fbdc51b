#include "app/DocumentViewHookup.h"

#include "app/DocumentViewDataSource.h"
#include "app/QWApp.h"
#include "app/WindowCommandHooks.h"
#include "app/ZoomStep.h"
#include "documents/ListViewDataSource.h"
#include "inspector/TagPopoverWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "quicklook/QuickLookHandler.h"
#include "search/MainWindowSearch.h"
#include "search/SearchTitleOverlay.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The item scale a pinch leads to; none for a magnification that is not a
// number or infinite. Huge ones are bounded here; the zoom clamps the rest.
std::optional<double> magnifiedScale(double scale, double magnification)
{
    if (!std::isfinite(magnification))
        return std::nullopt;
    constexpr double kBound = 1e6;
    return std::round(std::clamp((scale / 100 + magnification) * 100, -kBound, kBound));
}

// The documents Quick Look shows and moves through: the view's, while it lives.
QuickLookHandler::Documents quickLookDocuments(DocumentViewDataSource *source)
{
    QPointer<DocumentViewDataSource> shown(source);
    return {
        [shown](const QWSectionIndexSet &pair) { return shown ? shown->itemDataWithSectionIndexSet(pair) : nullptr; },
        [shown](arrownavigation::Arrow arrow) {
            if (shown)
                shown->navigationByArrowKey(arrow);
        }};
}

// What the second side bar's selection is, for what an empty view says.
SecondSideBarChoice choiceOf(const SubSideBarDataSource &sub)
{
    const std::vector<QWNode *> chosen = sub.selectedNodes();
    if (chosen.empty())
        return SecondSideBarChoice::Other;
    if (chosen.size() == 1 && chosen.front() == sub.untagNode())
        return SecondSideBarChoice::Untagged;
    const bool tagsOnly = std::all_of(chosen.begin(), chosen.end(), [&](const QWNode *node) {
        return node != sub.untagNode() && (node->nodeType() == QWNodeTypeTag || node->nodeType() == QWNodeTypeTagGroup);
    });
    if (!tagsOnly)
        return SecondSideBarChoice::Other;
    return chosen.size() == 1 && chosen.front()->nodeType() == QWNodeTypeTag ? SecondSideBarChoice::Tag
                                                                             : SecondSideBarChoice::Tags;
}

} // namespace

DocumentViewHookup::DocumentViewHookup(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    initQuickLook();
    listViewDataSource_ = new ListViewDataSource(this);
    listViewDataSource_->setDelegate([this] { return onListViewDataSource(); });
    initHost();
    window_.documentView->endFilterOnEscapeIn(window_.window);
    observeMagnify();
}

DocumentViewHookup::~DocumentViewHookup() = default;

void DocumentViewHookup::initQuickLook()
{
    quickLook_
        = new QuickLookHandler(window_.collectionView, quickLookDocuments(window_.documentView), window_.window, this);
    WindowCommandHooks::hooks().quickLook.set(quickLook_, [handler = quickLook_] {
        if (handler)
            handler->quickLook();
    });
}

void DocumentViewHookup::initHost()
{
    DocumentViewHost host;
    host.libraryNodeType = [library = window_.librarySideBar] {
        const QWNode *node = library ? library->selectedNode() : nullptr;
        return node ? node->nodeType() : 0;
    };
    host.secondSideBarChoice = [sub = window_.subSideBar] { return sub ? choiceOf(*sub) : SecondSideBarChoice::Other; };
    // The status line counts a search's documents as found.
    host.searchTextEditoring = [search = window_.search] { return search && search->searchTextEditoring(); };
    host.backButtonVisible = window_.backButtonVisible;
    host.onBackButtonClick = window_.onBackButtonClick;
    host.setBLeftSideBarExpand = window_.setSideBarExpanded;
    if (window_.showWithTypedText)
        host.regroupWithFilter = [show = window_.showWithTypedText](const QString &) { show(); };
    host.showSearchTitle = [this](const QString &) { showSearchTitleWindow(); };
    host.hideSearchTitle = [this] {
        if (searchTitle_)
            searchTitle_->onSearchTitleContentViewHideTimer();
    };
    host.askImportTags = [](const QPoint &globalPoint) -> std::optional<QStringList> {
        // The wait is the application delegate's shared modal session while it runs.
        const tagpopover::ImportTags answer = tagpopover::runImportTagPopover(globalPoint);
        if (answer.returnCode != 1)
            return std::nullopt;
        return answer.tags;
    };
    host.selectionDidChange = [handler = quickLook_] {
        if (handler)
            handler->selectionChanged();
    };
    host.sectionsDidChange = [this] { listViewDataSource_->reload(); };
    window_.documentView->setHost(std::move(host));
}

// The window is the pinch's receiver: its observers go before its views do.
void DocumentViewHookup::observeMagnify()
{
    platform::NotificationCenter::defaultCenter().observe(window_.window, QWApp::kMouseMagnify,
        [zoomStep = window_.zoomStep](const platform::Notification &note) { onMouseMagnify(zoomStep, note.object); });
}

void DocumentViewHookup::onMouseMagnify(ZoomStep *zoomStep, const QVariant &magnification)
{
    if (const std::optional<double> scale = magnifiedScale(zoomStep->currentScale(), magnification.toDouble()))
        zoomStep->setScale(*scale);
}

void DocumentViewHookup::showSearchTitleWindow()
{
    if (!searchTitle_)
        searchTitle_ = new SearchTitleOverlay(window_.centerView);
    // The filter stays until Escape: so does the text that says why the
    // grid holds so few.
    searchTitle_->holdText(window_.documentView->searchTitleKeyDownCharStr());
}

QVariantList DocumentViewHookup::onListViewDataSource() const
{
    return ListViewDataSource::sectionDictionaries(window_.documentView->sections());
}
