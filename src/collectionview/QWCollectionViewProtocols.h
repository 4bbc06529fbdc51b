#pragma once

#include "support/QWSectionIndexSet.h"

#include <QList>
#include <QRectF>
#include <QVariant>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMenu;
class QWCollectionItemView;
class QWCollectionSectionView;
class QWCollectionView;
class QWSectionContentLayoutManager;

// Counts and objects behind a collection view. Every member is optional:
// the defaults are the answers of a source that does not implement it.
class QWCollectionViewDataSource {
public:
    virtual ~QWCollectionViewDataSource() = default;
    virtual qint64 collectionViewSectionCount(QWCollectionView *) { return 0; }
    virtual qint64 collectionViewItemCount(QWCollectionView *, qint64 /*sectionIndex*/) { return 0; }
    // The object shown at a pair: an item record or a tile's dictionary.
    virtual QVariant collectionViewSectionItemObject(QWCollectionView *, const QWSectionIndexSet &) { return {}; }
    // The places selected once the view is drawn anew: a source that knows
    // its objects apart says where those selected before stand now. By
    // default a reload empties the selection.
    virtual QList<QWSectionIndexSet> collectionViewSelectionAfterReload(QWCollectionView *) { return {}; }
};

// Geometry, layout managers, views and events of a collection view. Every
// member is optional; the defaults show nothing and ignore every event.
class QWCollectionViewDelegate {
public:
    virtual ~QWCollectionViewDelegate() = default;

    // Total content height; 0 gives the view a zero frame.
    virtual double collectionViewContentHeight(QWCollectionView *) { return 0; }
    // A section's frame in view coordinates.
    virtual QRectF collectionViewSectionRect(QWCollectionView *, qint64 /*sectionIndex*/) { return {}; }
    // Not owned by the view; must outlive its use.
    virtual QWSectionContentLayoutManager *collectionViewSectionLayoutManager(QWCollectionView *, qint64)
    {
        return nullptr;
    }
    virtual bool collectionViewSectionIsExpand(QWCollectionView *, qint64) { return true; }
    // The view to show, usually `current` updated or one taken from
    // dequeueReusableWithClass(); null skips the section or item.
    virtual QWCollectionSectionView *collectionViewWillDisplaySectionViewSectionIndex(
        QWCollectionView *, QWCollectionSectionView * /*current*/, qint64 /*sectionIndex*/)
    {
        return nullptr;
    }
    virtual QWCollectionItemView *collectionViewWillDisplayItemViewIndexSet(
        QWCollectionView *, QWCollectionItemView * /*current*/, const QWSectionIndexSet &)
    {
        return nullptr;
    }

    virtual void collectionViewItemDidSelected(QWCollectionView *) { }
    // A context menu for a right click on an item; the view shows it and
    // deletes it when it closes.
    virtual QMenu *collectionViewMenu(QWCollectionView *, const QWSectionIndexSet &) { return nullptr; }
    virtual void collectionViewKeyDown(QWCollectionView *, QKeyEvent *) { }
    // 2 for a swipe to the right (back), 1 for one to the left.
    virtual void collectionViewSwipeChange(QWCollectionView *, int /*type*/) { }

    virtual Qt::DropAction onCollectionViewDraggingEnter(QWCollectionView *, QDragEnterEvent *)
    {
        return Qt::IgnoreAction;
    }
    // The default keeps the answer given when the drag entered.
    virtual Qt::DropAction onCollectionViewDraggingUpdated(QWCollectionView *, QDragMoveEvent *, Qt::DropAction entered)
    {
        return entered;
    }
    virtual void onCollectionViewDraggingExited(QWCollectionView *, QDragLeaveEvent *) { }
    virtual bool onCollectionViewPerformDragOperation(QWCollectionView *, QDropEvent *) { return false; }
    virtual void onCollectionViewConcludeDragOperation(QWCollectionView *, QDropEvent *) { }
};
