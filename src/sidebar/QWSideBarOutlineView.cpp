/*
 * Shows a side bar as a one-column tree whose rows are painted by the side-bar cell, and asks an
 * owner object, the QWSideBarOutlineViewDelegate, about selection, context menus, drops and
 * scrolling; each of the delegate's answers has a default here. A press on a row is checked by
 * selectionCommand, which may hold the selection back in deferredPress_ until mouseMoveEvent turns
 * the press into a drag of that row or the release turns it into a click. A drag over the view
 * goes through letOwnerJudge, which proposes a place from dropPlace and records the receiver with
 * setDropItem for paintEvent to tint and outline. While the rows paint, the cell puts each row's
 * controls in with placeRowControl, and paintEvent then hides those it did not place. Scrolling
 * restarts a single-shot timer whose timeout reports the visible rectangle to the owner.
 */
#include "sidebar/QWSideBarOutlineView.h"

#include "sidebar/SideBarModel.h"

#include "sidebar/QWNode.h"
#include "theme/QWThemeClass.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

namespace {

// The height of a header row, which is a row whose node is a root.
constexpr int kHeaderRowHeight = 30;
constexpr int kRowHeight = 26;
// One indentation step: the tree's indent, the width of the box a drawn triangle is centred in,
// and the indent of a drop line under a row without children.
constexpr int kIndentation = 14;
// The point size of the font given to every context menu.
constexpr double kMenuFontSize = 11;
// The rows end this far left of the view's right edge, as if the column
// stopped short of it.
constexpr double kRowRightInset = 8;

// Whether the owner lets the row show a disclosure triangle; a model that
// does not answer lets every row.
bool showsOutlineCell(const QModelIndex &index)
{
    // An invalid variant means the model gives nothing for the role, which counts as a yes.
    const QVariant answer = index.data(SideBarModel::ShowsOutlineCellRole);
    return !answer.isValid() || answer.toBool();
}

} // namespace

// --- QWSideBarOutlineViewDelegate

std::optional<bool> QWSideBarOutlineViewDelegate::outlineViewShouldSelectItem(QWSideBarOutlineView *, QWNode *)
{
    // No opinion: shouldSelect takes this as yes, but showContextMenu, for a single row without a
    // warning, takes it as no and shows no menu.
    return std::nullopt;
}

QMenu *QWSideBarOutlineViewDelegate::outlineViewMenuByIndexSet(QWSideBarOutlineView *, const QModelIndexList &)
{
    // A null menu makes popUp show nothing.
    return nullptr;
}

void QWSideBarOutlineViewDelegate::outlineViewScrollRectChange(QWSideBarOutlineView *, const QRect &)
{
}

std::optional<Qt::DropAction> QWSideBarOutlineViewDelegate::outlineViewDrop(
    QWSideBarOutlineView *, const QDropEvent &, QWNode *, int, bool)
{
    // With no answer, letOwnerJudge returns false and the standard tree handling of the drag runs.
    return std::nullopt;
}

void QWSideBarOutlineViewDelegate::onDrawDragging(QWSideBarOutlineView *)
{
}

void QWSideBarOutlineViewDelegate::outlineViewWillDisplayCell(
    QWSideBarOutlineView *, SideBarCellContent &, QWNode *, bool)
{
}

int QWSideBarOutlineViewDelegate::outlineViewHeightOfRow(QWSideBarOutlineView *, QWNode *node)
{
    // Example: a root node gets 30, any other node and a null node get 26.
    return node && node->isRoot() ? kHeaderRowHeight : kRowHeight;
}

// --- QWSideBarOutlineView

