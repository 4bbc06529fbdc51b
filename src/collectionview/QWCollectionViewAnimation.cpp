// The two animations of the collection view: items fading out before the
// view is rebuilt, and items moving to their new places after a reorder.
#include "collectionview/QWCollectionItemView.h"
#include "collectionview/QWCollectionSectionView.h"
#include "collectionview/QWCollectionView.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace {

QList<QVariant> sectionObjects(QWCollectionViewDataSource *dataSource, QWCollectionView *view, qint64 section, qint64 n)
{
    QList<QVariant> objects;
    objects.reserve(n);
    for (qint64 i = 0; i < n; ++i)
        objects.append(
            dataSource ? dataSource->collectionViewSectionItemObject(view, QWSectionIndexSet(section, i)) : QVariant());
    return objects;
}

} // namespace

// Fades each listed pair that is currently visible down to alpha 0 in one parallel group. When the
// group ends, it detaches those views, runs `completed`, then rebuilds everything with reloadData
// while the scroll position is saved and restored. Listed pairs that are not visible get no
// animation. If none is visible, the finish step runs at once, inside this call.
void QWCollectionView::removeItemWithIndexSets(const QList<QWSectionIndexSet> &pairs, std::function<void()> completed)
{
    // An empty list returns before `completed` is called, so the callback never runs.
    if (pairs.isEmpty())
        return;
    const QList<QWSectionIndexSet> visible = visibleItemIndexSets();
    const QSet<QWSectionIndexSet> visibleSet(visible.begin(), visible.end());
    auto *group = new QParallelAnimationGroup(this);
    // QPointer lets the finish step skip a view deleted while the fade played, instead of touching
    // a freed object.
    QList<QPointer<QWCollectionItemView>> faded;
    for (const QWSectionIndexSet &pair : pairs) {
        QWCollectionItemView *view = visibleSet.contains(pair) ? visibleItemViews_.value(pair) : nullptr;
        if (!view)
            continue;
        // Each animation is parented to the group, which deletes it along with itself.
        auto *fade = new QPropertyAnimation(view, "alphaValue", group);
        fade->setDuration(kAnimationMilliseconds);
        fade->setEndValue(0.0);
        group->addAnimation(fade);
        faded.append(view);
    }
    const auto finish = [this, faded, completed]() {
        for (const QPointer<QWCollectionItemView> &view : faded)
            if (view)
                view->removeFromSuperview();
        // `completed` runs before reloadData, so the rebuild reads whatever the callback changed
        // in the data.
        if (completed)
            completed();
        saveScrollState();
        reloadData();
        restoreBeforeScrollState();
    };
    runAnimationGroup(group, finish);
}

// For each pair's section, moves that section's item views to where their objects stand after
// `updateData`. All moves share one group, so they play together. A section named by two pairs is
// processed twice, calling `updateData` again.
void QWCollectionView::refreshSectionItemPositionWithIndexSets(const QList<QWSectionIndexSet> &pairs,
    std::function<void(qint64 section)> updateData, std::function<void()> completed)
{
    auto *group = new QParallelAnimationGroup(this);
    for (const QWSectionIndexSet &pair : pairs)
        moveSectionItems(pair.sectionIndex(), updateData, group);
    const auto finish = [this, completed]() {
        if (completed)
            completed();
        // Once the moves are done, views that ended up off screen are dropped and gaps in the
        // visible rectangle are filled.
        const QRectF visible = visibleRect();
        removeUnvisibleViews(visible);
        updateDisplayWithRect(visible);
    };
    runAnimationGroup(group, finish);
}

void QWCollectionView::runAnimationGroup(QParallelAnimationGroup *group, const std::function<void()> &finished)
{
    // A group with nothing to animate completes at once.
    if (group->animationCount() == 0) {
        // The group was never started, so it is deleted directly and `finished` runs synchronously
        // in the caller.
        delete group;
        finished();
        return;
    }
    connect(group, &QAbstractAnimation::finished, this, [group, finished]() {
        // deleteLater is used because the finished signal is emitted from inside the group itself.
        group->deleteLater();
        finished();
    });
    group->start();
}

