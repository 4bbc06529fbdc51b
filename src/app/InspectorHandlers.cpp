#include "app/InspectorHandlers.h"

#include "app/DocumentCommands.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "browser/QWSectionItemView.h"
#include "collectionview/QWCollectionView.h"
#include "platform/foundation/Bundle.h"
#include "sidebar/QWNode.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QIcon>
#include <QMenu>

namespace {

// En spaces keep the indent visible in proportional menu fonts.
constexpr char16_t kIndentSpace = 0x2002;
constexpr int kIndentPerLevel = 4;

void addFolders(QMenu *menu, const QWNode *node, int depth)
{
    for (const QWNodePtr &child : node->children()) {
        const int type = child->nodeType();
        if (type != QWNodeTypeCollection && type != QWNodeTypeFolder)
            continue;
        if (const std::shared_ptr<DBNode> record = child->dbNode()) {
            QAction *item = menu->addAction(QString(depth * kIndentPerLevel, QChar(kIndentSpace)) + child->title());
            if (type == QWNodeTypeFolder)
                item->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
            item->setData(QVariant::fromValue(record->objectID()));
        }
        addFolders(menu, child.get(), depth + 1);
    }
}

} // namespace

InspectorHandlers::InspectorHandlers(MainWindowController &window, QObject *parent)
    : QObject(parent)
    , window_(window)
{
}

void InspectorHandlers::onTitleChange(PropertyViewController *, const QString &title)
{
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
    window_.documentCommands()->onMoveToCollectionClick(folder.value<platform::objectstore::ObjectID>());
}

void InspectorHandlers::onFolderNameMenu(PropertyViewController *, QMenu *menu)
{
    fillFolderMenu(menu, window_.subSideBar()->dataSource()->collectionsRoot());
    if (menu->isEmpty())
        menu->addAction(platform::localized(QStringLiteral("None")))->setEnabled(false);
}

void InspectorHandlers::fillFolderMenu(QMenu *menu, const QWNode *root)
{
    if (root)
        addFolders(menu, root, 0);
}

void InspectorHandlers::redrawSelection()
{
    QWCollectionView *view = window_.collectionView();
    for (const QWSectionIndexSet &pair : view->selectedIndexs())
        view->updateDisplayWithIndexSet(pair);
}