QWSideBarOutlineView::QWSideBarOutlineView(QWidget *parent)
    : QTreeView(parent)
    , cell_(new QWSideBarImageCell(this))
{
    setObjectName(QWSideBarImageCell::kColumnIdentifier);
    // The cell paints every row; it is a child of the view, so Qt deletes it with the view.
    setItemDelegate(cell_);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(kIndentation);
    setUniformRowHeights(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click starts an edit rather than folding the row, because expanding on double click
    // is turned off below.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setExpandsOnDoubleClick(false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // DropOnly also turns the standard drag off; a row is dragged out only through the held press
    // in mouseMoveEvent, and that needs dragEnabled() to be set again.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    // The standard indicator is hidden because drawDropReceiverMark draws the receiver's own mark.
    setDropIndicatorShown(false);
    setAccessibleName(tr("Side bar"));
    // Every scroll step restarts this single-shot timer, so onScrollDone runs once, 300 ms after
    // the last step.
    scrollDoneTimer_.setSingleShot(true);
    scrollDoneTimer_.setInterval(kScrollDoneMilliseconds);
    connect(&scrollDoneTimer_, &QTimer::timeout, this, &QWSideBarOutlineView::onScrollDone);
    // Registers the view for themeUpdate calls; the destructor removes it again.
    QWThemeManager::themeManager().addThemeObject(this);
}

QWSideBarOutlineView::~QWSideBarOutlineView()
{
    // Removed first, so that the manager cannot call themeUpdate on a view that is being
    // destroyed.
    QWThemeManager::themeManager().removeThemeObject(this);
    // The spinners and buttons belong to their nodes, which may outlive us.
    dropRowControls();
}

void QWSideBarOutlineView::setThemeClass(QWThemeClass *themeClass)
{
    // Every colour is made invalid first, so a null class leaves them all invalid, and the
    // painting code then falls back to the palette or the style.
    themeClass_ = themeClass;
    backgroundColor_ = {};
    itemBackgroundColor_ = {};
    triangleColor_ = {};
    selectedTriangleColor_ = {};
    if (themeClass) {
        // The class is loaded before its colours are read.
        themeClass->load();
        backgroundColor_ = themeClass->color(QStringLiteral("BackgroundColor"));
        itemBackgroundColor_ = themeClass->color(QStringLiteral("ItemBackgroundColor"));
        triangleColor_ = themeClass->color(QStringLiteral("SectionFontColor"));
        selectedTriangleColor_ = themeClass->color(QStringLiteral("ItemSelectedFontColor"));
    }
    viewport()->update();
}

void QWSideBarOutlineView::themeUpdate()
{
    // Looks the class up again by its name, so the colours come from the class the manager holds
    // now.
    if (themeClass_)
        setThemeClass(QWThemeManager::themeManager().themeClassWithName(themeClass_->themeClassName()));
    viewport()->update();
}

void QWSideBarOutlineView::setIsCoustomDrawTriangle(bool customDraw)
{
    // When set, drawBranches draws nothing and mousePressEvent hit-tests the cell's own triangle
    // through toggleTriangleAt.
    isCoustomDrawTriangle_ = customDraw;
    viewport()->update();
}

sidebar::SideBarScroller QWSideBarOutlineView::scroller() const
{
    const QScrollBar *bar = verticalScrollBar();
    sidebar::SideBarScroller scroller;
    // Overlay when the style's scroll bars are transient; taller when the bar has a range, which
    // means the rows are higher than the viewport.
    scroller.overlay = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
    scroller.taller = bar->maximum() > bar->minimum();
    // Present only when the policy allows a bar and it is either needed or already shown.
    scroller.present = verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && (scroller.taller || bar->isVisible());
    scroller.width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    return scroller;
}

QRectF QWSideBarOutlineView::cellFrame(const QRect &cellRect) const
{
    // A scroller that is not floating has already taken its width from the
    // viewport; the row layout takes it off itself, so it is given back here.
    const sidebar::SideBarScroller bar = scroller();
    // Example: viewport 200 wide, a non-overlay bar 15 wide that is visible, cell at x 20: right =
    // 200 + 15 - 8 = 207, width 187. With an overlay bar the right edge is 192 and the width 172.
    const double takenByScroller = bar.present && !bar.overlay && verticalScrollBar()->isVisible() ? bar.width : 0;
    const double right = viewport()->width() + takenByScroller - kRowRightInset;
    // The width is clamped to 0 when the cell starts beyond the right edge.
    return QRectF(cellRect.x(), cellRect.y(), std::max(0.0, right - cellRect.x()), cellRect.height());
}

QRectF QWSideBarOutlineView::cellFrame(const QModelIndex &index) const
{
    return cellFrame(visualRect(index));
}

QWNode *QWSideBarOutlineView::selectedNode() const
{
    // A view without a model has no selection model.
    if (!selectionModel())
        return nullptr;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // The first selected row is taken; in single selection there is at most one.
    return rows.isEmpty() ? nullptr : nodeFromIndex(rows.first());
}

void QWSideBarOutlineView::selectIndex(const QModelIndex &index)
{
    if (!selectionModel())
        return;
    // Clears every other row and does not go through selectionCommand, so the owner is not asked;
    // the current index moves without a second selection change.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

bool QWSideBarOutlineView::shouldSelect(const QModelIndex &index) const
{
    // Without an owner every row is selectable.
    if (!delegate_)
        return true;
    // The owner's methods take a non-const view, so constness is cast away here.
    auto *self = const_cast<QWSideBarOutlineView *>(this);
    return delegate_->outlineViewShouldSelectItem(self, nodeFromIndex(index)).value_or(true);
}

QItemSelectionModel::SelectionFlags QWSideBarOutlineView::selectionCommand(
    const QModelIndex &index, const QEvent *event) const
{
    // Only the user's clicks and keys ask, a click once: the release of a
    // refused press may select in the standard handling, so it takes the
    // press's answer. A drag over the rows does not ask. A refused row leaves
    // the selection as it was. A plain press on a row that can be dragged
    // selects at its release: a press that becomes a drag of the row leaves
    // the selection, and the documents it shows, as they were.
    const QItemSelectionModel::SelectionFlags command = QTreeView::selectionCommand(index, event);
    // Control with a click adds a row to a selection of several, or takes it
    // out; where only one row may be chosen it must not leave none.
    if (selectionMode() == SingleSelection && command.testFlag(QItemSelectionModel::Deselect))
        return QItemSelectionModel::NoUpdate;
    // A release ends a held press: its row is selected only if the release lands on the same row,
    // that row still exists, and the owner agrees. Example: press on row B, release on row C gives
    // NoUpdate. After mouseMoveEvent has dragged the row, the stored index is invalid, so the
    // release selects nothing.
    if (event && event->type() == QEvent::MouseButtonRelease && deferredPress_) {
        // Clearing the held press here keeps a later release from using it again.
        const DeferredPress press = *std::exchange(deferredPress_, std::nullopt);
        if (!press.index.isValid() || index != press.index)
            return QItemSelectionModel::NoUpdate;
        return shouldSelect(index) ? press.command : QItemSelectionModel::NoUpdate;
    }
    // Only a clear-and-select press is held back; defersSelection accepts only mouse presses, so
    // the cast below is sound.
    if (defersSelection(index, event) && command.testFlag(QItemSelectionModel::Clear)
        && command.testFlag(QItemSelectionModel::Select)) {
        const QPoint position = static_cast<const QMouseEvent *>(event)->position().toPoint();
        deferredPress_ = DeferredPress {QPersistentModelIndex(index), command, position};
        return QItemSelectionModel::NoUpdate;
    }
    // Calls with no event (the program's own), moves during a drag over rows, clicks beside the
    // rows and commands that select nothing all pass through unchanged.
    if (!event || event->type() == QEvent::MouseMove || !index.isValid()
        || !command.testFlag(QItemSelectionModel::Select))
        return command;
    bool answer;
    // The release of a press on the same row reuses the press's answer, so the owner is asked once
    // per click.
    if (event->type() == QEvent::MouseButtonRelease && index == pressAnswer_.first)
        answer = pressAnswer_.second;
    else
        answer = shouldSelect(index);
    // Only presses store an answer; mouseReleaseEvent clears it after the standard handling.
    if (event->type() == QEvent::MouseButtonPress)
        pressAnswer_ = {QPersistentModelIndex(index), answer};
    return answer ? command : QItemSelectionModel::NoUpdate;
}

bool QWSideBarOutlineView::defersSelection(const QModelIndex &index, const QEvent *event) const
{
    // Only a plain left press on a valid row, and only while dragging is enabled, can be held
    // back.
    if (!event || event->type() != QEvent::MouseButtonPress || !index.isValid() || !dragEnabled())
        return false;
    const auto *press = static_cast<const QMouseEvent *>(event);
    if (press->button() != Qt::LeftButton || press->modifiers() != Qt::NoModifier)
        return false;
    // The model must let the row be dragged; a row that is already selected is not held back, so
    // its press goes the usual way.
    return model()->flags(index).testFlag(Qt::ItemIsDragEnabled) && !selectionModel()->isSelected(index);
}

void QWSideBarOutlineView::dragRow(const QModelIndex &index, const QPoint &pressedAt)
{
    // The data covers this single row only; without data no drag starts.
    QMimeData *data = index.isValid() ? model()->mimeData({index}) : nullptr;
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect row = rowRect(index);
    // The drag's picture is the row grabbed across the viewport's full width.
    drag->setPixmap(viewport()->grab(row));
    // Keeps the grabbed point under the pointer. Example: pressed at (40, 70), row top-left at (0,
    // 60), hot spot (40, 10).
    drag->setHotSpot(pressedAt - row.topLeft());
    // The action the standard drag of the selection prefers.
    const Qt::DropActions supported = model()->supportedDragActions();
    // Copy when the model supports it, otherwise Ignore; a default drop action the model supports
    // takes precedence over both.
    Qt::DropAction preferred = supported.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
    if (defaultDropAction() != Qt::IgnoreAction && supported.testFlag(defaultDropAction()))
        preferred = defaultDropAction();
    // exec runs the drag to its end before returning.
    drag->exec(supported, preferred);
}

void QWSideBarOutlineView::placeRowControl(QWidget *control, const QPointF &origin) const
{
    if (!control)
        return;
    // The first placement moves the control into the viewport and records it; later placements
    // only move it.
    if (control->parentWidget() != viewport()) {
        control->setParent(viewport());
        rowControls_.append(control);
    }
    const QPoint at = origin.toPoint();
    // Moving and showing only on change avoids extra geometry and show events on each paint.
    if (control->pos() != at)
        control->move(at);
    if (control->isHidden())
        control->show();
    // Marks the control as drawn in this paint, so hideUnplacedControls leaves it shown.
    placedThisPaint_.insert(control);
}

void QWSideBarOutlineView::dropRowControls()
{
    for (const QPointer<QWidget> &control : std::as_const(rowControls_))
        if (control && control->parentWidget() == viewport()) {
            control->hide();
            // Without a parent, the control is not deleted along with the view.
            control->setParent(nullptr);
        }
    rowControls_.clear();
}

void QWSideBarOutlineView::hideUnplacedControls(const QRegion &painted)
{
    // A control is hidden only if this paint covered its place and no cell placed it, as when its
    // row has scrolled away or folded; a control outside the repainted region is left alone
    // because its row was not drawn.
    for (const QPointer<QWidget> &control : std::as_const(rowControls_))
        if (control && control->parentWidget() == viewport() && !placedThisPaint_.contains(control)
            && painted.intersects(control->geometry()))
            control->hide();
    // Forgets controls that were deleted or moved to another parent.
    rowControls_.removeIf(
        [this](const QPointer<QWidget> &control) { return !control || control->parentWidget() != viewport(); });
}

void QWSideBarOutlineView::reset()
{
    // The rows' controls are the nodes'; the cells put them back as they
    // draw. The standard reset gives up an edit in progress.
    lastMovedIndex_ = QPersistentModelIndex();
    dropRowControls();
    QTreeView::reset();
}

void QWSideBarOutlineView::abortEditing()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // Only visible line edits that are direct children of the viewport are closed, and the typed
    // text is dropped rather than written to the model.
    for (QLineEdit *editor : viewport()->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
        if (editor->isVisible())
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

QRect QWSideBarOutlineView::rowRect(const QModelIndex &index) const
{
    const QRect cell = visualRect(index);
    // Starts at x 0 and spans the viewport, unlike visualRect, which starts at the indented cell.
    return QRect(0, cell.y(), viewport()->width(), cell.height());
}

void QWSideBarOutlineView::paintEvent(QPaintEvent *event)
{
    // The theme's background is filled before the rows; without a theme colour nothing is filled
    // here.
    if (backgroundColor_.isValid()) {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), backgroundColor_);
    }
    // Under the rows, so that their titles stay readable on the tint.
    if (isDragging_) {
        // The owner hears of the drag before the tint is drawn.
        if (delegate_)
            delegate_->onDrawDragging(this);
        QPainter painter(viewport());
        drawDropReceiverTint(painter);
    }
    // Cleared before the cells draw, so that only placements made during this paint count.
    placedThisPaint_.clear();
    QTreeView::paintEvent(event);
    // Uses the region the paint actually covered.
    hideUnplacedControls(event->region());
    if (isDragging_) {
        QPainter painter(viewport());
        // Drawn after the rows, so the frame or line lies on top of them.
        drawDropReceiverMark(painter);
    }
}

QColor QWSideBarOutlineView::accentOverBackground(double share) const
{
    // A linear mix per channel. Example: share 0.22, background channel 0.1, accent 0.6 gives 0.1
    // + 0.5 × 0.22 = 0.21. Alpha is not mixed, so the result is opaque.
    const auto mix = [share](double background, double accent) { return background + (accent - background) * share; };
    return QColor::fromRgbF(float(mix(backgroundColor_.redF(), itemBackgroundColor_.redF())),
        float(mix(backgroundColor_.greenF(), itemBackgroundColor_.greenF())),
        float(mix(backgroundColor_.blueF(), itemBackgroundColor_.blueF())));
}

QColor QWSideBarOutlineView::dropTintColor() const
{
    // Without both theme colours the palette's highlight is used, lightened by 160.
    if (!backgroundColor_.isValid() || !itemBackgroundColor_.isValid())
        return palette().color(QPalette::Highlight).lighter(160);
    constexpr double kAccentShare = 0.22;
    return accentOverBackground(kAccentShare);
}

QColor QWSideBarOutlineView::dropReceiverColor() const
{
    // The fallback is lightened only by 130, so it is stronger than the drag tint's.
    if (!backgroundColor_.isValid() || !itemBackgroundColor_.isValid())
        return palette().color(QPalette::Highlight).lighter(130);
    constexpr double kAccentShare = 0.45;
    return accentOverBackground(kAccentShare);
}

// --- the receiver of a drag

void QWSideBarOutlineView::setDropItem(QWNode *item, int childIndex)
{
    auto *sideBarModel = qobject_cast<SideBarModel *>(model());
    // The whole view is the receiver for a null item or the model's root node.
    const bool topLevel = !item || (sideBarModel && item == sideBarModel->rootNode());
    const QModelIndex index = !topLevel && sideBarModel ? sideBarModel->indexForNode(item) : QModelIndex();
    // A node the model cannot find clears the mark instead of marking a stale row.
    if (!topLevel && !index.isValid()) {
        clearDropItem();
        return;
    }
    dropIndex_ = index;
    dropChildIndex_ = childIndex;
    // Example: (root, 2) marks the gap before the third top-level row with an invalid dropIndex_;
    // (root, -1) marks the whole view; (node, -1) marks that node's row.
    dropMark_ = childIndex >= 0 ? DropMark::BetweenRows : topLevel ? DropMark::OnView : DropMark::OnRow;
    viewport()->update();
}

void QWSideBarOutlineView::clearDropItem()
{
    dropMark_ = DropMark::None;
    dropIndex_ = QPersistentModelIndex();
    dropChildIndex_ = -1;
    viewport()->update();
}

void QWSideBarOutlineView::drawDropReceiverTint(QPainter &painter) const
{
    // Only a drop onto a row is tinted, across the full width of the row.
    if (dropMark_ == DropMark::OnRow && dropIndex_.isValid())
        painter.fillRect(rowRect(dropIndex_), dropReceiverColor());
}

void QWSideBarOutlineView::drawDropReceiverMark(QPainter &painter) const
{
    constexpr int kLine = 2;
    // The theme's selection colour, or the palette's highlight when the theme has none.
    const QColor accent = itemBackgroundColor_.isValid() ? itemBackgroundColor_ : palette().color(QPalette::Highlight);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent, kLine));
    painter.setBrush(Qt::NoBrush);
    switch (dropMark_) {
    case DropMark::None:
        return;
    case DropMark::OnView:
        // Inset by 1 so that the 2-pixel pen stays inside the viewport.
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
        return;
    case DropMark::OnRow:
        if (dropIndex_.isValid())
            painter.drawRoundedRect(QRectF(rowRect(dropIndex_)).adjusted(1, 1, -1, -1), 4, 4);
        return;
    case DropMark::BetweenRows:
        if (const std::optional<QPoint> start = dropGapStart()) {
            constexpr qreal kDot = 3;
            // A ring of radius 3 at the left end, then a line from just past the ring to 4 pixels
            // short of the right edge.
            painter.drawEllipse(QPointF(start->x() + kDot, start->y()), kDot, kDot);
            painter.drawLine(QPointF(start->x() + 2 * kDot, start->y()), QPointF(viewport()->width() - 4, start->y()));
        }
        return;
    }
}

