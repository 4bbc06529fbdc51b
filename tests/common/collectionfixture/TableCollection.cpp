/*
 * Serves as both data source and delegate for a collection view over plain lists of titles. Each
 * content-height query re-runs the section layout and stores frames that the section-rect query
 * later returns. Item views come from the view's reuse queue and are retitled on each display.
 * Most delegate callbacks only bump counters or append to lists that tests read back.
 * TitleItemView keeps class-wide counts of live, created and painted instances.
 */
#include "collectionfixture/TableCollection.h"

#include "collectionview/CollectionGeometry.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

// The constructor raises this and the destructor lowers it, so it counts live item views; created
// only rises. CollectionFixture resets both, but not paints.
int TitleItemView::alive = 0;
int TitleItemView::created = 0;
int TitleItemView::paints = 0;

TitleItemView::TitleItemView(QWidget *parent)
    : QWCollectionItemView(parent)
{
    ++alive;
    ++created;
}

TitleItemView::~TitleItemView()
{
    --alive;
}

void TitleItemView::setTitle(const QString &title)
{
    // An unchanged title schedules no repaint.
    if (title == title_)
        return;
    title_ = title;
    update();
}

bool TitleItemView::willSelectByPoint(const QPointF &point) const
{
    // The frame is tested from origin (0, 0), so `point` must be in the item's own coordinates.
    return collectiongeometry::pointInRect(point, QRectF(0, 0, frame().width(), frame().height()));
}

bool TitleItemView::willSelectByRect(const QRectF &rect) const
{
    return collectiongeometry::rectsIntersect(rect, QRectF(0, 0, frame().width(), frame().height()));
}

void TitleItemView::paintEvent(QPaintEvent *)
{
    ++paints;
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    painter.setPen(selected() ? Qt::blue : Qt::darkGray);
    // The -1 keeps the right and bottom edges of the 1-pixel frame inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignHCenter | Qt::AlignBottom, title_);
}

HeaderSectionView::HeaderSectionView(QObject *parent)
    : QWCollectionSectionView(parent)
{
    auto *header = new QWidget;
    header->resize(400, 26);
    setHeaderView(header);
}

void HeaderSectionView::paint(QPainter &painter, const QRectF &rect)
{
    painter.fillRect(rect, QColor(245, 245, 245));
}

TableCollection::TableCollection(QList<QStringList> sectionTitles, QWSectionContentLayoutManager *manager)
    : sections(std::move(sectionTitles))
    , layoutManager(manager)
{
}

// makeSections(3, 30) gives three lists running from "Item 0-0" to "Item 2-29".
QList<QStringList> TableCollection::makeSections(int sectionCount, int perSection)
{
    QList<QStringList> result;
    for (int s = 0; s < sectionCount; ++s) {
        QStringList titles;
        for (int i = 0; i < perSection; ++i)
            titles.append(QStringLiteral("Item %1-%2").arg(s).arg(i));
        result.append(titles);
    }
    return result;
}

qint64 TableCollection::collectionViewItemCount(QWCollectionView *, qint64 section)
{
    // An out-of-range section has no items instead of failing.
    return section >= 0 && section < sections.size() ? sections.at(section).size() : 0;
}

QVariant TableCollection::collectionViewSectionItemObject(QWCollectionView *, const QWSectionIndexSet &pair)
{
    if (pair.sectionIndex() < 0 || pair.sectionIndex() >= sections.size())
        return {};
    const QStringList &titles = sections.at(pair.sectionIndex());
    // An out-of-range item gives an invalid QVariant, whose toString is an empty title.
    return pair.itemIndex() >= 0 && pair.itemIndex() < titles.size() ? QVariant(titles.at(pair.itemIndex()))
                                                                     : QVariant();
}

void TableCollection::layOut(QWCollectionView *view)
{
    frames_.clear();
    const double width = view->viewport()->width();
    // The width must be set before the heights are asked for, because the item grid depends on it.
    layoutManager->setLayoutWidth(width);
    std::vector<double> heights;
    double total = 0;
    for (const QStringList &titles : std::as_const(sections)) {
        heights.push_back(layoutManager->contentHeightWithItemCount(titles.size()));
        total += heights.back();
    }
    // Section 0 gets the largest y and each later section sits lower. With three 130-point
    // sections and no padding, top starts at 390, but a 400-point viewport raises it to 400. The
    // sections then land at 270, 140 and 10.
    double top = std::max<double>(total + bottomPadding, view->viewport()->height());
    for (double height : heights) {
        top -= height;
        frames_.push_back(QRectF(0, top, width, height));
    }
}

double TableCollection::collectionViewContentHeight(QWCollectionView *view)
{
    // Frames are rebuilt here, so section rects are empty until the view first asks for the
    // content height.
    layOut(view);
    double total = bottomPadding;
    for (const QRectF &frame : frames_)
        total += frame.height();
    return total;
}

QRectF TableCollection::collectionViewSectionRect(QWCollectionView *, qint64 section)
{
    return section >= 0 && size_t(section) < frames_.size() ? frames_[size_t(section)] : QRectF();
}

QWSectionContentLayoutManager *TableCollection::collectionViewSectionLayoutManager(QWCollectionView *view, qint64)
{
    // Returning null lets tests see how the view handles a section without a layout manager.
    if (!answersLayoutManager)
        return nullptr;
    layoutManager->setLayoutWidth(view->viewport()->width());
    return layoutManager;
}

bool TableCollection::collectionViewSectionIsExpand(QWCollectionView *, qint64 section)
{
    // Every section is expanded unless a test lists it in `collapsed`.
    return !collapsed.contains(section);
}

QWCollectionSectionView *TableCollection::collectionViewWillDisplaySectionViewSectionIndex(
    QWCollectionView *view, QWCollectionSectionView *current, qint64)
{
    if (current)
        return current;
    if (showHeaders)
        return view->dequeueReusableWithClass<HeaderSectionView>();
    return view->dequeueReusableWithClass<QWNotTitleSectionView>();
}

QWCollectionItemView *TableCollection::collectionViewWillDisplayItemViewIndexSet(
    QWCollectionView *view, QWCollectionItemView *current, const QWSectionIndexSet &pair)
{
    ++willDisplayItemCalls;
    // The cast relies on any reused view being a TitleItemView, as every item view this method
    // hands out is.
    auto *item = current ? static_cast<TitleItemView *>(current) : view->dequeueReusableWithClass<TitleItemView>();
    item->setTitle(collectionViewSectionItemObject(view, pair).toString());
    return item;
}

QMenu *TableCollection::collectionViewMenu(QWCollectionView *, const QWSectionIndexSet &pair)
{
    // Each request is recorded even when `givesMenu` withholds the menu.
    menuRequests.append(pair);
    if (!givesMenu)
        return nullptr;
    auto *menu = new QMenu;
    menu->addAction(QStringLiteral("Open %1").arg(pair.description()));
    return menu;
}

void TableCollection::collectionViewKeyDown(QWCollectionView *, QKeyEvent *event)
{
    keys.append(event->key());
}

Qt::DropAction TableCollection::onCollectionViewDraggingEnter(QWCollectionView *, QDragEnterEvent *)
{
    ++enters;
    return enterAnswer;
}

bool TableCollection::onCollectionViewPerformDragOperation(QWCollectionView *, QDropEvent *)
{
    ++drops;
    // Every drop is accepted and counted.
    return true;
}
