/*
 * Builds the library side bar inside a pane: a SideBarDataSource and a QWSideBarOutlineView set on
 * the source's model and selection, with this object as the view's delegate. The view's questions
 * about selecting, menus, row heights and drops are passed to the data source. start begins the
 * first load, the source's loaded signal is passed on, and restoreSelection is meant to follow it.
 * Theme and item-count setting changes update the cells and repaint the view.
 */
#include "app/LibrarySideBarHookup.h"

#include "app/MainWindowState.h"
#include "app/SideBarAlert.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SideBarSettings.h"
#include "theme/QWThemeClass.h"

#include <QVBoxLayout>

#include <cmath>

LibrarySideBarHookup::LibrarySideBarHookup(QWidget *pane, QObject *parent)
    : QObject(parent)
    , dataSource_(new SideBarDataSource(this))
    , view_(new QWSideBarOutlineView(pane))
{
    // The view fills the whole pane, with no margins.
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setAccessibleName(tr("Library"));
    view_->setModel(dataSource_->model());
    view_->setSelectionModel(dataSource_->selectionModel());
    view_->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LSSideBarView")));
    view_->setIsCoustomDrawTriangle(true);
    view_->setSideBarDelegate(this);
    // The data source expands rows through this signal, since it does not hold the view.
    connect(dataSource_, &SideBarDataSource::expandRequested, view_, &QTreeView::expand);
    connect(dataSource_, &SideBarDataSource::loaded, this, &LibrarySideBarHookup::loaded);
    // Refused renames and general notices are both shown as an alert over the view.
    connect(dataSource_, &SideBarDataSource::renameRefused, this,
        [this](const QString &message) { showSideBarAlert(view_, message); });
    connect(dataSource_, &SideBarDataSource::noticeRequested, this,
        [this](const QString &message) { showSideBarAlert(view_, message); });
    observeSettings();
}

std::optional<Qt::DropAction> LibrarySideBarHookup::outlineViewDrop(
    QWSideBarOutlineView *view, const QDropEvent &event, QWNode *proposed, int childIndex, bool perform)
{
    return judgeDropWithEvent(*dataSource_, *view, event, proposed, childIndex, perform);
}

void LibrarySideBarHookup::start()
{
    dataSource_->initData();
}

void LibrarySideBarHookup::restoreSelection(const QVariantMap &stored)
{
    // A row counts as selectable only when it has a node whose flags include ItemIsSelectable;
    // selectionToRestore uses this to judge the stored row.
    const auto isSelectableRow = [this](int row) {
        const QWNode *node = dataSource_->nodeAtRow(row);
        return node && dataSource_->flagsForNode(node).testFlag(Qt::ItemIsSelectable);
    };
    const MainWindowState::StartSelection start = MainWindowState::selectionToRestore(stored, isSelectableRow);
    // Row selects the stored row, Documents falls back to the Documents node, and Nothing leaves
    // the selection as it is.
    switch (start.kind) {
    case MainWindowState::StartSelection::Row:
        dataSource_->selectNode(dataSource_->nodeAtRow(start.row));
        break;
    case MainWindowState::StartSelection::Documents:
        dataSource_->selectNode(dataSource_->documentsNode());
        break;
    case MainWindowState::StartSelection::Nothing:
        break;
    }
}

void LibrarySideBarHookup::observeSettings()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    center.observe(this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) {
        // The cells' theme is updated before the repaint, so the repaint draws with the new theme.
        QWSideBarImageCell::updateTheme();
        view_->viewport()->update();
    });
    center.observe(this, platform::UserDefaults::kKeyDidChangeNotification, [this](const platform::Notification &note) {
        // Only the show-item-count key matters; any other changed default is ignored.
        if (note.object.toString() != SideBarSettings::kShowSideBarItemCountKey)
            return;
        QWSideBarImageCell::updateDrawNumberCount();
        view_->viewport()->update();
    });
}

std::optional<bool> LibrarySideBarHookup::outlineViewShouldSelectItem(QWSideBarOutlineView *, QWNode *node)
{
    return dataSource_->shouldSelectNode(node);
}

QMenu *LibrarySideBarHookup::outlineViewMenuByIndexSet(QWSideBarOutlineView *view, const QModelIndexList &rows)
{
    // Below the rows there is no node, so no menu.
    if (rows.isEmpty())
        return nullptr;
    // Only the first row's node decides the menu, even when several rows are given.
    return dataSource_->menuForNode(nodeFromIndex(rows.first()), view);
}

int LibrarySideBarHookup::outlineViewHeightOfRow(QWSideBarOutlineView *, QWNode *node)
{
    // The data source's height is rounded to the nearest whole pixel, with halves rounded up: 22.5
    // becomes 23.
    return int(std::lround(dataSource_->heightOfRowByNode(node)));
}