std::optional<QPoint> QWSideBarOutlineView::dropGapStart() const
{
    const QModelIndex parent = dropIndex_;
    // An invalid dropIndex_ makes this the count of the model's top-level rows.
    const int rows = model() ? model()->rowCount(parent) : 0;
    // With no children the line goes just below the parent row, one step in; with no top-level
    // rows the parent's rectangle is empty and nothing is drawn.
    if (rows == 0) {
        const QRect above = visualRect(parent);
        return above.isEmpty() ? std::nullopt : std::optional(QPoint(above.left() + indentation(), above.bottom() + 1));
    }
    if (dropChildIndex_ < rows) {
        const QRect before = visualRect(model()->index(dropChildIndex_, 0, parent));
        // No line when Qt gives that row an empty rectangle.
        return before.isEmpty() ? std::nullopt : std::optional(before.topLeft());
    }
    // After the last child: below all that is unfolded under it.
    const QModelIndex last = model()->index(rows - 1, 0, parent);
    // Walks down the last child of each unfolded row. Example: last child X is unfolded, its last
    // child Y is unfolded, and Y's last child is Z: the line goes under Z.
    QModelIndex lowest = last;
    while (isExpanded(lowest) && model()->rowCount(lowest) > 0)
        lowest = model()->index(model()->rowCount(lowest) - 1, 0, lowest);
    const QRect bottom = visualRect(lowest);
    if (bottom.isEmpty())
        return std::nullopt;
    // The x comes from the last child, so the line keeps the indent of the level the place belongs
    // to.
    return QPoint(visualRect(last).left(), bottom.bottom() + 1);
}

