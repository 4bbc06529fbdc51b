/*
 * Defines the node of the sidebar trees. Each node owns its children through shared pointers and
 * refers to its parent by a raw pointer. Only the topmost node's observer hears about changes, and
 * every change to the children is bracketed by that observer's will and did calls. A node holds
 * either a database node record or a variant payload, and it creates its spinner and right-hand
 * button only when they are asked for.
 */
#include "sidebar/QWNode.h"

#include "browserdata/QWSortFunctions.h"
#include "controls/QWProgressIndicator.h"
#include "controls/QWThemeImageButton.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Record types without a counterpart become QWNodeTypeNone.
int nodeTypeForRecordType(int recordType)
{
    switch (recordType) {
    case DBNode::Collection:
        return QWNodeTypeCollection;
    case DBNode::Folder:
        return QWNodeTypeFolder;
    case DBNode::SmartFolder:
        return QWNodeTypeSmartFolder;
    default:
        return QWNodeTypeNone;
    }
}

// A widget made for a row stays with the node until it is placed in a view;
// once placed, it goes with its removal.
template<typename Widget> void releaseIfPlaced(QPointer<Widget> &widget)
{
    if (widget && widget->parentWidget()) {
        widget->hide();
        widget->setParent(nullptr);
        delete widget.data();
        widget.clear();
    }
}

} // namespace

QWNode::QWNode() = default;

// Only a node of the root type counts as a root.
QWNode::QWNode(const QString &title, int nodeType)
    : title_(title)
    , nodeType_(nodeType)
    , isRoot_(nodeType == QWNodeTypeRoot)
{
}

QWNode::QWNode(std::shared_ptr<DBNode> dbNode)
{
    // A null record leaves the default title, sort id and type.
    if (dbNode) {
        title_ = dbNode->title();
        sortID_ = dbNode->sortID();
        nodeType_ = nodeTypeForRecordType(dbNode->type());
    }
    dbNode_ = std::move(dbNode);
}

QWNode::~QWNode()
{
    // Children kept alive elsewhere must not keep pointing at this node once it is freed.
    for (const QWNodePtr &child : children_) {
        if (child->parent_ == this)
            child->parent_ = nullptr;
    }
    if (busyControl_)
        busyControl_->stopAnimation();
    // A QPointer reads null once a view has deleted its widget, so these deletes only reach
    // widgets still owned here.
    delete busyControl_.data();
    delete rightButton_.data();
}

QWNodePtr QWNode::createWithSubIndexFolder(const QString &path)
{
    QString trimmed = path;
    // Trailing slashes are cut so fileName finds the last folder: "/a/b/" gives "b". The single
    // "/" is kept, and data_ still holds the path as given.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    auto node = create(QFileInfo(trimmed).fileName(), QWNodeTypeSubIndexFolder);
    node->data_ = path;
    return node;
}

QWNode *QWNode::childAt(int row) const
{
    // A row outside the children gives null rather than failing.
    if (row < 0 || row >= childCount())
        return nullptr;
    return children_[size_t(row)].get();
}

int QWNode::indexOfChild(const QWNode *child) const
{
    for (size_t row = 0; row < children_.size(); ++row) {
        if (children_[row].get() == child)
            return int(row);
    }
    // A node that is not a direct child gives -1.
    return -1;
}

QWNodeTreeObserver *QWNode::treeObserver() const
{
    const QWNode *top = this;
    // Observers attach to the top node only, so a detached subtree reports to its own top.
    while (top->parent_)
        top = top->parent_;
    return top->observer_;
}

