#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// The settings of the dialogs and the preferences: the rate prompt's
// answers, whether the start shows the welcome window, and where the
// welcome, rating and iCloud set-up pages live.
namespace DialogsSettings {

inline const QString kRunningCountKey = QStringLiteral("Int_RunningCount");
inline const QString kRatedKey = QStringLiteral("Bool_Rated");
inline const QString kIsShowWelcomWindowKey = QStringLiteral("Bool_IsShowWelcomWindow");
inline const QString kWelcomeURLKey = QStringLiteral("String_WelcomeURL");
inline const QString kRatingPageURLKey = QStringLiteral("String_RatingPageURL");
// The web page on setting up iCloud sources; unset, no button leads there.
inline const QString kICloudHowToURLKey = QStringLiteral("String_ICloudHowToURL");

// The keys with the values registered at start, as the settings file
// would hold them. The addresses have none.
platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

qint64 runningCount();
void setRunningCount(qint64 count);
bool rated();
void setRated(bool rated);
bool isShowWelcomWindow();
void setIsShowWelcomWindow(bool show);
// The remote welcome page: an http or https address; empty shows the
// bundled page without looking anything up.
QString welcomeURL();
void setWelcomeURL(const QString &url);
// The page Rate opens; empty only records the answer.
QString ratingPageURL();
void setRatingPageURL(const QString &url);
QString iCloudHowToURL();

} // namespace DialogsSettings
