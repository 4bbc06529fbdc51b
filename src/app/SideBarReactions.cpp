#include "app/SideBarReactions.h"

#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWItemData.h"
#include "collectionview/QWCollectionView.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/QWCoreDataAction.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QUrl>

#include <algorithm>

SideBarReactions::SideBarReactions(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    connect(window_.librarySideBar, &SideBarDataSource::puckback, this, &SideBarReactions::onPutBack);
    if (window_.subSideBar)
        connect(window_.subSideBar, &SubSideBarDataSource::nodeRenamed, this,
            &SideBarReactions::onSubSideBarNodeRenameChange);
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
    const std::shared_ptr<DBTag> tag = node->dataRecord<DBTag>();
    if (!tag)
        return;
    const QWItemSetPtr &shown = QWDataSourceManager::shareDataSourceManager().dataSource();
    for (const QWBrowserItemPtr &item : shown ? shown->values() : QList<QWBrowserItemPtr>()) {
        const auto document = std::dynamic_pointer_cast<QWItemData>(item);
        if (!document || !document->bLoadedDataContent() || !document->data()
            || document->tagObjects().contains(tag->name()))
            continue;
        const std::vector<DBTag *> carried = document->data()->tags();
        if (std::find(carried.begin(), carried.end(), tag.get()) != carried.end())
            document->reloadTagFromDBFileInfo();
    }
    if (window_.collectionView)
        window_.collectionView->viewport()->update();
}