void QWSideBarOutlineView::drawRow(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    // The selection fill spans the viewport; without a theme colour nothing is filled here.
    if (selected && itemBackgroundColor_.isValid())
        painter->fillRect(QRect(0, option.rect.y(), viewport()->width(), option.rect.height()), itemBackgroundColor_);
    QStyleOptionViewItem cellOption = option;
    // The cell paints in its own indented rectangle, with the selected state read from the
    // selection model.
    cellOption.rect = visualRect(index);
    cellOption.state.setFlag(QStyle::State_Selected, selected);
    itemDelegateForIndex(index)->paint(painter, cellOption, index);
    if (!isCoustomDrawTriangle_)
        drawBranches(painter, QRect(0, option.rect.y(), cellOption.rect.x(), option.rect.height()), index);
    if (hasFocus() && !selected && index == currentIndex()) {
        // The keyboard's place, for rows it reaches without selecting them.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = QRect(0, option.rect.y(), viewport()->width(), option.rect.height()).adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
}

void QWSideBarOutlineView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // The cell draws its own triangles when asked to; else they are drawn
    // here in the theme's colours, which the platform style does not know.
    if (isCoustomDrawTriangle_ || !showsOutlineCell(index))
        return;
    // The triangle is drawn here only when the theme gives a triangle colour; otherwise the style
    // draws the branches.
    if (triangleColor_.isValid())
        drawTriangle(painter, rect, index);
    else
        QTreeView::drawBranches(painter, rect, index);
}

