#pragma once

#include "sidebar/QWNode.h"

#include <QAbstractItemModel>

class QMimeData;

// What a side bar answers about its rows beyond their values: which may be
// selected or edited, what a rename does, which drops it takes.
class SideBarModelAnswers {
public:
    virtual ~SideBarModelAnswers() = default;
    virtual Qt::ItemFlags flagsForNode(const QWNode *node) const = 0;
    // True when the new name was taken.
    virtual bool renameNode(QWNode *node, const QString &text) = 0;
    virtual QStringList dropMimeTypes() const = 0;
    virtual bool canDropOnNode(const QMimeData *data, Qt::DropAction action, QWNode *node, int row) const = 0;
    virtual bool dropOnNode(const QMimeData *data, Qt::DropAction action, QWNode *node, int row) = 0;
    // What a drag of the rows carries; null (the default) when they are not dragged.
    virtual QMimeData *mimeDataForNodes(const std::vector<QWNode *> & /*nodes*/) { return nullptr; }
    virtual QStringList dragMimeTypes() const { return {}; }
    // Whether the row of `node` is drawn as a group row (a header); the
    // tree's top rows unless the owner says otherwise.
    virtual bool isGroupNode(const QWNode *node) const;
    // Whether the row of `node` may show a disclosure triangle when it has
    // children.
    virtual bool shouldShowOutlineCellForNode(const QWNode * /*node*/) const { return true; }
};

// The item model the side-bar outline view shows: one column over a node
// tree whose invisible top node is `rootNode`. Each index keeps its node as
// its internal pointer; every change of the tree reaches the view as row
// signals, or as a layout change when a node's children are reordered.
class SideBarModel : public QAbstractItemModel, public QWNodeTreeObserver {
    Q_OBJECT
public:
    enum Role {
        NodeTypeRole = Qt::UserRole + 1,
        RightNumberRole,
        IsRootRole,
        ShowWarningRole,
        ShowWarningInRole,
        IsBusyRole,
        ShowRightButtonRole,
        // The node's ThemeImage when not selected and when selected.
        IconRole,
        HighlightIconRole,
        // The owner's answers: a group row; a row that may show a triangle.
        IsGroupRole,
        ShowsOutlineCellRole,
    };

    SideBarModel(QWNodePtr rootNode, SideBarModelAnswers *answers, QObject *parent = nullptr);
    ~SideBarModel() override;

    QWNode *rootNode() const { return root_.get(); }
    // The index of a node of the tree; invalid for the root and for a node
    // that does not stand in the tree.
    QModelIndex indexForNode(const QWNode *node) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) const override;
    bool dropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    void nodeWillInsertChildren(QWNode *parent, int first, int last) override;
    void nodeDidInsertChildren(QWNode *parent) override;
    void nodeWillRemoveChildren(QWNode *parent, int first, int last) override;
    void nodeDidRemoveChildren(QWNode *parent) override;
    void nodeWillResetChildren(QWNode *parent) override;
    void nodeDidResetChildren(QWNode *parent) override;
    void nodeDidChange(QWNode *node) override;

private:
    bool standsInTree(const QWNode *node) const;
    QWNode *nodeOrRoot(const QModelIndex &index) const;

    QWNodePtr root_;
    SideBarModelAnswers *answers_;
    // The persistent indexes and their nodes while children are reordered.
    QModelIndexList reorderedIndexes_;
    std::vector<QWNode *> reorderedNodes_;
};
