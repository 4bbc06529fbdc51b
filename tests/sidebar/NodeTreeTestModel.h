/*
 * Serves a QWNode tree to the side-bar view under test as a one-column item model. Rows and
 * parents are read straight from the nodes' child lists and parent links, and the model emits no
 * row signals of its own, so resetAll() is how a test makes views reread a changed tree. Drag
 * support stays off until setDraggable(true), and mimeData() records each drag's titles in the
 * public dragged list.
 */
#pragma once

#include "sidebar/QWNode.h"

#include <QAbstractItemModel>
#include <QMimeData>
#include <QStringList>

// A plain model over a tree of nodes for the view's tests: every index's
// internal pointer is its node, as the side bar's own model makes them.
class NodeTreeTestModel : public QAbstractItemModel {
public:
    explicit NodeTreeTestModel(QWNodePtr root)
        : root_(std::move(root))
    {
    }

    QWNode *root() const { return root_.get(); }
    // Rows may be dragged, as the second side bar's are; each drag's rows
    // are kept in `dragged`.
    void setDraggable(bool draggable) { draggable_ = draggable; }
    mutable QStringList dragged;
    // An empty begin/end pair makes views drop every index and query the tree again.
    void resetAll()
    {
        beginResetModel();
        endResetModel();
    }
    QModelIndex indexOf(QWNode *node) const
    {
        // The root stands for the invalid index, and a node without a parent has no row to report.
        if (!node || node == root_.get() || !node->parent())
            return {};
        // The row is looked up in the parent's child list on each call, so it stays right after
        // children move.
        return createIndex(node->parent()->indexOfChild(node), 0, node);
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        // An invalid parent means the top level, whose rows are the root's children.
        QWNode *owner = parent.isValid() ? nodeFromIndex(parent) : root_.get();
        if (column != 0 || row < 0 || row >= owner->childCount())
            return {};
        return createIndex(row, 0, owner->childAt(row));
    }
    QModelIndex parent(const QModelIndex &index) const override
    {
        QWNode *node = nodeFromIndex(index);
        return node ? indexOf(node->parent()) : QModelIndex();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (parent.column() > 0)
            return 0;
        return parent.isValid() ? nodeFromIndex(parent)->childCount() : root_->childCount();
    }
    int columnCount(const QModelIndex & = {}) const override { return 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return nodeFromIndex(index)->title();
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return draggable_ ? flags | Qt::ItemIsDragEnabled : flags;
    }
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        // Cleared on each call, so dragged holds only the latest drag's rows; it is mutable
        // because this override is const.
        dragged.clear();
        for (const QModelIndex &index : indexes)
            dragged.append(nodeFromIndex(index)->title());
        auto *data = new QMimeData;
        // The caller owns the returned QMimeData, as Qt's mimeData contract has it.
        data->setText(dragged.join(QLatin1Char(',')));
        return data;
    }

private:
    QWNodePtr root_;
    bool draggable_ = false;
};
