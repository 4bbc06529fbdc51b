/*
 * Holds the browser's group and file sort settings in one shared instance. The constructor reads
 * them from the standard user defaults. Each setter stores a changed value at once and posts the
 * sorting-change notification, and saveSettingToDisk writes all four back. Setting a value equal
 * to the current one writes nothing and posts nothing.
 */
#include "browser/QWDataSourceSortManager.h"

#include "browser/SharedInstance.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

const QString QWDataSourceSortManager::kGroupSortTypeKey = QStringLiteral("Int_GroupSortType");
const QString QWDataSourceSortManager::kFileSortTypeKey = QStringLiteral("Int_FileSortType");
const QString QWDataSourceSortManager::kGroupAscendingKey = QStringLiteral("Bool_GroupAscending");
const QString QWDataSourceSortManager::kFileAscendingKey = QStringLiteral("Bool_FileAscending");
const QString QWDataSourceSortManager::kSortingChangeNotification = QStringLiteral("DataSourceSortingChange");

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

void write(int value, const QString &key)
{
    defaults().setInteger(value, key);
}

void write(bool value, const QString &key)
{
    defaults().setBool(value, key);
}

} // namespace

QWDataSourceSortManager &QWDataSourceSortManager::shareDataSourceSortManager()
{
    return SharedInstance<QWDataSourceSortManager>::instance();
}

void QWDataSourceSortManager::resetForTesting()
{
    SharedInstance<QWDataSourceSortManager>::reset();
}

// Fields start from the stored values, so an instance built after resetForTesting sees whatever
// earlier setters wrote to the defaults.
QWDataSourceSortManager::QWDataSourceSortManager()
    : groupSortType_(int(defaults().integerForKey(kGroupSortTypeKey)))
    , groupAscending_(defaults().boolForKey(kGroupAscendingKey))
    , fileSortType_(int(defaults().integerForKey(kFileSortTypeKey)))
    , fileAscending_(defaults().boolForKey(kFileAscendingKey))
{
}

// The field is updated and written before the notification is posted, so observers that read the
// manager or the defaults in response already see the new value.
template<class T> void QWDataSourceSortManager::change(T &field, T value, const QString &key)
{
    if (field == value)
        return;
    field = value;
    write(value, key);
    platform::NotificationCenter::defaultCenter().post(kSortingChangeNotification);
}

void QWDataSourceSortManager::setGroupSortType(int type)
{
    change(groupSortType_, type, kGroupSortTypeKey);
}

void QWDataSourceSortManager::setGroupAscending(bool ascending)
{
    change(groupAscending_, ascending, kGroupAscendingKey);
}

void QWDataSourceSortManager::setFileSortType(int type)
{
    change(fileSortType_, type, kFileSortTypeKey);
}

void QWDataSourceSortManager::setFileAscending(bool ascending)
{
    change(fileAscending_, ascending, kFileAscendingKey);
}

// Writes all four current values whether or not they changed, although each setter has already
// stored its own change.
void QWDataSourceSortManager::saveSettingToDisk()
{
    write(groupSortType_, kGroupSortTypeKey);
    write(fileSortType_, kFileSortTypeKey);
    write(groupAscending_, kGroupAscendingKey);
    write(fileAscending_, kFileAscendingKey);
}
