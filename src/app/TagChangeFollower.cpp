#include "app/TagChangeFollower.h"

#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWItemData.h"
#include "collectionview/QWCollectionView.h"
#include "database/DBRecords.h"
#include "database/LibraryNotices.h"
#include "platform/foundation/NotificationCenter.h"

#include <QSet>

namespace {

void reloadShownTags(const librarynotice::TagChange &change)
{
    QSet<QString> changed;
    for (const auto &document : change.documents)
        changed.insert(document.uriString());
    const QWItemSetPtr &shown = QWDataSourceManager::shareDataSourceManager().dataSource();
    for (const QWBrowserItemPtr &item : shown ? shown->values() : QList<QWBrowserItemPtr>()) {
        const auto data = std::dynamic_pointer_cast<QWItemData>(item);
        if (!data || !data->data())
            continue;
        // A document gone from the library with the change taken back is
        // left as it is drawn.
        if (!data->data()->managedObjectContext())
            continue;
        if (!change.stored || changed.contains(data->data()->objectID().uriString()))
            data->reloadTagFromDBFileInfo();
    }
}

} // namespace

TagChangeFollower::TagChangeFollower(QWCollectionView *collectionView, QObject *parent)
    : QObject(parent)
    , collectionView_(collectionView)
{
    platform::NotificationCenter::defaultCenter().observe(
        this, librarynotice::kTagChangeNotification, [this](const platform::Notification &note) {
            reloadShownTags(librarynotice::tagChangeOf(note.object));
            if (collectionView_)
                collectionView_->updateDisplayWithRect(collectionView_->visibleRect());
        });
}

TagChangeFollower::~TagChangeFollower()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}