void QWCollectionView::animateFrame(QWCollectionItemView *item, const QRectF &target, QParallelAnimationGroup *group)
{
    // Exact comparison: an item already at its target adds no animation, so the group may stay
    // empty.
    if (item->frame() == target)
        return;
    auto *move = new QPropertyAnimation(item, "frame", group);
    move->setDuration(kAnimationMilliseconds);
    move->setEasingCurve(QEasingCurve::InOutQuad);
    move->setEndValue(target);
    group->addAnimation(move);
}

void QWCollectionView::moveSectionItems(
    qint64 section, const std::function<void(qint64)> &updateData, QParallelAnimationGroup *group)
{
    // The count is read once, before `updateData`, and used for both object snapshots and the
    // cleanup loop.
    const qint64 n = itemCountWithSectionIndex(section);
    const QRectF sectionFrame = sectionCacheFrames_.frame(section);
    QWSectionContentLayoutManager *layoutManager = layoutManagerWithSectionIndex(section);
    QWCollectionSectionView *sectionView = usedSectionViews_.value(section);
    // A negative index yields an empty rectangle at the origin.
    const auto rectOf
        = [&](qint64 i) { return i >= 0 ? itemRectWithIndex(i, sectionFrame.height(), layoutManager) : QRectF(); };

    const QList<QVariant> oldObjects = sectionObjects(dataSource_, this, section, n);
    const QList<QWSectionIndexSet> before = itemIndexsWithRectSectionIndex(visibleRect(), section);
    if (updateData)
        updateData(section);
    const QList<QWSectionIndexSet> after = itemIndexsWithRectSectionIndex(visibleRect(), section);
    const QList<QVariant> newObjects = sectionObjects(dataSource_, this, section, n);

    QHash<QWSectionIndexSet, QWCollectionItemView *> moved;
    for (const QWSectionIndexSet &pair : before) {
        QWCollectionItemView *view = visibleItemViews_.value(pair);
        // j is the new index of the object that stood at this pair; with equal objects, indexOf
        // takes the first match. Example: old [A,B,C] and new [C,A,B] give pair 0 j=1 and pair 2
        // j=0.
        const qint64 j = pair.itemIndex() < n ? newObjects.indexOf(oldObjects.at(pair.itemIndex())) : -1;
        // A view whose object left the section is recycled below.
        if (!view || j < 0)
            continue;
        animateFrame(view, rectOf(j), group);
        // Keyed by the new place, so the second loop skips places already filled.
        moved.insert(QWSectionIndexSet(section, j), view);
    }
    for (const QWSectionIndexSet &pair : after) {
        if (pair.itemIndex() >= n || moved.contains(pair))
            continue;
        const qint64 k = oldObjects.indexOf(newObjects.at(pair.itemIndex()));
        // If a view still holds this object at its old index, it is mapped to the new place as it
        // is.
        if (QWCollectionItemView *view = k >= 0 ? visibleItemViews_.value(QWSectionIndexSet(section, k)) : nullptr) {
            moved.insert(pair, view);
            continue;
        }
        // Otherwise the delegate is asked for a fresh view, with no current one; without a
        // delegate or view the place stays empty.
        QWCollectionItemView *view
            = delegate_ ? delegate_->collectionViewWillDisplayItemViewIndexSet(this, nullptr, pair) : nullptr;
        if (!view)
            continue;
        view->setupCollectionView(this);
        // The new view starts at its object's old place (an empty rect when k is -1) and slides to
        // the new one.
        view->setFrame(rectOf(k));
        if (sectionView)
            sectionView->addSubview(view);
        moved.insert(pair, view);
        animateFrame(view, rectOf(pair.itemIndex()), group);
    }

    const QSet<QWCollectionItemView *> kept(moved.cbegin(), moved.cend());
    // Every entry of the section below n is taken out first, so no old index survives. Views not
    // reused go to the reuse pool.
    for (qint64 i = 0; i < n; ++i)
        if (QWCollectionItemView *old = visibleItemViews_.take(QWSectionIndexSet(section, i));
            old && !kept.contains(old))
            removeSubViewToReusable(old);
    visibleItemViews_.insert(moved);
}
