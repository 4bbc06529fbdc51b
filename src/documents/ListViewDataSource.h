#pragma once

#include "browserdata/QWSectionData.h"

#include <QAbstractItemModel>
#include <QVariantList>

#include <functional>

// The documents as a two-level outline: section rows, each a dictionary of
// "Title" and "Data" (its rows), with their documents beneath. The rows
// come from the delegate; the model keeps the answer of its last reload.
class ListViewDataSource : public QAbstractItemModel {
    Q_OBJECT
public:
    static inline const QString kTitleColumn = QStringLiteral("ListView_Title");
    // Section rows are group rows.
    static constexpr int kIsGroupRole = Qt::UserRole + 1;

    // Answers the top-level rows, as onListViewDataSource does.
    using Delegate = std::function<QVariantList()>;

    explicit ListViewDataSource(QObject *parent = nullptr);

    void setDelegate(Delegate delegate);
    // Asks the delegate again.
    void reload();
    const QVariantList &dataSource() const { return rows_; }

    // The shown sections as the section dictionaries this outline reads.
    static QVariantList sectionDictionaries(const QList<QWSectionDataPtr> &sections);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The row an index names: a section dictionary or a document.
    QVariant rowAt(const QModelIndex &index) const;
    QVariantList childrenOf(const QModelIndex &parent) const;

    Delegate delegate_;
    QVariantList rows_;
};
