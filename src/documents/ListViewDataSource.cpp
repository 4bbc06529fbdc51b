/*
 * Presents the delegate's rows as a two-level Qt item model: top-level rows are section
 * dictionaries or lone documents, and a section's "Data" list supplies its children. Each index
 * carries its parent in its internal id, so parent(), rowAt() and rowCount() recover positions
 * without storing a node per row. reload() replaces every row inside a model reset, so views drop
 * all the indexes they held.
 */
#include "documents/ListViewDataSource.h"

#include "browserdata/QWItemData.h"
#include "database/DBRecords.h"

namespace {

// Top-level rows carry no parent; a document row carries its section's row + 1.
constexpr quintptr kTopLevel = 0;

// A row counts as a section only when its variant holds a QVariantMap; any other value, such as a
// document item, is a leaf.
bool isSection(const QVariant &row)
{
    return row.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

ListViewDataSource::ListViewDataSource(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void ListViewDataSource::setDelegate(Delegate delegate)
{
    delegate_ = std::move(delegate);
    // Reloading here shows the new delegate's rows at once, without a separate reload call.
    reload();
}

void ListViewDataSource::reload()
{
    beginResetModel();
    // Without a delegate the model becomes empty rather than keeping the old rows.
    rows_ = delegate_ ? delegate_() : QVariantList();
    endResetModel();
}

QVariantList ListViewDataSource::sectionDictionaries(const QList<QWSectionDataPtr> &sections)
{
    QVariantList rows;
    rows.reserve(sections.size());
    for (const QWSectionDataPtr &section : sections)
        rows.append(
            QVariantMap {{QStringLiteral("Title"), section->title()}, {QStringLiteral("Data"), section->datas()}});
    return rows;
}

QVariantList ListViewDataSource::childrenOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rows_;
    const QVariant row = rowAt(parent);
    return isSection(row) ? row.toMap().value(QStringLiteral("Data")).toList() : QVariantList();
}

QVariant ListViewDataSource::rowAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == kTopLevel)
        return rows_.value(index.row());
    // A child index's id minus one is its section's top-level row; a row past either list yields
    // an invalid QVariant.
    const QVariant section = rows_.value(int(index.internalId() - 1));
    return section.toMap().value(QStringLiteral("Data")).toList().value(index.row());
}

QModelIndex ListViewDataSource::index(int row, int column, const QModelIndex &parent) const
{
    // Checking against rowCount keeps indexes from being made under documents or past a list's
    // end, where rowAt would find nothing.
    if (row < 0 || column != 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kTopLevel);
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ListViewDataSource::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int ListViewDataSource::rowCount(const QModelIndex &parent) const
{
    // Only section rows have children, and only in the first column.
    if (parent.isValid() && (parent.column() != 0 || parent.internalId() != kTopLevel))
        return 0;
    return int(childrenOf(parent).size());
}

int ListViewDataSource::columnCount(const QModelIndex &) const
{
    return 1;
}

bool ListViewDataSource::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !rows_.isEmpty();
    // A section is a group that opens, even without documents.
    return parent.column() == 0 && parent.internalId() == kTopLevel && isSection(rowAt(parent));
}

QVariant ListViewDataSource::data(const QModelIndex &index, int role) const
{
    const QVariant row = rowAt(index);
    if (!row.isValid())
        return {};
    if (role == kIsGroupRole)
        return isSection(row);
    if (role != Qt::DisplayRole)
        return {};
    if (isSection(row))
        return row.toMap().value(QStringLiteral("Title"));
    const QWItemDataPtr item = row.value<QWItemDataPtr>();
    return item && item->data() ? QVariant(item->data()->title()) : QVariant();
}

QVariant ListViewDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return kTitleColumn;
    return {};
}