void QWSideBarOutlineView::drawTriangle(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // No triangle for rows without children or an area with no width.
    if (!model() || !model()->hasChildren(index) || rect.width() <= 0)
        return;
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const QColor colour = selected && selectedTriangleColor_.isValid() ? selectedTriangleColor_ : triangleColor_;
    // In the last indentation step before the cell, as the style places it.
    const QRectF box(rect.right() + 1 - std::min(indentation(), rect.width()), rect.top(),
        std::min(indentation(), rect.width()), rect.height());
    constexpr qreal kHalf = 3.5;
    const QPointF centre = box.center();
    QPolygonF triangle;
    // An unfolded row's triangle points down, a folded one's right; kHalf 3.5 makes it about 7
    // pixels across.
    if (isExpanded(index))
        triangle << centre + QPointF(-kHalf, -kHalf / 2) << centre + QPointF(kHalf, -kHalf / 2)
                 << centre + QPointF(0, kHalf);
    else
        triangle << centre + QPointF(-kHalf / 2, -kHalf) << centre + QPointF(kHalf, 0)
                 << centre + QPointF(-kHalf / 2, kHalf);
    // Saved and restored, so that the pen and brush do not carry over to the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(triangle);
    painter->restore();
}

void QWSideBarOutlineView::setHoverIndex(const QModelIndex &index)
{
    if (index.isValid()) {
        // The node's warning is shown while the pointer is over its row, and only the affected
        // rows are repainted.
        if (QWNode *node = nodeFromIndex(index))
            node->setBoolShowWarningIn(true);
        viewport()->update(rowRect(index));
    }
    // The old row is switched off only when the row has changed; otherwise the node just switched
    // on would be switched off again.
    if (lastMovedIndex_.isValid() && lastMovedIndex_ != index) {
        if (QWNode *node = nodeFromIndex(lastMovedIndex_))
            node->setBoolShowWarningIn(false);
        viewport()->update(rowRect(lastMovedIndex_));
    }
    lastMovedIndex_ = index;
}

