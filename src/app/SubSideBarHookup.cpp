/*
 * Builds the second side bar's outline view inside a pane and wires it both ways to its data
 * source. The view shows the source's model and selection model; signals from the source scroll,
 * expand, edit, alert or switch the selection mode on the view, while expand and collapse in the
 * view go back to the source as nodes. As the view's delegate, the hookup hands each question
 * about selection, row height, menus, cell dressing and drops to the source. Loading begins only
 * at start(), after the constructor has wired everything, and the source's loaded signal is passed
 * on unchanged.
 */
#include "app/SubSideBarHookup.h"

#include "app/SideBarAlert.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/SubSideBarDataSource.h"
#include "theme/QWThemeClass.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

SubSideBarHookup::SubSideBarHookup(QWidget *pane, QObject *parent)
    : QObject(parent)
    , dataSource_(new SubSideBarDataSource(this))
    , view_(new QWSideBarOutlineView(pane))
{
    // No margins, so the view fills the whole pane.
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setAccessibleName(tr("Collections and tags"));
    // The model and the selection model both come from the source, so a selection made in the view
    // is the one the source reads.
    view_->setModel(dataSource_->model());
    view_->setSelectionModel(dataSource_->selectionModel());
    view_->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LSubSideBarView")));
    view_->setIsCoustomDrawTriangle(false);
    view_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    view_->setDragDropMode(QAbstractItemView::DragDrop);
    view_->setDragEnabled(true);
    // Makes this object receive the delegate calls defined below.
    view_->setSideBarDelegate(this);
    dataSource_->setSheetWindow(view_);
    connect(dataSource_, &SubSideBarDataSource::expandRequested, view_, &QTreeView::expand);
    connect(dataSource_, &SubSideBarDataSource::editRequested, view_, [this](const QModelIndex &index) {
        view_->scrollTo(index);
        view_->edit(index);
    });
    connect(dataSource_, &SubSideBarDataSource::scrollRequested, view_,
        [this](const QPointF &origin) { view_->verticalScrollBar()->setValue(int(std::lround(origin.y()))); });
    connect(dataSource_, &SubSideBarDataSource::multipleSelectionChanged, view_, [this](bool several) {
        view_->setSelectionMode(several ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    });
    connect(view_, &QTreeView::expanded, dataSource_,
        [this](const QModelIndex &index) { dataSource_->nodeDidExpand(nodeFromIndex(index)); });
    connect(view_, &QTreeView::collapsed, dataSource_,
        [this](const QModelIndex &index) { dataSource_->nodeDidCollapse(nodeFromIndex(index)); });
    connect(dataSource_, &SubSideBarDataSource::alertRequested, this,
        [this](const QString &message) { showSideBarAlert(view_, message); });
    // The field the refused name was typed in is closing: it opens again
    // once it has gone.
    connect(dataSource_, &SubSideBarDataSource::renameRefused, this,
        [this](const QModelIndex &index, const QString &typed) {
            // Queued to run after the current event, once the closing editor has gone; the
            // persistent index follows the row if rows move and turns invalid if the row is
            // removed.
            platform::dispatch::async(
                this, [this, row = QPersistentModelIndex(index), typed] { editAgain(row, typed); });
        });
    connect(dataSource_, &SubSideBarDataSource::loaded, this, &SubSideBarHookup::loaded);
    platform::NotificationCenter::defaultCenter().observe(this, QWThemeManager::kThemeChangeNotification,
        [this](const platform::Notification &) { view_->viewport()->update(); });
}

void SubSideBarHookup::editAgain(const QModelIndex &index, const QString &typed)
{
    // A row removed in the meantime leaves nothing to edit.
    if (!index.isValid())
        return;
    view_->scrollTo(index);
    view_->edit(index);
    // If the editor is not a line edit, the row stays open for editing but without the typed text.
    auto *field = qobject_cast<QLineEdit *>(view_->indexWidget(index));
    if (!field)
        return;
    // Filled in as if typed and then selected whole, so that the next keystroke replaces it.
    field->setText(typed);
    field->setModified(true);
    field->selectAll();
}

void SubSideBarHookup::start()
{
    dataSource_->initData();
}

std::optional<bool> SubSideBarHookup::outlineViewShouldSelectItem(QWSideBarOutlineView *, QWNode *node)
{
    return dataSource_->shouldSelectNode(node);
}

void SubSideBarHookup::outlineViewScrollRectChange(QWSideBarOutlineView *, const QRect &visibleRect)
{
    dataSource_->scrollRectChange(visibleRect.topLeft());
}

int SubSideBarHookup::outlineViewHeightOfRow(QWSideBarOutlineView *, QWNode *node)
{
    // Rounded to whole pixels; a height of 21.5 becomes 22.
    return int(std::lround(dataSource_->heightOfRowByNode(node)));
}

QMenu *SubSideBarHookup::outlineViewMenuByIndexSet(QWSideBarOutlineView *view, const QModelIndexList &rows)
{
    std::vector<QWNode *> nodes;
    // One node per index, in the order the view gives them.
    for (const QModelIndex &row : rows)
        nodes.push_back(nodeFromIndex(row));
    return dataSource_->menuForRows(nodes, view);
}

void SubSideBarHookup::onDrawDragging(QWSideBarOutlineView *view)
{
    dataSource_->drawDropTint(view);
}

std::optional<Qt::DropAction> SubSideBarHookup::outlineViewDrop(
    QWSideBarOutlineView *view, const QDropEvent &event, QWNode *proposed, int childIndex, bool perform)
{
    return judgeDropWithEvent(*dataSource_, *view, event, proposed, childIndex, perform);
}

void SubSideBarHookup::outlineViewWillDisplayCell(
    QWSideBarOutlineView *, SideBarCellContent &content, QWNode *node, bool selected)
{
    dataSource_->dressCell(content, node, selected);
}
