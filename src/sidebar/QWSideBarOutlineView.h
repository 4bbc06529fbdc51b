#pragma once

#include "sidebar/QWSideBarImageCell.h"
#include "sidebar/SideBarCellGeometry.h"
#include "theme/QWThemeManager.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QTreeView>

#include <optional>
#include <utility>

class QWNode;
class QWSideBarOutlineView;
class QWThemeClass;

// What a side bar's view asks of the object that runs it. Every answer has a
// default for an owner that does not care.
class QWSideBarOutlineViewDelegate {
public:
    virtual ~QWSideBarOutlineViewDelegate() = default;
    // Whether the user may select the row of `node`; nothing when the owner
    // has no opinion (the row is then selectable).
    virtual std::optional<bool> outlineViewShouldSelectItem(QWSideBarOutlineView *view, QWNode *node);
    // Whether the owner gives context menus at all.
    virtual bool providesContextMenus() const { return false; }
    // The context menu of `rows` (empty: a click below the rows), or null.
    // The view owns and deletes the menu once it closes.
    virtual QMenu *outlineViewMenuByIndexSet(QWSideBarOutlineView *view, const QModelIndexList &rows);
    // The list came to rest after scrolling; `visibleRect` in content points.
    virtual void outlineViewScrollRectChange(QWSideBarOutlineView *view, const QRect &visibleRect);
    // A drag is over the view and it is being drawn.
    virtual void onDrawDragging(QWSideBarOutlineView *view);
    // Fills the cell before the row of `node` is drawn; `content` already has
    // the title and the node's own icon, count and warning.
    virtual void outlineViewWillDisplayCell(
        QWSideBarOutlineView *view, SideBarCellContent &content, QWNode *node, bool selected);
    // The height of the row of `node` (null: a row without a node).
    virtual int outlineViewHeightOfRow(QWSideBarOutlineView *view, QWNode *node);
    // The owner's answer to a drag over the place (`perform` false) or
    // dropped there (true): the proposed row, null for the empty area, and
    // -1 for onto it or the place among its children. Nothing leaves the
    // drop to the model, which hears no drag source.
    virtual std::optional<Qt::DropAction> outlineViewDrop(
        QWSideBarOutlineView *view, const QDropEvent &event, QWNode *proposed, int childIndex, bool perform);
};

// The view of a side bar: one column of rows drawn whole by the side-bar cell,
// whose owner is asked before the user selects a row, with a hover mark on the row under the mouse, disclosure
// triangles drawn by the cell and hit-tested here, context menus asked of the owner, theme colours behind the rows and
// the selection, and a report to the owner once scrolling has come to rest.
class QWSideBarOutlineView : public QTreeView, public QWThemeBaseObjectProtocol {
    Q_OBJECT
public:
    // How long scrolling must rest before the owner hears of it.
    static constexpr int kScrollDoneMilliseconds = 300;

    explicit QWSideBarOutlineView(QWidget *parent = nullptr);
    ~QWSideBarOutlineView() override;

    QWSideBarOutlineViewDelegate *sideBarDelegate() const { return delegate_; }
    void setSideBarDelegate(QWSideBarOutlineViewDelegate *delegate) { delegate_ = delegate; }

    QWThemeClass *themeClass() const { return themeClass_; }
    // Keeps the class and takes the background and selection colours from it.
    void setThemeClass(QWThemeClass *themeClass);
    void themeUpdate() override;
    QColor backgroundColor() const { return backgroundColor_; }
    QColor itemBackgroundColor() const { return itemBackgroundColor_; }

    bool isCoustomDrawTriangle() const { return isCoustomDrawTriangle_; }
    void setIsCoustomDrawTriangle(bool customDraw);
    bool isDragging() const { return isDragging_; }
    // Drawn as under a drag (the drag events set it; grabs too).
    void setDragging(bool dragging);
    // The tint of the rows that could take what is dragged: the selection's
    // colour, faint over the background, in either theme.
    QColor dropTintColor() const;
    // Where the drag under way would land if dropped now, as the owner
    // judging it has placed it: onto the row of `item` (`childIndex` -1), at
    // a place among its children, or onto the whole view (null, -1). Only
    // that receiver is marked; the proposed place is used when the owner
    // says nothing of it.
    void setDropItem(QWNode *item, int childIndex);
    // The stronger tint of the row that would take the drop, under its frame
    // in the selection's colour.
    QColor dropReceiverColor() const;
    // A row's rectangle across the whole width of the rows.
    QRect rowRect(const QModelIndex &index) const;