void QWSideBarOutlineView::mouseMoveEvent(QMouseEvent *event)
{
    // Off the rows the mark stays where it is until another row is entered.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        setHoverIndex(index);
    if (deferredPress_ && event->buttons().testFlag(Qt::LeftButton)) {
        // Until the press is a click or a drag, the held button selects no
        // row and drags no other.
        const int moved = (event->position().toPoint() - deferredPress_->position).manhattanLength();
        if (deferredPress_->index.isValid() && moved >= QApplication::startDragDistance()) {
            const QPoint pressedAt = deferredPress_->position;
            // The exchange invalidates the held index, so no second drag starts and the release
            // that follows selects nothing.
            dragRow(std::exchange(deferredPress_->index, QPersistentModelIndex()), pressedAt);
        }
        // The standard handling is skipped even after the drag, so the held button drag-selects no
        // row.
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

bool QWSideBarOutlineView::toggleTriangleAt(const QPoint &pos)
{
    const QModelIndex index = indexAt(pos);
    QWNode *node = nodeFromIndex(index);
    if (!node)
        return false;
    // The node's kind must draw a triangle and the model must allow it for the row.
    if (!NodeKind::of(node->nodeType()).drawsTriangle || !showsOutlineCell(index))
        return false;
    // Without children the cell draws no triangle to hit.
    if (!model()->hasChildren(index))
        return false;
    // The hit area comes from the cell's own triangle rectangle in the row's frame.
    if (!QWSideBarImageCell::triangleButtonRectWithCellFrame(cellFrame(index)).contains(pos))
        return false;
    setExpanded(index, !isExpanded(index));
    viewport()->update();
    return true;
}

void QWSideBarOutlineView::mousePressEvent(QMouseEvent *event)
{
    // A new press drops any press still held from before.
    deferredPress_.reset();
    if (event->button() == Qt::RightButton) {
        // The menu comes with the context-menu event that follows.
        event->accept();
        return;
    }
    if (!isCoustomDrawTriangle_) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // The standard triangles are hidden, so their hit area must not act;
    // the cell's own triangle is hit-tested after the standard handling.
    QAbstractItemView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        toggleTriangleAt(event->position().toPoint());
}

void QWSideBarOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (isCoustomDrawTriangle_)
        QAbstractItemView::mouseReleaseEvent(event);
    else
        QTreeView::mouseReleaseEvent(event);
    // Cleared so that the next click on the same row asks the owner again.
    pressAnswer_ = {};
}

void QWSideBarOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex index = currentIndex();
        const QRect row = visualRect(index);
        // From the keyboard the menu opens at the centre of the current row, or at the viewport's
        // top-left corner when there is no current row.
        showContextMenu(index, viewport()->mapToGlobal(index.isValid() ? row.center() : QPoint()));
    } else {
        showContextMenu(indexAt(event->pos()), event->globalPos());
    }
    event->accept();
}

