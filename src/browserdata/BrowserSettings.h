#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// How the shown documents are divided into sections. The numbers are the
// ones stored in the settings and in the side-bar nodes' sort info.
enum QWGroupSortType : int {
    QWGroupSortTypeNone = 0,
    QWGroupSortTypeFirstLetter = 1,
    QWGroupSortTypeTag = 2,
    QWGroupSortTypeFolder = 3,
    QWGroupSortTypeSize = 4,
    QWGroupSortTypeKind = 5,
    QWGroupSortTypeDateCreated = 6,
    QWGroupSortTypeDateImported = 7,
    QWGroupSortTypeDateModified = 8,
    QWGroupSortTypeDateLastOpened = 9,
    QWGroupSortTypeSourceFolder = 10,
};

// How the documents within a section are ordered; stored as these numbers.
enum QWFileSortType : int {
    QWFileSortTypeNone = 0,
    QWFileSortTypeTitle = 1,
    QWFileSortTypeSize = 2,
    QWFileSortTypeKind = 3,
    QWFileSortTypeDateCreated = 4,
    QWFileSortTypeDateImported = 5,
    QWFileSortTypeDateModified = 6,
    QWFileSortTypeDateLastOpened = 7,
};

// The settings of the centre pane: how documents are shown (display mode,
// scale, details under each icon) and how they are grouped and sorted.
namespace BrowserSettings {

inline const QString kDisplayModeKey = QStringLiteral("Int_DisplayMode");
inline const QString kViewItemScaleKey = QStringLiteral("Int_ViewItemScale");
inline const QString kIsShowTitleKey = QStringLiteral("Bool_IsShowTitle");
inline const QString kIsShowRatingKey = QStringLiteral("Bool_IsShowRating");
inline const QString kIsShowTagsKey = QStringLiteral("Bool_IsShowTags");
inline const QString kIsShowExtensionKey = QStringLiteral("Bool_IsShowExtension");
inline const QString kGroupSortTypeKey = QStringLiteral("Int_GroupSortType");
inline const QString kFileSortTypeKey = QStringLiteral("Int_FileSortType");
inline const QString kGroupAscendingKey = QStringLiteral("Bool_GroupAscending");
inline const QString kFileAscendingKey = QStringLiteral("Bool_FileAscending");

// The keys with the values registered at start, as the settings file
// would hold them.
platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

// QWViewSizeManager::kDisplayModeIcon or kDisplayModeList.
int displayMode();
void setDisplayMode(int mode);
// The icon scale in percent, read as QWViewSizeManager::scaleFromSetting
// reads it; written as a whole number.
double viewItemScale();
void setViewItemScale(double scale);
bool isShowTitle();
void setIsShowTitle(bool show);
bool isShowRating();
void setIsShowRating(bool show);
bool isShowTags();
void setIsShowTags(bool show);
bool isShowExtension();

QWGroupSortType groupSortType();
void setGroupSortType(QWGroupSortType type);
QWFileSortType fileSortType();
void setFileSortType(QWFileSortType type);
bool groupAscending();
void setGroupAscending(bool ascending);
bool fileAscending();
void setFileAscending(bool ascending);

} // namespace BrowserSettings
