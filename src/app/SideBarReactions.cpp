/*
 * Connects the library side bar's put-back signal and, when present, the second side bar's rename
 * signal. A put-back turns URIs into file records and hands them to DocumentEdits in steps; when
 * those end, documents left in the Trash without files are named in an alert, and the rest leave a
 * Trash listing before the counts are refreshed. A tag rename reloads tags only on loaded
 * documents that carry the tag but do not list its name.
 */
#include "app/SideBarReactions.h"

#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWItemData.h"
#include "collectionview/QWCollectionView.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/LibraryNotices.h"
#include "database/NodeKind.h"
#include "database/QWCoreDataAction.h"
#include "dialogs/TrashFileCheck.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Tied.h"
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
    DocumentEdits::SteppedDocuments documents;
    const auto context = DataBaseEngine::dataBaseEngine().context();
    for (const QString &uri : fileInfoURIs) {
        const platform::objectstore::ObjectID id = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
        // URIs that give no object ID, or no existing file record, are skipped.
        if (id.isNull())
            continue;
        if (auto record = recordCast<DBFileInfo>(context->existingObjectWithID(id)))
            documents.push_back(std::move(record));
    }
    // With nothing to put back, no edit runs and the callback never comes.
    if (documents.empty())
        return;
    // In steps, as Put Back from the menu: a drop of thousands keeps the
    // window answering, and the list and the counts change once, at the end.
    window_.documentEdits->applyInSteps(std::move(documents), documentchange::Trash {false},
        platform::tied(this, [this, uris = fileInfoURIs](const DocumentEditResult &result) {
            // The URIs are captured by value because the callback may run after this function has
            // returned.
            const QStringList moved = withoutLeftInTrash(uris, result.withoutFile);
            // Nothing is taken out or counted when no document changed or every one was left in
            // the Trash.
            if (!result.changed || moved.isEmpty())
                return;
            // They leave a list of the Trash, and stay in any other.
            const QWNode *selected = window_.librarySideBar->selectedNode();
            if (selected && NodeKind::of(selected->nodeType()).listsTrash)
                window_.takeOutOfShownList(moved);
            platform::NotificationCenter::defaultCenter().post(librarynotice::kRefreshItemCountNotification);
        }));
}

// The documents a Put Back left in the Trash, their files gone, stay where
// they are, marked, and the user is told which; the others are returned.
QStringList SideBarReactions::withoutLeftInTrash(
    const QStringList &fileInfoURIs, const std::vector<platform::objectstore::ObjectID> &left)
{
    if (left.empty())
        return fileInfoURIs;
    QStringList moved = fileInfoURIs;
    QStringList leftTitles;
    const auto context = DataBaseEngine::dataBaseEngine().context();
    for (const platform::objectstore::ObjectID &document : left) {
        moved.removeAll(document.uriString());
        if (auto record = context ? recordCast<DBFileInfo>(context->existingObjectWithID(document)) : nullptr)
            leftTitles.append(record->title());
    }
    if (window_.collectionView)
        window_.collectionView->viewport()->update();
    if (window_.alert)
        window_.alert(TrashFileCheck::putBackWords(leftTitles));
    return moved;
}

void SideBarReactions::onSubSideBarNodeRenameChange(const QWNode *node)
{
    // Only tag nodes matter; a rename of any other kind, or a tag node without a record, changes
    // nothing here.
    if (!node || node->nodeType() != QWNodeTypeTag)
        return;
    const std::shared_ptr<DBTag> tag = node->dataRecord<DBTag>();
    if (!tag)
        return;
    const QWItemSetPtr &shown = QWDataSourceManager::shareDataSourceManager().dataSource();
    for (const QWBrowserItemPtr &item : shown ? shown->values() : QList<QWBrowserItemPtr>()) {
        const auto document = std::dynamic_pointer_cast<QWItemData>(item);
        // Skipped are documents whose content is not loaded, which have no record, or which
        // already list the tag's name, that is, those the tag notice has reached.
        if (!document || !document->bLoadedDataContent() || !document->data()
            || document->tagObjects().contains(tag->name()))
            continue;
        const std::vector<DBTag *> carried = document->data()->tags();
        // The record's tags are compared by pointer with the renamed tag's record.
        if (std::find(carried.begin(), carried.end(), tag.get()) != carried.end())
            document->reloadTagFromDBFileInfo();
    }
    if (window_.collectionView)
        window_.collectionView->viewport()->update();
}