void QWNode::setChildren(std::vector<QWNodePtr> children)
{
    // Null entries and the node itself are dropped, so it can never become its own child.
    std::erase_if(children, [this](const QWNodePtr &child) { return !child || child.get() == this; });
    for (const QWNodePtr &child : children) {
        // Children coming from another parent leave it first, and that parent's observer hears of
        // the removal.
        if (child->parent_ != this)
            takeChild(child);
    }
    QWNodeTreeObserver *observer = treeObserver();
    if (!children_.empty()) {
        // Replacement is told as removing every old row and then inserting every new one, even for
        // children that stay.
        if (observer)
            observer->nodeWillRemoveChildren(this, 0, childCount() - 1);
        // Held until the observer has heard of it: the last owner may be us.
        const std::vector<QWNodePtr> removed = std::move(children_);
        children_.clear();
        for (const QWNodePtr &child : removed)
            child->parent_ = nullptr;
        if (observer)
            observer->nodeDidRemoveChildren(this);
    }
    // An empty list only clears the children.
    if (children.empty())
        return;
    if (observer)
        observer->nodeWillInsertChildren(this, 0, int(children.size()) - 1);
    children_ = std::move(children);
    for (const QWNodePtr &child : children_)
        child->parent_ = this;
    if (observer)
        observer->nodeDidInsertChildren(this);
}

void QWNode::takeChild(const QWNodePtr &child)
{
    if (child->parent_)
        child->parent_->removeChild(child.get());
}

void QWNode::addChild(const QWNodePtr &child)
{
    insertChild(child, childCount());
}

void QWNode::insertChild(const QWNodePtr &child, int row)
{
    if (!child || child.get() == this)
        return;
    takeChild(child);
    // The row is clamped after the child leaves its old place: with [A,B,C], inserting A at row 3
    // removes A, clamps 3 to 2 and gives [B,C,A].
    row = std::clamp(row, 0, childCount());
    QWNodeTreeObserver *observer = treeObserver();
    if (observer)
        observer->nodeWillInsertChildren(this, row, row);
    children_.insert(children_.begin() + row, child);
    child->parent_ = this;
    if (observer)
        observer->nodeDidInsertChildren(this);
}

void QWNode::removeChild(QWNode *child)
{
    const int row = indexOfChild(child);
    // A node that is not a child is ignored.
    if (row < 0)
        return;
    QWNodeTreeObserver *observer = treeObserver();
    if (observer)
        observer->nodeWillRemoveChildren(this, row, row);
    // Held until the observer has heard of it: the last owner may be us.
    QWNodePtr removed = children_[size_t(row)];
    children_.erase(children_.begin() + row);
    removed->parent_ = nullptr;
    if (observer)
        observer->nodeDidRemoveChildren(this);
}

void QWNode::removeFromParentNode()
{
    if (parent_)
        parent_->removeChild(this);
}

void QWNode::sortChildren(const QString &key)
{
    std::function<bool(const QWNodePtr &, const QWNodePtr &)> before;
    if (key == QLatin1String("Title")) {
        before = [](const QWNodePtr &a, const QWNodePtr &b) {
            return naturalCompare(a->title_, b->title_) == QWOrderedAscending;
        };
    } else if (key == QLatin1String("ID")) {
        before = [](const QWNodePtr &a, const QWNodePtr &b) { return a->sortID_ < b->sortID_; };
    } else if (key == QLatin1String("RightNumber")) {
        before = [](const QWNodePtr &a, const QWNodePtr &b) { return a->rightNumber_ > b->rightNumber_; };
    }
    // An unknown key, or fewer than two children, changes nothing and tells no observer.
    if (!before || children_.size() < 2)
        return;
    QWNodeTreeObserver *observer = treeObserver();
    if (observer)
        observer->nodeWillResetChildren(this);
    // Stable sorting keeps equal titles, ids or counts in their current order; "RightNumber" puts
    // the largest count first.
    std::stable_sort(children_.begin(), children_.end(), before);
    if (observer)
        observer->nodeDidResetChildren(this);
}

void QWNode::changed()
{
    // Detached nodes, or trees without an observer, change silently.
    if (QWNodeTreeObserver *observer = treeObserver())
        observer->nodeDidChange(this);
}

