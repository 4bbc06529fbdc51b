#pragma once

#include "collectionview/QWCollectionDrawRectView.h"
#include "collectionview/QWCollectionViewProtocols.h"
#include "collectionview/SectionFrameCache.h"
#include "support/QWSectionIndexSet.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <type_traits>
#include <typeinfo>

class QPropertyAnimation;
class QWCollectionItemView;
class QWCollectionSectionView;
class QWSectionContentLayoutManager;

class QPainter;
class QPalette;
class QRectF;

// The keyboard's focus ring, as every view of documents draws it.
void drawFocusRing(QPainter &painter, const QRectF &rect, const QPalette &palette, qreal cornerRadius = 0);

// The sectioned, virtualised grid (or list) of the centre pane. It owns no
// data: counts and objects come from its data source, geometry, layout
// managers and views from its delegate. Only the sections and items meeting
// the visible rectangle have views; the rest are recycled through per-class
// pools. Geometry is kept with y growing upward from the content's bottom and
// turned into widget coordinates in one place; the scroll bar counts points.
class QWCollectionView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kPoolLimit = 51;
    static constexpr int kAnimationMilliseconds = 300;
    static constexpr int kAutoscrollMilliseconds = 30;

    explicit QWCollectionView(QWidget *parent = nullptr);
    ~QWCollectionView() override;

    // Neither is owned; both must outlive their use or be reset to null.
    void setDelegate(QWCollectionViewDelegate *delegate) { delegate_ = delegate; }
    QWCollectionViewDelegate *delegate() const { return delegate_; }
    void setDataSource(QWCollectionViewDataSource *dataSource) { dataSource_ = dataSource; }
    QWCollectionViewDataSource *dataSource() const { return dataSource_; }

    // Display and recycling. A reload selects what the data source says
    // (see QWCollectionViewDataSource) and tells the delegate.
    void reloadData();
    void updateLayout();
    // Applies the computed frame whatever it is given, as a resize does.
    void setFrame(const QRectF &ignored);
    QRectF frame() const { return frame_; }
    QRectF bounds() const { return QRectF(0, 0, frame_.width(), frame_.height()); }
    QRectF visibleRect() const;
    QRectF refreshViewFrame();
    void updateDisplayWithRect(const QRectF &rect);
    void updateDisplayWithIndexSet(const QWSectionIndexSet &pair);
    void removeUnvisibleViews(const QRectF &rect);
    // A recycled view of the class, oldest first, else a new one with a zero
    // frame. The view belongs to the collection view.
    template<class View> View *dequeueReusableWithClass();
    void removeSubViewToReusable(QObject *view);

    QList<QWCollectionItemView *> visibleItemViews() const { return visibleItemViews_.values(); }
    QWCollectionItemView *itemViewWithIndexSet(const QWSectionIndexSet &pair) const;
    QWCollectionSectionView *sectionViewWithIndex(qint64 section) const { return usedSectionViews_.value(section); }
    QVariant itemDataAtIndexSet(const QWSectionIndexSet &pair);
    qint64 itemCountWithSectionIndex(qint64 section);
    QWSectionContentLayoutManager *layoutManagerWithSectionIndex(qint64 section);
    QList<qint64> sectionIndexSetWithRect(const QRectF &rect) const;
    QList<qint64> itemIndexSetWithRect(
        const QRectF &rect, qint64 section, qint64 count, const QWSectionContentLayoutManager *layoutManager) const;
    QList<QWSectionIndexSet> itemIndexsWithRect(const QRectF &rect);
    QList<QWSectionIndexSet> itemIndexsWithRectSectionIndex(const QRectF &rect, qint64 section);
    QList<QWSectionIndexSet> visibleItemIndexSets() { return itemIndexsWithRect(visibleRect()); }
    // One pair (section, 0) per section meeting the visible rectangle, ascending.
    QList<QWSectionIndexSet> visibleSectionIndexSets() const;
    // The item under a point in view coordinates; false when there is none.
    bool itemIndexSetWithPoint(const QPointF &point, QWSectionIndexSet *pair);
    static QRectF itemRectWithIndex(
        qint64 index, double containerHeight, const QWSectionContentLayoutManager *layoutManager);
    QRectF itemRectWithSectionIndexSet(const QWSectionIndexSet &pair);
    static QRectF convertItemRect(const QRectF &itemRect, const QRectF &sectionFrame);
    bool sectionHasCachedFrame(qint64 section) const { return sectionCacheFrames_.contains(section); }

    // Scrolling, in view coordinates.
    void scrollItemWithSectionIndexSet(const QWSectionIndexSet &pair);
    void saveScrollState();
    void restoreBeforeScrollState();
    void scrollToTop();
    // Moves the visible rectangle's bottom to y, within the content.
    void scrollToViewY(double y);

    // Selection. Only the items of unfolded sections (the delegate's
    // collectionViewSectionIsExpand) are ever selected, whichever way: a
    // click, a Shift range or a band across a folded section, select-all,
    // a list of pairs given, a section folded later.
    const QList<QWSectionIndexSet> &selectedIndexs() const { return selecteds_; }
    bool isSelected(const QWSectionIndexSet &pair) const { return selectedSet_.contains(pair); }
    void selectItemIndexWithSectionIndexSet(const QWSectionIndexSet &pair);
    void selectItemIndexWithSectionIndexSets(const QList<QWSectionIndexSet> &pairs);
    // The selected objects stand at other places since the data source
    // changed under the view: the selection follows them, telling no one,
    // and the views show it from their next display.
    void moveSelection(const QList<QWSectionIndexSet> &pairs) { setSelection(pairs); }
    void deselect();
    void selectAll();
    void doSelectViewItemWithEvent(QMouseEvent *event);
    void doCollectionViewItemSelectedNotify();

    // Input switches. When input is off, clicks, keys, select-all and
    // scrolling are frozen while the display goes on.
    bool inputEnabled() const { return enabled_; }
    void setInputEnabled(bool enabled);
    bool allowSelection() const { return allowSelection_; }
    void setAllowSelection(bool allow) { allowSelection_ = allow; }
    bool allowRegionSelection() const { return allowRegionSelection_; }
    void setAllowRegionSelection(bool allow) { allowRegionSelection_ = allow; }
    // Kept for the window; the selection rules do not read it.
    bool allowShiftSelection() const { return allowShiftSelection_; }
    void setAllowShiftSelection(bool allow) { allowShiftSelection_ = allow; }
    bool isRegionSelecting() const { return regionSelecting_; }
    QRectF selectingRect() const { return selectingRect_; }
    QWCollectionDrawRectView *bandView() const { return drawRectView_; }
    // A short line drawn in the middle of the view while it shows nothing,
    // saying why; none when empty.
    QString emptyText() const { return emptyText_; }
    void setEmptyText(const QString &text);

    // Animations: fade out and rebuild; move items to their new places after
    // the caller reorders a section's data.
    void removeItemWithIndexSets(const QList<QWSectionIndexSet> &pairs, std::function<void()> completed);
    void refreshSectionItemPositionWithIndexSets(const QList<QWSectionIndexSet> &pairs,
        std::function<void(qint64 section)> updateData, std::function<void()> completed);

    // Conversions between view coordinates and the viewport's widget ones.
    QRectF viewRectToWidget(const QRectF &viewRect) const;
    QPointF widgetPointToView(const QPointF &widgetPoint) const;
    // Puts an item view's or a header's widget where its frame says.
    void placeItemView(QWCollectionItemView *item);
    void placeSectionHeader(QWCollectionSectionView *section);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Display.
    void applyFrame(const QRectF &frame);
    void showFocusRing(bool shown);
    void syncScrollBar();
    double scrollTop() const;
    void synchronizedViewContentBoundsDidChange();
    void displaySection(qint64 section, const QRectF &rect);
    void displayItem(QWCollectionSectionView *sectionView, const QWSectionIndexSet &pair, const QRectF &sectionFrame,
        QWSectionContentLayoutManager *layoutManager);
    void hideCollapsedItems(qint64 section, const QList<qint64> &items);
    void attachSection(QWCollectionSectionView *section);
    void detachAllViews();
    void dropView(QObject *view);
    void dropAllViews();
    QObject *takePooledView(const char *className);

    // Selection and events.
    bool isSectionShown(qint64 section);
    QList<QWSectionIndexSet> shownOnly(const QList<QWSectionIndexSet> &pairs);
    void setSelection(const QList<QWSectionIndexSet> &pairs);
    void dropFoldedFromSelection();
    void appendToSelection(const QWSectionIndexSet &pair);
    void removeFromSelection(const QWSectionIndexSet &pair);
    void clearSelection();
    void appendShiftRange(const QWSectionIndexSet &anchor, const QWSectionIndexSet &hit);
    void appendSectionItems(qint64 section, qint64 from, qint64 to);
    QPointF eventViewPoint(const QMouseEvent *event) const;
    void mouseDownOnEmptySpace(QMouseEvent *event);
    void trackMouseDragged(const QPointF &viewPoint);
    void mouseUp();
    void autoscrollStep();
    void rightMouseDown(QMouseEvent *event);
    void mouseMoved(QMouseEvent *event);
    void showContextMenu(QMenu *menu, const QPoint &globalPosition);
    bool handleGesture(class QNativeGestureEvent *event);
    static void answerDrag(QDragMoveEvent *event, Qt::DropAction action);

    // Animations.
    void finishRemoval(const QList<QWCollectionItemView *> &faded, const std::function<void()> &completed);
    void moveSectionItems(
        qint64 section, const std::function<void(qint64)> &updateData, class QParallelAnimationGroup *group);
    void animateFrame(QWCollectionItemView *item, const QRectF &target, QParallelAnimationGroup *group);
    void runAnimationGroup(QParallelAnimationGroup *group, const std::function<void()> &finished);

    QWCollectionViewDelegate *delegate_ = nullptr;
    QWCollectionViewDataSource *dataSource_ = nullptr;

    QRectF frame_;
    SectionFrameCache sectionCacheFrames_;
    QHash<qint64, QWCollectionSectionView *> usedSectionViews_;
    QHash<QWSectionIndexSet, QWCollectionItemView *> visibleItemViews_;
    QHash<QByteArray, std::deque<QObject *>> reusableViews_;
    bool syncingScrollBar_ = false;

    QList<QWSectionIndexSet> selecteds_;
    QSet<QWSectionIndexSet> selectedSet_;
    QList<QWSectionIndexSet> tmpRegionSelecteds_;
    bool enabled_ = true;
    bool allowSelection_ = true;
    bool allowRegionSelection_ = true;
    bool allowShiftSelection_ = false;
    QString emptyText_;
    bool regionSelecting_ = false;
    bool trackingBand_ = false;
    Qt::KeyboardModifiers bandModifiers_;
    QPointF mouseDownFirstPoint_;
    QPointF lastDragWidgetPoint_;
    QRectF selectingRect_;
    QPointer<QWCollectionDrawRectView> drawRectView_;
    QPointer<QWidget> focusRing_;
    QTimer autoscrollTimer_;
    QWSectionIndexSet lastMoveIndexSet_;
    bool hasLastMoveIndexSet_ = false;
    Qt::DropAction enteredDropAction_ = Qt::IgnoreAction;

    // Swipes: horizontal movement summed from the gesture's start.
    bool swipeTracking_ = false;
    double swipeDistance_ = 0;
    int swipeFingers_ = 0;

    bool scrollRectBeforeState_ = false;
    double scrollBeforeHeight_ = 0;
    double scrollBeforeY_ = 0;
};

template<class View> View *QWCollectionView::dequeueReusableWithClass()
{
    if (QObject *pooled = takePooledView(typeid(View).name()))
        return static_cast<View *>(pooled);
    if constexpr (std::is_base_of_v<QWidget, View>)
        return new View(viewport());
    else
        return new View(this);
}
