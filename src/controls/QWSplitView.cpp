#include "controls/QWSplitView.h"

#include "platform/foundation/NotificationCenter.h"

#include <QPainter>
#include <QResizeEvent>
#include <QSplitterHandle>

#include <algorithm>

const QString QWSplitView::kToogledChangeNotification = QStringLiteral("QWSplitViewToogledChange");

namespace {

// The divider: a line in the split view's colour; a double-click closes the
// collapsible pane.
class QWSplitViewHandle : public QSplitterHandle {
public:
    QWSplitViewHandle(QWSplitView *parent)
        : QSplitterHandle(Qt::Horizontal, parent)
        , view_(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), view_->lineColor()); }
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        if (view_->canCollapseIndex() == 0 || view_->canCollapseIndex() == 1)
            view_->collapse();
    }

private:
    QWSplitView *view_;
};

} // namespace

QWSplitView::QWSplitView(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(false);
    setHandleWidth(dividerThickness());
    connect(this, &QSplitter::splitterMoved, this, [this] { didResizeSubviews(); });
}

QSplitterHandle *QWSplitView::createHandle()
{
    return new QWSplitViewHandle(this);
}

void QWSplitView::setMinValue(double value)
{
    minValue_ = value;
    applyLimits();
}

void QWSplitView::setMaxValue(double value)
{
    maxValue_ = value;
    applyLimits();
}

void QWSplitView::setMasterDividerIndex(int index)
{
    masterDividerIndex_ = index;
    applyLimits();
}

void QWSplitView::setCanCollapseIndex(int index)
{
    canCollapseIndex_ = index;
    applyLimits();
}

void QWSplitView::setLineColor(const QColor &color)
{
    lineColor_ = color;
    if (count() > 1)
        handle(1)->update();
}

void QWSplitView::setIsExpand(bool expand)
{
    const bool changed = expand != isExpand_;
    isExpand_ = expand;
    setHandleWidth(dividerThickness());
    if (changed)
        updateGeometry();
}

QSize QWSplitView::minimumSizeHint() const
{
    QSize hint = QSplitter::minimumSizeHint();
    if (count() < 2 || isExpand_ || (canCollapseIndex_ != 0 && canCollapseIndex_ != 1))
        return hint;
    const QWidget *closed = widget(canCollapseIndex_);
    const int closedMinimum = closed->minimumWidth() > 0 ? closed->minimumWidth() : closed->minimumSizeHint().width();
    hint.setWidth(std::max(0, hint.width() - std::max(0, closedMinimum)));
    return hint;
}

// The master pane keeps its width when the split view resizes; the divider
// may move between the smallest and largest width (a master pane 1 is held
// at the smallest).
void QWSplitView::applyLimits()
{
    if (count() < 2)
        return;
    const int master = masterDividerIndex_ == 1 ? 1 : 0;
    QWidget *masterPane = widget(master);
    masterPane->setMinimumWidth(int(minValue_));
    const double largest = master == 0 ? std::max(maxValue_, minValue_) : minValue_;
    masterPane->setMaximumWidth(largest > 0 ? int(largest) : QWIDGETSIZE_MAX);
    // Limits set while the other pane was the master must not stay with it.
    QWidget *otherPane = widget(1 - master);
    otherPane->setMinimumWidth(0);
    otherPane->setMaximumWidth(QWIDGETSIZE_MAX);
    setStretchFactor(master, 0);
    setStretchFactor(1 - master, 1);
    for (int index = 0; index < 2; ++index)
        setCollapsible(index, index == canCollapseIndex_);
}

double QWSplitView::constrainMinCoordinate() const
{
    const double span = parentWidget() ? parentWidget()->width() : width();
    return masterDividerIndex_ == 0 ? minValue_ : float(span - minValue_);
}

double QWSplitView::constrainMaxCoordinate() const
{
    const double span = parentWidget() ? parentWidget()->width() : width();
    return masterDividerIndex_ == 0 ? maxValue_ : span - minValue_;
}

void QWSplitView::rememberUntilShown(double masterWidth)
{
    if (!isVisible())
        requestedMasterWidth_ = masterWidth;
}

double QWSplitView::masterPaneWidth() const
{
    const QList<int> widths = sizes();
    if (widths.size() < 2)
        return 0;
    return widths.at(masterDividerIndex_ == 1 ? 1 : 0);
}

void QWSplitView::expand()
{
    double width = lastValue_;
    setIsExpand(true);
    if (width == 0)
        width = minValue_;
    rememberUntilShown(width);
    setMasterWidth(width);
}

void QWSplitView::expandWithValue(double value)
{
    setIsExpand(true);
    rememberUntilShown(std::max(minValue_, value));
    setMasterWidth(std::max(minValue_, value));
}

void QWSplitView::collapse()
{
    lastValue_ = masterPaneWidth();
    setIsExpand(false);
    rememberUntilShown(0);
    setMasterWidth(0);
}

// Gives the master pane `masterWidth` and the other pane what the divider
// leaves; a pane given no width is collapsed.
void QWSplitView::setMasterWidth(double masterWidth)
{
    if (count() < 2)
        return;
    const int master = int(std::max(0.0, masterWidth));
    const int rest = std::max(0, width() - handleWidth() - master);
    setSizes(masterDividerIndex_ == 1 ? QList<int> {rest, master} : QList<int> {master, rest});
    didResizeSubviews();
}

// Panes set before the split view is first shown are laid out again once
// it has its real width.
void QWSplitView::showEvent(QShowEvent *event)
{
    QSplitter::showEvent(event);
    if (const auto masterWidth = std::exchange(requestedMasterWidth_, std::nullopt))
        setMasterWidth(*masterWidth);
}

void QWSplitView::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    didResizeSubviews();
}

void QWSplitView::didResizeSubviews()
{
    const QList<int> widths = sizes();
    if (widths.size() < 2)
        return;
    leftViewWidth_ = widths.at(0);
    rightViewWidth_ = widths.at(1);
    if (canCollapseIndex_ != 0 && canCollapseIndex_ != 1)
        return;
    setIsExpand(widths.at(canCollapseIndex_) > 0);
    // A closed pane keeps its widgets, with no width: they must not take the
    // keyboard (Tab would move into them), where nothing would show it.
    widget(canCollapseIndex_)->setEnabled(isExpand_);
    platform::NotificationCenter::defaultCenter().post(
        kToogledChangeNotification, QVariant::fromValue<QObject *>(this));
}
