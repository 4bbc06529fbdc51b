#include "controls/ChooserColumns.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace choosercolumns {

namespace {

// The columns after the name: size, kind and date.
constexpr int kFirstDetail = 1;
constexpr int kLastDetail = 3;

void widen(QTreeView *tree)
{
    QHeaderView *header = tree->header();
    // The tree keeps its measure of a column's cells to itself.
    const QAbstractItemView *cells = tree;
    for (int column = kFirstDetail; column <= kLastDetail && column < header->count(); ++column)
        header->resizeSection(column,
            std::max({header->sectionSize(column), cells->sizeHintForColumn(column), header->sectionSizeHint(column)}));
}

} // namespace

void fitDetailColumns(QFileDialog *chooser)
{
    auto *tree = chooser->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *model = chooser->findChild<QFileSystemModel *>();
    if (!tree || !model)
        return;
    // The name gives up room so that the details stand whole beside the
    // vertical scroll bar, and takes what they leave: the toolkit lets the
    // last column take the rest, and the list grows wider than its view.
    QHeaderView *header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    widen(tree);
    QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] { widen(tree); });
    if (tree->model())
        QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, tree, [tree] { widen(tree); });
}

} // namespace choosercolumns
