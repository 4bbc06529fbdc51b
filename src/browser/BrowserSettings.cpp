/*
 * Reads and writes the browser's view preferences in the platform's standard user defaults, each
 * setting under its own key. The registered defaults supply values for keys the user never set:
 * sort types and display mode 1, ascending order, title, rating and tags shown, and item scale 40.
 * Sort types are stored as integers and cast back to their enums on read.
 */
#include "browser/BrowserSettings.h"

#include "browser/QWViewSizeManager.h"

#include <cmath>

namespace BrowserSettings {

namespace {

// This is the shared standard store, and every getter and setter here goes through it.
platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

} // namespace

platform::RegisteredDefaults registeredDefaults()
{
    // Booleans and numbers are registered as strings, and the getters read them back through the
    // store's typed accessors.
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
    return int(defaults().integerForKey(kDisplayModeKey));
}

void setDisplayMode(int mode)
{
    defaults().setInteger(mode, kDisplayModeKey);
}

double viewItemScale()
{
    // The scale is read as a raw object and handed to the manager to turn into a scale, unlike the
    // other getters, which use typed accessors.
    return QWViewSizeManager::scaleFromSetting(defaults().objectForKey(kViewItemScaleKey));
}

void setViewItemScale(double scale)
{
    // The scale is stored as an integer with its fraction dropped toward zero: 47.9 is saved as
    // 47, and -3.5 as -3.
    defaults().setInteger(qint64(std::trunc(scale)), kViewItemScaleKey);
}

bool isShowTitle()
{
    return defaults().boolForKey(kIsShowTitleKey);
}

void setIsShowTitle(bool show)
{
    defaults().setBool(show, kIsShowTitleKey);
}

bool isShowRating()
{
    return defaults().boolForKey(kIsShowRatingKey);
}

void setIsShowRating(bool show)
{
    defaults().setBool(show, kIsShowRatingKey);
}

bool isShowTags()
{
    return defaults().boolForKey(kIsShowTagsKey);
}

void setIsShowTags(bool show)
{
    defaults().setBool(show, kIsShowTagsKey);
}

bool isShowExtension()
{
    return defaults().boolForKey(kIsShowExtensionKey);
}

void setIsShowExtension(bool show)
{
    defaults().setBool(show, kIsShowExtensionKey);
}

QWGroupSortType groupSortType()
{
    return QWGroupSortType(defaults().integerForKey(kGroupSortTypeKey));
}

void setGroupSortType(QWGroupSortType type)
{
    defaults().setInteger(type, kGroupSortTypeKey);
}

QWFileSortType fileSortType()
{
    return QWFileSortType(defaults().integerForKey(kFileSortTypeKey));
}

void setFileSortType(QWFileSortType type)
{
    defaults().setInteger(type, kFileSortTypeKey);
}

bool groupAscending()
{
    return defaults().boolForKey(kGroupAscendingKey);
}

void setGroupAscending(bool ascending)
{
    defaults().setBool(ascending, kGroupAscendingKey);
}

bool fileAscending()
{
    return defaults().boolForKey(kFileAscendingKey);
}

void setFileAscending(bool ascending)
{
    defaults().setBool(ascending, kFileAscendingKey);
}

} // namespace BrowserSettings
