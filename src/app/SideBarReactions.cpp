#include "app/SideBarReactions.h"

#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWItemData.h"
#include "collectionview/QWCollectionView.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/QWCoreDataAction.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"

#include <QUrl>

SideBarReactions::SideBarReactions(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    connect(window_.librarySideBar, &SideBarDataSource::puckback, this, &SideBarReactions::onPutBack);
}

void SideBarReactions::onPutBack(const QStringList &fileInfoURIs)
{
    std::vector<DBFileInfo *> documents;
    // The records stay alive while the edit holds their plain pointers.
    std::vector<std::shared_ptr<DBFileInfo>> kept;
    const auto context = DataBaseEngine::dataBaseEngine().context();
    for (const QString &uri : fileInfoURIs) {
        const platform::objectstore::ObjectID id = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
        if (id.isNull())
            continue;
        if (auto record = recordCast<DBFileInfo>(context->existingObjectWithID(id))) {
            documents.push_back(record.get());
            kept.push_back(std::move(record));
        }
    }
    if (documents.empty() || !window_.documentEdits->apply(documents, documentchange::Trash {false}).changed)
        return;
    if (const QWNode *selected = window_.librarySideBar->selectedNode())
        window_.showNode(*selected);
}

void SideBarReactions::onSubSideBarNodeRenameChange(const QWNode *node)
{
    if (!node || node->nodeType() != QWNodeTypeTag)
        return;
    for (const QWBrowserItemPtr &item : QWDataSourceManager::shareDataSourceManager().dataSource()->values())
        if (auto document = std::dynamic_pointer_cast<QWItemData>(item); document && document->bLoadedDataContent())
            document->reloadTagFromDBFileInfo();
    if (window_.collectionView)
        window_.collectionView->viewport()->update();
}
