/*
 * The follower is driven only by the tag-change notification, which it observes from construction
 * to destruction. Each notice runs one pass over the items the data source manager holds at that
 * moment, using the window's callbacks to learn the shown tag rows and to take items out.
 */
#include "app/TagChangeFollower.h"

#include "browserdata/QWDataSourceManager.h"
#include "collectionview/QWCollectionView.h"
#include "database/DBRecords.h"
#include "database/LibraryNotices.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/SubSideBarDocuments.h"

#include <QSet>

TagChangeFollower::TagChangeFollower(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
    , collectionView_(window_.collectionView)
{
    platform::NotificationCenter::defaultCenter().observe(this, librarynotice::kTagChangeNotification,
        [this](const platform::Notification &note) { follow(librarynotice::tagChangeOf(note.object)); });
}

TagChangeFollower::~TagChangeFollower()
{
    // Stops the notification from reaching this object once it is gone.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void TagChangeFollower::follow(const librarynotice::TagChange &change)
{
    // Documents are matched by URI string, so an item matches by identity whatever record object
    // carries it.
    QSet<QString> changed;
    for (const auto &document : change.documents)
        changed.insert(document.uriString());
    // Without a callback the list is empty and no item is dropped.
    const QList<QWNode *> tagRows = window_.shownTagRows ? window_.shownTagRows() : QList<QWNode *>();
    QList<QWItemDataPtr> leaving;
    const QWItemSetPtr &shown = QWDataSourceManager::shareDataSourceManager().dataSource();
    for (const QWBrowserItemPtr &item : shown ? shown->values() : QList<QWBrowserItemPtr>()) {
        const auto data = std::dynamic_pointer_cast<QWItemData>(item);
        if (!data || !data->data())
            continue;
        // A document gone from the library with the change taken back is
        // left as it is drawn.
        if (!data->data()->managedObjectContext())
            continue;
        // A stored change touches only its own documents; otherwise every shown item is read
        // again.
        if (change.stored && !changed.contains(data->data()->objectID().uriString()))
            continue;
        data->reloadTagFromDBFileInfo();
        if (!tagRows.isEmpty() && !subsidebardocuments::showsDocument(tagRows, *data->data()))
            leaving.append(data);
    }
    if (!leaving.isEmpty() && window_.dropItems)
        window_.dropItems(leaving);
    // The view is held weakly; once it has been destroyed, nothing is redrawn.
    if (collectionView_)
        collectionView_->updateDisplayWithRect(collectionView_->visibleRect());
}