void QWSideBarOutlineView::showContextMenu(const QModelIndex &index, const QPoint &globalPos)
{
    // An edit in progress is reverted before any menu.
    abortEditing();
    if (!delegate_ || !delegate_->providesContextMenus())
        return;
    if (!index.isValid()) {
        // A click below the rows gets the owner's menu for an empty list.
        popUp(delegate_->outlineViewMenuByIndexSet(this, {}), globalPos);
        return;
    }
    const QModelIndexList selected = selectionModel()->selectedRows();
    // With no row selected at all, a right click on a row shows no menu.
    if (selected.isEmpty())
        return;
    // A right click inside a selection of two or more rows gets the menu for all of them.
    if (selected.size() >= 2 && selected.contains(index)) {
        popUp(delegate_->outlineViewMenuByIndexSet(this, selected), globalPos);
        return;
    }
    // Opening a row whose folder is gone raises its alert, which the menu
    // would stand beside: the menu comes alone, for that row.
    if (index.data(SideBarModel::ShowWarningRole).toBool()) {
        popUp(delegate_->outlineViewMenuByIndexSet(this, {index}), globalPos);
        return;
    }
    // The owner must say yes outright; no answer means no menu.
    if (!delegate_->outlineViewShouldSelectItem(this, nodeFromIndex(index)).value_or(false))
        return;
    // The clicked row becomes the selection before its menu opens.
    selectIndex(index);
    popUp(delegate_->outlineViewMenuByIndexSet(this, {index}), globalPos);
}

void QWSideBarOutlineView::popUp(QMenu *menu, const QPoint &globalPos)
{
    if (!menu)
        return;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The menu font is the system's general font at 11 points.
    font.setPointSizeF(kMenuFontSize);
    menu->setFont(font);
    // The menu deletes itself on close, and the QPointer then reads null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    shownMenu_ = menu;
    menu->popup(globalPos);
    // The signal is emitted after popup, which returns without waiting for the menu.
    emit contextMenuShown(menu, globalPos);
}