    // The row that has the hover mark; invalid when none.
    QModelIndex lastMovedIndex() const { return lastMovedIndex_; }
    // The scroller as the row layout sees it.
    sidebar::SideBarScroller scroller() const;
    // The frame the cell lays a row out in: the cell's rectangle reaching to
    // the rows' right edge as if no scroller took width from them.
    QRectF cellFrame(const QModelIndex &index) const;
    QRectF cellFrame(const QRect &cellRect) const;

    // The node of the selected row, or null.
    QWNode *selectedNode() const;
    // Selects the row of `index` alone, as the program (not the user) does.
    void selectIndex(const QModelIndex &index);
    // Whether the owner lets the user select the row of `index`.
    bool shouldSelect(const QModelIndex &index) const;

    // A scroll-end report is waiting for scrolling to rest.
    bool isScrollDonePending() const { return scrollDoneTimer_.isActive(); }

    // The menu shown last; null once it has closed.
    QMenu *shownContextMenu() const { return shownMenu_; }

    // Puts a row's spinner or button into the view at `origin`, as the cell
    // draws its row.
    void placeRowControl(QWidget *control, const QPointF &origin) const;

signals:
    // A context menu was popped up at `globalPos`.
    void contextMenuShown(QMenu *menu, const QPoint &globalPos);

protected:
    void reset() override;
    void paintEvent(QPaintEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex &index, const QEvent *event = nullptr) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setHoverIndex(const QModelIndex &index);
    // Whether a plain press on the row of `index` waits for its release to
    // select it: the press may become a drag of the row.
    bool defersSelection(const QModelIndex &index, const QEvent *event) const;
    // Drags the row of `index`, pressed at `pressedAt`, with its picture.
    void dragRow(const QModelIndex &index, const QPoint &pressedAt);
    void abortEditing();
    bool toggleTriangleAt(const QPoint &pos);
    void showContextMenu(const QModelIndex &index, const QPoint &globalPos);
    void popUp(QMenu *menu, const QPoint &globalPos);
    void onScrollDone();
    // A disclosure triangle in the theme's colours.
    void drawTriangle(QPainter *painter, const QRect &rect, const QModelIndex &index) const;
    // The row a drag at `pos` proposes and the place among its children.
    std::pair<QWNode *, int> dropPlace(const QPoint &pos) const;
    // True when the owner judged the event.
    bool letOwnerJudge(QDropEvent *event, bool perform);
    void clearDropItem();
    // The selection's colour over the background by that share.
    QColor accentOverBackground(double share) const;
    // The receiver's tint goes under the rows, its frame or line over them.
    void drawDropReceiverTint(QPainter &painter) const;
    void drawDropReceiverMark(QPainter &painter) const;
    // Where the line of a drop between rows goes: its left end and its y.
    std::optional<QPoint> dropGapStart() const;
    void dropRowControls();
    void hideUnplacedControls(const QRegion &painted);

    QWSideBarOutlineViewDelegate *delegate_ = nullptr;
    QWSideBarImageCell *cell_ = nullptr;
    QWThemeClass *themeClass_ = nullptr;
    QColor backgroundColor_;
    QColor itemBackgroundColor_;
    QColor triangleColor_;
    QColor selectedTriangleColor_;
    bool isCoustomDrawTriangle_ = false;
    bool isDragging_ = false;
    QPersistentModelIndex lastMovedIndex_;
    QTimer scrollDoneTimer_;
    // The receiver of the drag under way: a row, the parent of a place among
    // its children (invalid for the top level), or the whole view.
    enum class DropMark { None, OnRow, BetweenRows, OnView };
    DropMark dropMark_ = DropMark::None;
    QPersistentModelIndex dropIndex_;
    int dropChildIndex_ = -1;
    // The owner's answer for the row of the current press.
    mutable std::pair<QPersistentModelIndex, bool> pressAnswer_;
    // A plain press on a row not selected: the selection it would make once
    // it is released as a click, and where it was pressed. A drag from it
    // takes that row and leaves the selection, and what it shows, alone.
    struct DeferredPress {
        QPersistentModelIndex index;
        QItemSelectionModel::SelectionFlags command;
        QPoint position;
    };
    mutable std::optional<DeferredPress> deferredPress_;
    QPointer<QMenu> shownMenu_;
    // The spinners and buttons placed while the current paint runs, and all
    // that were ever placed and still stand in the view.
    mutable QSet<QWidget *> placedThisPaint_;
    mutable QList<QPointer<QWidget>> rowControls_;
};
