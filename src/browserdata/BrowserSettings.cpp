/*
 * Reads and writes the browser's display and sort preferences through the platform settings store,
 * and registers their defaults. Each getter reads the store on every call, and each setter writes
 * straight to it, with no copy kept here.
 */
#include "browserdata/BrowserSettings.h"

#include "browserdata/QWViewSizeManager.h"

#include <cmath>

namespace BrowserSettings {

platform::RegisteredDefaults registeredDefaults()
{
    // Booleans are registered as the string "YES" and numbers as decimal strings, for the store to
    // convert when read.
    const QString yes = QStringLiteral("YES");
    return {
        {kGroupAscendingKey, yes},
        {kGroupSortTypeKey, QStringLiteral("1")},
        {kFileSortTypeKey, QStringLiteral("1")},
        {kFileAscendingKey, yes},
        {kIsShowTitleKey, yes},
        {kIsShowRatingKey, yes},
        {kIsShowTagsKey, yes},
        {kDisplayModeKey, QStringLiteral("1")},
        {kViewItemScaleKey, QStringLiteral("40")},
    };
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

int displayMode()
{
    return int(platform::settings().integerForKey(kDisplayModeKey));
}

void setDisplayMode(int mode)
{
    platform::settings().setInteger(mode, kDisplayModeKey);
}

double viewItemScale()
{
    // The scale is read as a raw object and converted by QWViewSizeManager::scaleFromSetting, not
    // read as a plain integer.
    return QWViewSizeManager::scaleFromSetting(platform::settings().objectForKey(kViewItemScaleKey));
}

void setViewItemScale(double scale)
{
    // The fraction is cut off toward zero before storing. For example, 40.9 is stored as 40 and
    // -1.5 as -1.
    platform::settings().setInteger(qint64(std::trunc(scale)), kViewItemScaleKey);
}

bool isShowTitle()
{
    return platform::settings().boolForKey(kIsShowTitleKey);
}

void setIsShowTitle(bool show)
{
    platform::settings().setBool(show, kIsShowTitleKey);
}

bool isShowRating()
{
    return platform::settings().boolForKey(kIsShowRatingKey);
}

void setIsShowRating(bool show)
{
    platform::settings().setBool(show, kIsShowRatingKey);
}

bool isShowTags()
{
    return platform::settings().boolForKey(kIsShowTagsKey);
}

void setIsShowTags(bool show)
{
    platform::settings().setBool(show, kIsShowTagsKey);
}

bool isShowExtension()
{
    return platform::settings().boolForKey(kIsShowExtensionKey);
}

QWGroupSortType groupSortType()
{
    // The stored integer is cast straight to the enum, and so is the file sort type below.
    return QWGroupSortType(platform::settings().integerForKey(kGroupSortTypeKey));
}

void setGroupSortType(QWGroupSortType type)
{
    platform::settings().setInteger(type, kGroupSortTypeKey);
}

QWFileSortType fileSortType()
{
    return QWFileSortType(platform::settings().integerForKey(kFileSortTypeKey));
}

void setFileSortType(QWFileSortType type)
{
    platform::settings().setInteger(type, kFileSortTypeKey);
}

bool groupAscending()
{
    return platform::settings().boolForKey(kGroupAscendingKey);
}

void setGroupAscending(bool ascending)
{
    platform::settings().setBool(ascending, kGroupAscendingKey);
}

bool fileAscending()
{
    return platform::settings().boolForKey(kFileAscendingKey);
}

void setFileAscending(bool ascending)
{
    platform::settings().setBool(ascending, kFileAscendingKey);
}

} // namespace BrowserSettings
