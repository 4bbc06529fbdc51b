#pragma once

#include "sidebar/QWNode.h"

#include <QAbstractItemModel>

// A plain model over a tree of nodes for the view's tests: every index's
// internal pointer is its node, as the side bar's own model makes them.
class NodeTreeTestModel : public QAbstractItemModel {
public:
    explicit NodeTreeTestModel(QWNodePtr root)
        : root_(std::move(root))
    {
    }

    QWNode *root() const { return root_.get(); }
    void resetAll()
    {
        beginResetModel();
        endResetModel();
    }
    QModelIndex indexOf(QWNode *node) const
    {
        if (!node || node == root_.get() || !node->parent())
            return {};
        return createIndex(node->parent()->indexOfChild(node), 0, node);
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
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
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    QWNodePtr root_;
};
