/*
 * Holds the group and file sort choices, seeded from BrowserSettings when the shared instance is
 * built. Each setter goes through change(). change() ignores a value equal to the current one;
 * otherwise it stores the value, writes it to the settings, and then posts
 * kSortingChangeNotification. Observers that read the getters on that notification therefore see
 * the new value, already saved.
 */
#include "browserdata/QWDataSourceSortManager.h"

#include "browserdata/BrowserSettings.h"
#include "browserdata/SharedInstance.h"
#include "platform/foundation/NotificationCenter.h"

const QString QWDataSourceSortManager::kSortingChangeNotification = QStringLiteral("DataSourceSortingChange");

namespace {

// Casts the stored int to the enum, so the writer fits change()'s void(*)(int) signature. The
// number is passed through as it is.
void writeGroupSortType(int type)
{
    BrowserSettings::setGroupSortType(QWGroupSortType(type));
}

void writeFileSortType(int type)
{
    BrowserSettings::setFileSortType(QWFileSortType(type));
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

QWDataSourceSortManager::QWDataSourceSortManager()
    : groupSortType_(BrowserSettings::groupSortType())
    , groupAscending_(BrowserSettings::groupAscending())
    , fileSortType_(BrowserSettings::fileSortType())
    , fileAscending_(BrowserSettings::fileAscending())
{
}

template<class T> void QWDataSourceSortManager::change(T &field, T value, void (*write)(T))
{
    if (field == value)
        return;
    // The field is set before the post, so handlers that read the getters see the new value.
    field = value;
    write(value);
    platform::NotificationCenter::defaultCenter().post(kSortingChangeNotification);
}

void QWDataSourceSortManager::setGroupSortType(int type)
{
    change(groupSortType_, type, writeGroupSortType);
}

void QWDataSourceSortManager::setGroupAscending(bool ascending)
{
    change(groupAscending_, ascending, BrowserSettings::setGroupAscending);
}

void QWDataSourceSortManager::setFileSortType(int type)
{
    change(fileSortType_, type, writeFileSortType);
}

void QWDataSourceSortManager::setFileAscending(bool ascending)
{
    change(fileAscending_, ascending, BrowserSettings::setFileAscending);
}

// Writes all four current values whether or not they changed, which the setters never do.
void QWDataSourceSortManager::saveSettingToDisk()
{
    writeGroupSortType(groupSortType_);
    writeFileSortType(fileSortType_);
    BrowserSettings::setGroupAscending(groupAscending_);
    BrowserSettings::setFileAscending(fileAscending_);
}
