/*
 * Turns a click on a board's tile into the tile's documents, shown one level in, and Back into the
 * board again. The constructor makes the hidden Back button in the tool bar and maps each of the
 * four click notices to its handler. Each handler goes through open, which puts up the sub-level
 * tool bar, fetches the documents, remembers the notice and tile for showOpenTileAgain, hands the
 * documents to the view and slides a picture of the old view away. back hides the button, has the
 * window show the selected node again and slides the other way.
 */
#include "app/BoardTiles.h"
#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/QWHorizontalStretchButton.h"
#include "documents/DocumentSections.h"
#include "documents/TileDocuments.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "theme/QWThemeClass.h"

#include <QLabel>
#include <QPropertyAnimation>

namespace {

constexpr int kSlideMilliseconds = 300;
constexpr int kBackButtonLeft = 45;
constexpr int kBackButtonHeight = 24;

const QString kDateTileClick = QStringLiteral("SectionDateItemViewClick");
const QString kFlagTileClick = QStringLiteral("SectionFlagViewClick");
const QString kFileTypeTileClick = QStringLiteral("SectionFileTypeViewClick");
const QString kAuthorTileClick = QStringLiteral("SectionAuthorViewClick");

} // namespace

BoardTiles::BoardTiles(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    makeBackButton();
    // A table of notice and handler pairs. Each lambda copies its member-function pointer by an
    // init-capture, because a structured binding cannot simply be captured.
    const std::pair<QString, void (BoardTiles::*)(const QVariant &)> handlers[] {
        {kDateTileClick, &BoardTiles::onSectionDateItemViewClick},
        {kFlagTileClick, &BoardTiles::onSectionFlagViewClick},
        {kFileTypeTileClick, &BoardTiles::onSectionFileTypeViewClick},
        {kAuthorTileClick, &BoardTiles::onSectionAuthorViewClick}};
    for (const auto &[notice, handler] : handlers)
        platform::NotificationCenter::defaultCenter().observe(window_.window, notice,
            [this, handler = handler](const platform::Notification &note) { (this->*handler)(note.object); });
}

void BoardTiles::onSectionDateItemViewClick(const QVariant &tile)
{
    open(kDateTileClick, tile);
}

void BoardTiles::onSectionFlagViewClick(const QVariant &tile)
{
    open(kFlagTileClick, tile);
}

void BoardTiles::onSectionFileTypeViewClick(const QVariant &tile)
{
    open(kFileTypeTileClick, tile);
}

void BoardTiles::onSectionAuthorViewClick(const QVariant &tile)
{
    open(kAuthorTileClick, tile);
}

void BoardTiles::makeBackButton()
{
    QWidget *bar = window_.toolBar;
    // Starts zero wide, since its width comes from its title once auto-resize is on; its top
    // centres a button 24 high in the bar.
    back_ = new QWHorizontalStretchButton(
        QRect(kBackButtonLeft, (bar->height() - kBackButtonHeight) / 2, 0, kBackButtonHeight), bar);
    // As wide as its title asks in the theme's font, in either theme.
    back_->setAutoResizeByTitle(true);
    back_->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("BackNavButton")));
    back_->setTitle(platform::localized(QStringLiteral("Back")));
    back_->setAccessibleName(back_->title());
    back_->setupTargetAndAction([this](QWHorizontalStretchButton *) { back(); });
    back_->setObjectName(QStringLiteral("btnBack"));
    back_->hide();
    // Another node leaves the tile's documents, and Back with them.
    connect(window_.library, &SideBarDataSource::nodeChange, back_.data(), &QWidget::hide);
}

bool BoardTiles::backShown() const
{
    return back_ && !back_->isHidden();
}

bool BoardTiles::backOnScreen() const
{
    return back_ && back_->isVisible();
}

void BoardTiles::enterSubLayerSetting()
{
    window_.showTileDocumentsBar(back_);
    back_->show();
    back_->raise();
    QWCollectionView *view = window_.collectionView;
    view->setAllowSelection(true);
    view->setAllowRegionSelection(true);
    view->setAllowShiftSelection(true);
    if (window_.menuBar)
        window_.menuBar->setBEnabledListView(true);
}

void BoardTiles::open(const QString &notice, const QVariant &tile)
{
    enterSubLayerSetting();
    const QList<QWBrowserItemPtr> items = tiledocuments::ofNotice(notice, tile);
    // A tile without documents leaves the sub-level bar and Back shown, while the view and the
    // remembered notice and tile stay as they were.
    if (items.isEmpty())
        return;
    openNotice_ = notice;
    openTile_ = tile;
    QWCollectionView *view = window_.collectionView;
    // Taken before the view is refilled: this picture is what slides out over the new documents.
    const QPixmap snapshot = createCacheCollectionImageView();
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    sizes.setItemViewType(ItemViewType::Documents);
    sizes.setDisplayMode(window_.innerDisplayMode());
    showTileDocuments(items);
    view->scrollToTop();
    // A negative dx moves the old picture off to the left; back passes the view's width, so there
    // it leaves to the right.
    slide(snapshot, -view->width());
}

bool BoardTiles::showOpenTileAgain()
{
    if (!backShown())
        return false;
    // The documents are read again through the remembered notice and tile, with no slide and no
    // scroll to the top.
    showTileDocuments(tiledocuments::ofNotice(openNotice_, openTile_));
    return true;
}

void BoardTiles::showTileDocuments(const QList<QWBrowserItemPtr> &items)
{
    QWSectionItemView::clearImageQueue();
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
    shown.addSource(items);
    window_.sections->createDataAndFillData(shown.dataSource());
    window_.documentView->reloadView();
}

void BoardTiles::back()
{
    if (!backShown())
        return;
    QWCollectionView *view = window_.collectionView;
    const QPixmap snapshot = createCacheCollectionImageView();
    back_->hide();
    // With no selected node the view keeps the tile's documents, though Back is hidden and the
    // slide still runs.
    if (const QWNode *node = window_.library->selectedNode())
        window_.showNode(*node);
    slide(snapshot, view->width());
}

QPixmap BoardTiles::createCacheCollectionImageView() const
{
    return window_.collectionView->viewport()->grab();
}

void BoardTiles::slide(const QPixmap &snapshot, int dx)
{
    QWCollectionView *view = window_.collectionView;
    // Removes a picture left from a slide still running, so two never stack. The QPointer is
    // already null once a finished slide has deleted its label.
    delete slideSnapshot_;
    auto *picture = new QLabel(view);
    picture->setPixmap(snapshot);
    picture->setGeometry(view->viewport()->geometry());
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->show();
    slideSnapshot_ = picture;
    // The animation is the label's child and the label is deleted when the animation finishes, so
    // both go together.
    auto *slide = new QPropertyAnimation(picture, "pos", picture);
    slide->setDuration(kSlideMilliseconds);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(picture->pos());
    slide->setEndValue(picture->pos() + QPoint(dx, 0));
    connect(slide, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
    slide->start();
}
