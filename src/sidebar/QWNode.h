#pragma once

#include "database/DBRecords.h"
#include "database/NodeKind.h"
#include "theme/ThemeImage.h"

#include <QModelIndex>
#include <QPointer>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

class ProgressIndicatorCellView;
class QWThemeImageButton;
class QWThemeObject;
class QWNode;

using QWNodePtr = std::shared_ptr<QWNode>;

// Told of every change of a node tree it watches, so that a view model can
// follow it row by row. A tree's top node holds at most one.
class QWNodeTreeObserver {
public:
    virtual ~QWNodeTreeObserver() = default;
    virtual void nodeWillInsertChildren(QWNode *parent, int first, int last) = 0;
    virtual void nodeDidInsertChildren(QWNode *parent) = 0;
    virtual void nodeWillRemoveChildren(QWNode *parent, int first, int last) = 0;
    virtual void nodeDidRemoveChildren(QWNode *parent) = 0;
    // The children of `parent` are reordered; the same nodes stay.
    virtual void nodeWillResetChildren(QWNode *parent) = 0;
    virtual void nodeDidResetChildren(QWNode *parent) = 0;
    // A value the row shows changed.
    virtual void nodeDidChange(QWNode *node) = 0;
};

// One row of a side bar: its kind, title, the record or value behind it, its
// children, its badge count and the small row state the cell draws. The tree
// owns its nodes; a node's parent link follows the tree and never owns.
class QWNode : public std::enable_shared_from_this<QWNode> {
public:
    // The value behind a node: nothing, a record, a path or marker string, or
    // the documents of a type-25 node.
    using Data = std::variant<std::monostate, platform::objectstore::ManagedObjectPtr, QString,
        std::vector<platform::objectstore::ManagedObjectPtr>>;

    QWNode();
    QWNode(const QString &title, int nodeType);
    explicit QWNode(std::shared_ptr<DBNode> dbNode);
    ~QWNode();
    QWNode(const QWNode &) = delete;
    QWNode &operator=(const QWNode &) = delete;

    static QWNodePtr create() { return std::make_shared<QWNode>(); }
    static QWNodePtr create(const QString &title, int nodeType) { return std::make_shared<QWNode>(title, nodeType); }
    static QWNodePtr createWithDBNode(std::shared_ptr<DBNode> dbNode)
    {
        return std::make_shared<QWNode>(std::move(dbNode));
    }
    // A sub-folder of an index folder: titled with the path's last component.
    static QWNodePtr createWithSubIndexFolder(const QString &path);

    // --- tree
    const std::vector<QWNodePtr> &children() const { return children_; }
    int childCount() const { return int(children_.size()); }
    QWNode *childAt(int row) const;
    // The child's row, or -1 when it is not a child.
    int indexOfChild(const QWNode *child) const;
    // Replaces the children (watchers hear of a removal of all the old ones
    // and an insertion of all the new ones); each new child names this node
    // as its parent and each old one no longer does.
    void setChildren(std::vector<QWNodePtr> children);
    QWNode *parent() const { return parent_; }
    void setParent(QWNode *parent) { parent_ = parent; }
    bool isRoot() const { return isRoot_; }
    void setIsRoot(bool isRoot) { isRoot_ = isRoot; }

    // Appends the child, first taking it from any other parent.
    void addChild(const QWNodePtr &child);
    // Inserts the child at `row` (held to the list), first taking it from any
    // other parent.
    void insertChild(const QWNodePtr &child, int row);
    // Removes the child when this node holds it and clears its parent link.
    void removeChild(QWNode *child);
    void removeFromParentNode();
    // "Title", "ID" or "RightNumber"; any other key changes nothing.
    void sortChildren(const QString &key);

    // The watcher of the tree this node stands in (the top node's), or null.
    QWNodeTreeObserver *treeObserver() const;
    // Makes this node the top of a watched tree.
    void setTreeObserver(QWNodeTreeObserver *observer) { observer_ = observer; }

    // --- values
    const QString &title() const { return title_; }
    void setTitle(const QString &title);
    QString description() const { return title_; }
    int nodeType() const { return nodeType_; }
    std::shared_ptr<DBNode> dbNode() const { return dbNode_; }
    void setDbNode(std::shared_ptr<DBNode> dbNode) { dbNode_ = std::move(dbNode); }
    const Data &data() const { return data_; }
    // For tags and tag groups the record's order key is copied as well.
    void setData(Data data);
    // The record behind the node, of that class, or null.
    template<typename Record> std::shared_ptr<Record> dataRecord() const
    {
        if (auto *record = std::get_if<platform::objectstore::ManagedObjectPtr>(&data_))
            return std::dynamic_pointer_cast<Record>(*record);
        return {};
    }
    // The path or marker string behind the node, or empty.
    QString dataString() const;
    // The record behind the node, whatever its kind: `dbNode` or `data`.
    platform::objectstore::ManagedObjectPtr record() const;
    qint64 sortID() const { return sortID_; }
    void setSortID(qint64 sortID) { sortID_ = sortID; }
    qint64 rightNumber() const { return rightNumber_; }
    void setRightNumber(qint64 number);

    const ThemeImage &icon() const { return icon_; }
    const ThemeImage &highlightIcon() const { return highlightIcon_; }
    void setupIcon(ThemeImage icon, ThemeImage highlightIcon);
    QWThemeObject *themeIcon() const { return themeIcon_; }
    void setThemeIcon(QWThemeObject *themeIcon) { themeIcon_ = themeIcon; }
    bool boolShowWarning() const { return boolShowWarning_; }
    void setBoolShowWarning(bool show);
    bool boolShowWarningIn() const { return boolShowWarningIn_; }
    void setBoolShowWarningIn(bool in);

    // --- row controls, made on demand and owned by the node
    bool isBusy() const { return isBusy_; }
    void setIsBusy(bool busy);
    // The spinner; made when the node is busy and has none. Null when the
    // node is not busy and never had one.
    ProgressIndicatorCellView *busyControl();
    bool boolShowRightButton() const { return boolShowRightButton_; }
    void setBoolShowRightButton(bool show);
    // The 12 x 12 button; made when the flag is set and there is none.
    QWThemeImageButton *rightButton();

private:
    void takeChild(const QWNodePtr &child);
    void changed();
    void makeBusyControl();

    std::vector<QWNodePtr> children_;
    QWNode *parent_ = nullptr;
    QWNodeTreeObserver *observer_ = nullptr;
    std::shared_ptr<DBNode> dbNode_;
    qint64 sortID_ = 0;
    QString title_;
    int nodeType_ = QWNodeTypeNone;
    bool isRoot_ = false;
    Data data_;
    ThemeImage icon_;
    ThemeImage highlightIcon_;
    QWThemeObject *themeIcon_ = nullptr;
    qint64 rightNumber_ = 0;
    bool isBusy_ = false;
    QPointer<ProgressIndicatorCellView> busyControl_;
    bool boolShowWarning_ = false;
    bool boolShowWarningIn_ = false;
    bool boolShowRightButton_ = false;
    QPointer<QWThemeImageButton> rightButton_;
};

// The node behind a side-bar model index (kept as its internal pointer);
// null for an invalid index.
QWNode *nodeFromIndex(const QModelIndex &index);

Q_DECLARE_METATYPE(QWNodePtr)
