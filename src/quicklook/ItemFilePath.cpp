/*
 * Gives an item's file path, from the database record unless isSafeBoxItem holds or there is no
 * data, else from loaded content.
 */
#include "quicklook/ItemFilePath.h"

#include "database/DBHelper.h"

QString itemFilePath(const QWItemDataPtr &item)
{
    if (!item)
        return {};
    if (!item->isSafeBoxItem() && item->data())
        return DBHelper::CombinFileAbsolutePath(item->data().get());
    if (!item->bLoadedDataContent())
        item->loadDataContent();
    return item->filePath();
}