QModelIndex QWSideBarOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Headers are never selected, so the keys step over them.
    QModelIndex index = QTreeView::moveCursor(cursorAction, modifiers);
    const QModelIndex start = currentIndex();
    // Header rows are passed over in the direction of the key.
    while (index.isValid() && nodeFromIndex(index) && nodeFromIndex(index)->isRoot()) {
        // Up, Page Up and Home move upward; every other action moves down.
        const bool up = cursorAction == MoveUp || cursorAction == MovePageUp || cursorAction == MoveHome;
        const QModelIndex next = up ? indexAbove(index) : indexBelow(index);
        // With no row beyond the header the cursor stays put. Example: rows H1, a, b: Up on a
        // reaches H1, nothing lies above it, so the cursor stays on a.
        if (!next.isValid())
            return start;
        index = next;
    }
    return index;
}

void QWSideBarOutlineView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    const QScrollBar *bar = verticalScrollBar();
    // Only a list with a scroll range reports; each scroll restarts the wait.
    if (bar->maximum() > bar->minimum())
        scrollDoneTimer_.start();
}

void QWSideBarOutlineView::onScrollDone()
{
    if (delegate_)
        delegate_->outlineViewScrollRectChange(this, viewport()->rect().translated(0, verticalOffset()));
}

void QWSideBarOutlineView::setDragging(bool dragging)
{
    isDragging_ = dragging;
    viewport()->update();
}

void QWSideBarOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // Set before the standard handling, so the repaint shows the drag state.
    setDragging(true);
    QTreeView::dragEnterEvent(event);
}

std::pair<QWNode *, int> QWSideBarOutlineView::dropPlace(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    // Below the rows the whole view is proposed.
    if (!index.isValid())
        return {nullptr, -1};
    const QRect row = visualRect(index);
    // A quarter of the row height. Example: a row 26 high at top 52 has edge 6 and bottom 77: y <
    // 58 is before the row, y > 71 is after it, anything between is onto it.
    const int edge = row.height() / 4;
    auto *sideBarModel = qobject_cast<SideBarModel *>(model());
    // The parent of a top-level row is the model's root node; without a SideBarModel there is no
    // parent, so only onto-row places are proposed.
    QWNode *parent = index.parent().isValid() ? nodeFromIndex(index.parent())
        : sideBarModel                        ? sideBarModel->rootNode()
                                              : nullptr;
    if (parent && pos.y() < row.top() + edge)
        return {parent, index.row()};
    // The bottom edge of an unfolded row counts as onto it, because its children follow directly
    // below.
    if (parent && pos.y() > row.bottom() - edge && !isExpanded(index))
        return {parent, index.row() + 1};
    return {nodeFromIndex(index), -1};
}

bool QWSideBarOutlineView::letOwnerJudge(QDropEvent *event, bool perform)
{
    if (!delegate_)
        return false;
    const auto [proposed, childIndex] = dropPlace(event->position().toPoint());
    // The owner may place the receiver elsewhere while it judges.
    if (!perform)
        setDropItem(proposed, childIndex);
    const std::optional<Qt::DropAction> answer
        = delegate_->outlineViewDrop(this, *event, proposed, childIndex, perform);
    // With no answer, or a refusal, no receiver is marked.
    if (!answer || *answer == Qt::IgnoreAction)
        clearDropItem();
    // With no answer, the caller falls back to the standard tree handling.
    if (!answer)
        return false;
    if (*answer == Qt::IgnoreAction) {
        event->ignore();
    } else {
        event->setDropAction(*answer);
        event->accept();
    }
    return true;
}

void QWSideBarOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    // Repainted on each move, so the marks follow the pointer.
    viewport()->update();
    if (!letOwnerJudge(event, false))
        QTreeView::dragMoveEvent(event);
}

void QWSideBarOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The tint and the mark go away as the drag leaves.
    setDragging(false);
    clearDropItem();
    QTreeView::dragLeaveEvent(event);
}

void QWSideBarOutlineView::dropEvent(QDropEvent *event)
{
    // Cleared before judging: a drop never calls setDropItem, so nothing stays marked after it.
    setDragging(false);
    clearDropItem();
    if (!letOwnerJudge(event, true))
        QTreeView::dropEvent(event);
}
