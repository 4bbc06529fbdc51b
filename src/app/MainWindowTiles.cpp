// Opening a board's tile shows the documents behind it, one level in; Back
// returns to the board.
#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/SortReactions.h"
#include "app/WindowPanelState.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/QWButtonGroups.h"
#include "controls/QWHorizontalStretchButton.h"
#include "documents/TileDocuments.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "theme/QWThemeClass.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QToolButton>

namespace {

// The slide animation's length in milliseconds, and the Back button's left edge and height in
// pixels.
constexpr int kSlideMilliseconds = 300;
constexpr int kBackButtonLeft = 45;
constexpr int kBackButtonHeight = 24;

const QStringList &tileNotices()
{
    // Built once; each name is a notification that a board's tile was clicked.
    static const QStringList notices {QStringLiteral("SectionDateItemViewClick"),
        QStringLiteral("SectionFlagViewClick"), QStringLiteral("SectionFileTypeViewClick"),
        QStringLiteral("SectionAuthorViewClick")};
    return notices;
}

} // namespace

void MainWindowController::initTiles()
{
    // Vertically centred in the tool bar: a bar 40 high gives y = (40 - 24) / 2 = 8. The width
    // starts at 0 and auto-resize by title sets it.
    auto *back = new QWHorizontalStretchButton(
        QRect(kBackButtonLeft, (centerViewToolBar_->height() - kBackButtonHeight) / 2, 0, kBackButtonHeight),
        centerViewToolBar_);
    // As wide as its title asks in the theme's font, in either theme.
    back->setAutoResizeByTitle(true);
    back->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("BackNavButton")));
    back->setTitle(platform::localized(QStringLiteral("Back")));
    back->setAccessibleName(back->title());
    back->setupTargetAndAction([this](QWHorizontalStretchButton *) { onBackButtonClick(); });
    back->setObjectName(QStringLiteral("btnBack"));
    back->hide();
    panels_->btnBack = back;
    // Another node leaves the tile's documents, and Back with them.
    connect(librarySideBar_->dataSource(), &SideBarDataSource::nodeChange, back, &QWidget::hide);
    // Each lambda captures its notice so openTile knows which kind of tile it received.
    for (const QString &notice : tileNotices())
        platform::NotificationCenter::defaultCenter().observe(
            window_, notice, [this, notice](const platform::Notification &note) { openTile(notice, note.object); });
}

void MainWindowController::enterSubLayerSetting()
{
    // Shows Back, the group buttons and the view mode button; hides the recent buttons, library
    // navigation and centre title. Selection of every kind is allowed, and the list view is
    // enabled in the menu.
    panels_->btnBack->show();
    panels_->btnBack->raise();
    panels_->btnGroupButtons->show();
    panels_->btnRecentButtons->hide();
    panels_->btnLibraryNav->hide();
    labCenterTitle_->hide();
    btnViewMode_->show();
    collectionView_->setAllowSelection(true);
    collectionView_->setAllowRegionSelection(true);
    collectionView_->setAllowShiftSelection(true);
    if (menuController_)
        menuController_->setBEnabledListView(true);
}

void MainWindowController::openTile(const QString &notice, const QVariant &tile)
{
    // The tool bar switches even when the tile has no documents; the view then keeps its contents
    // and does not slide.
    enterSubLayerSetting();
    const QList<QWBrowserItemPtr> items = tiledocuments::ofNotice(notice, tile);
    if (items.isEmpty())
        return;
    // The snapshot is taken before the reload, so the old board can slide away over the new
    // documents.
    const QPixmap snapshot = collectionView_->viewport()->grab();
    QWSectionItemView::clearImageQueue();
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    sizes.setItemViewType(ItemViewType::Documents);
    sizes.setDisplayMode(sortReactions_->lastInnerDisplayMode());
    QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
    shown.addSource(items);
    documentSections_.createDataAndFillData(shown.dataSource());
    documentViewDataSource_->sectionsChanged();
    collectionView_->reloadData();
    collectionView_->scrollToTop();
    // A negative offset slides the board out to the left; Back slides its snapshot to the right.
    slideSnapshot(snapshot, -collectionView_->width());
}

void MainWindowController::onBackButtonClick()
{
    // Back does nothing when the button is missing or hidden, for example after a side bar node
    // change has hidden it.
    if (!panels_->btnBack || panels_->btnBack->isHidden())
        return;
    const QPixmap snapshot = collectionView_->viewport()->grab();
    panels_->btnBack->hide();
    if (const QWNode *node = librarySideBar_->dataSource()->selectedNode()) {
        // Running the node change again for the selected node relists the board, and the tool bar
        // returns to that node type's buttons.
        onSideBarNodeChange(*node);
        showToolBarButtonsForNode(node->nodeType());
    }
    slideSnapshot(snapshot, collectionView_->width());
}

void MainWindowController::slideSnapshot(const QPixmap &snapshot, int dx)
{
    // A slide already under way has its picture replaced by this one.
    delete panels_->slideSnapshot;
    auto *picture = new QLabel(collectionView_);
    picture->setPixmap(snapshot);
    picture->setGeometry(collectionView_->viewport()->geometry());
    // The picture covers the viewport but lets mouse events through to the view beneath.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->show();
    panels_->slideSnapshot = picture;
    // The animation is a child of the picture, so it goes when the picture is deleted after
    // finishing; with width 800 the picture ends 800 pixels aside.
    auto *slide = new QPropertyAnimation(picture, "pos", picture);
    slide->setDuration(kSlideMilliseconds);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(picture->pos());
    slide->setEndValue(picture->pos() + QPoint(dx, 0));
    connect(slide, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
    slide->start();
}