void QWNode::setTitle(const QString &title)
{
    // A title change always notifies, even when the title is the same.
    title_ = title;
    changed();
}

void QWNode::setData(Data data)
{
    data_ = std::move(data);
    // Tags and tag groups take their sort id from the new record; setData itself sends no change
    // notification.
    if (nodeType_ == QWNodeTypeTag) {
        if (auto tag = dataRecord<DBTag>())
            sortID_ = tag->sortID();
    } else if (nodeType_ == QWNodeTypeTagGroup) {
        if (auto group = dataRecord<DBTagGroup>())
            sortID_ = group->sortID();
    }
}

QString QWNode::dataString() const
{
    // A payload that is not a string gives an empty string.
    if (auto *string = std::get_if<QString>(&data_))
        return *string;
    return {};
}

platform::objectstore::ManagedObjectPtr QWNode::record() const
{
    // The database node record takes precedence over a record held as the payload.
    if (dbNode_)
        return dbNode_;
    if (auto *record = std::get_if<platform::objectstore::ManagedObjectPtr>(&data_))
        return *record;
    return {};
}

void QWNode::setRightNumber(qint64 number)
{
    // Setting the same count again neither notifies nor triggers a redraw.
    if (rightNumber_ == number)
        return;
    rightNumber_ = number;
    changed();
}

void QWNode::setupIcon(ThemeImage icon, ThemeImage highlightIcon)
{
    icon_ = std::move(icon);
    highlightIcon_ = std::move(highlightIcon);
    changed();
}

void QWNode::setBoolShowWarning(bool show)
{
    if (boolShowWarning_ == show)
        return;
    boolShowWarning_ = show;
    changed();
}

void QWNode::setBoolShowWarningIn(bool in)
{
    if (boolShowWarningIn_ == in)
        return;
    boolShowWarningIn_ = in;
    changed();
}

void QWNode::makeBusyControl()
{
    auto *spinner = new ProgressIndicatorCellView(QRect(0, 0, 16, 16));
    spinner->setSpinning(true);
    spinner->setExpand(true);
    busyControl_ = spinner;
}

void QWNode::setIsBusy(bool busy)
{
    const bool was = isBusy_;
    isBusy_ = busy;
    // Becoming busy makes a spinner if none exists.
    if (busy && !busyControl_)
        makeBusyControl();
    // Ending busy stops and frees the spinner only when a view has placed it; a spinner that was
    // never placed is kept for the next busy state.
    if (!busy && busyControl_ && busyControl_->parentWidget())
        busyControl_->stopAnimation();
    if (!busy)
        releaseIfPlaced(busyControl_);
    // Observers hear only real changes of the busy state.
    if (was != busy)
        changed();
}

ProgressIndicatorCellView *QWNode::busyControl()
{
    // A spinner released earlier is rebuilt on demand while busy; when not busy this may return
    // null.
    if (isBusy_ && !busyControl_)
        makeBusyControl();
    return busyControl_;
}

void QWNode::setBoolShowRightButton(bool show)
{
    const bool was = boolShowRightButton_;
    boolShowRightButton_ = show;
    if (show && !rightButton_)
        rightButton_ = new QWThemeImageButton(QRect(0, 0, 12, 12));
    // Hiding the button frees it only once placed, as with the spinner.
    if (!show)
        releaseIfPlaced(rightButton_);
    if (was != show)
        changed();
}

QWThemeImageButton *QWNode::rightButton()
{
    if (boolShowRightButton_ && !rightButton_)
        rightButton_ = new QWThemeImageButton(QRect(0, 0, 12, 12));
    return rightButton_;
}

QWNode *nodeFromIndex(const QModelIndex &index)
{
    // Relies on the model storing the QWNode pointer in each valid index; an invalid index gives
    // null.
    return index.isValid() ? static_cast<QWNode *>(index.internalPointer()) : nullptr;
}
