/*
 * Carries the inspector's edits to the documents selected in the window. Title, flag and rating
 * changes go through the window's document commands and then repaint the selected places in the
 * collection view. A folder pick moves the selection into that folder without a repaint here. The
 * folder menu is copied from the second side bar's data source.
 */
#include "app/InspectorHandlers.h"

#include "app/DocumentCommands.h"
#include "app/DocumentViewDataSource.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "browser/QWSectionItemView.h"
#include "collectionview/QWCollectionView.h"
#include "sidebar/SubSideBarDataSource.h"
#include "support/Categories.h"

#include <QMenu>

InspectorHandlers::InspectorHandlers(MainWindowController &window, QObject *parent)
    : QObject(parent)
    , window_(window)
{
}

void InspectorHandlers::onTitleChange(PropertyViewController *, const QString &title)
{
    // A title is applied only when exactly one non-null item is selected; with none or several
    // selected, the typed title is dropped.
    const QList<QWItemDataPtr> items = window_.documentCommands()->selectedItems();
    if (items.size() != 1 || !items.last())
        return;
    QWSectionItemView::applyTypedName(items.last(), title, window_.window());
    redrawSelection();
}

void InspectorHandlers::onFlagChange(PropertyViewController *, int flag)
{
    window_.documentCommands()->onFlagItemClick(flag);
    redrawSelection();
}

void InspectorHandlers::onRateChange(PropertyViewController *, int rate)
{
    window_.documentCommands()->menuCollectionMenuRatingClick(rate);
    redrawSelection();
}

void InspectorHandlers::onFolderChange(PropertyViewController *, const QVariant &folder)
{
    // The QVariant carries the ObjectID that fillFolderMenu put into the picked action's data.
    window_.documentCommands()->onMoveToCollectionClick(folder.value<platform::objectstore::ObjectID>());
}

void InspectorHandlers::onFolderNameMenu(PropertyViewController *, QMenu *menu)
{
    fillFolderMenu(menu, *window_.subSideBar()->dataSource());
}

void InspectorHandlers::fillFolderMenu(QMenu *menu, const SubSideBarDataSource &folders)
{
    // The inspector hands back the data of the item picked.
    folders.duplicateMenuWithDataSourceWithMenu(menu, {});
    // Each copied action's data is overwritten with what dataObj gives for it, and onFolderChange
    // later reads that back as an ObjectID.
    for (QAction *item : menu->actions())
        item->setData(dataObj(item));
}

void InspectorHandlers::redrawSelection()
{
    QWCollectionView *view = window_.collectionView();
    // Only the selected places are repainted, one index set at a time, not the whole view.
    for (const QWSectionIndexSet &pair : window_.documentViewDataSource()->selectedPlaces())
        view->updateDisplayWithIndexSet(pair);
}
