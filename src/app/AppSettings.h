#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>
#include <QVariantMap>

// The settings of the application shell: the runs, the theme, the main
// window's frame and side bars, the update feed and the crash reporter.
namespace AppSettings {

inline const QString kProgramIsFirstRunKey = QStringLiteral("Bool_ProgramIsFirstRun");
inline const QString kThemeNameKey = QStringLiteral("String_ThemeName");
inline const QString kLeftSideBarExpandKey = QStringLiteral("Bool_LeftSideBarExpand");
inline const QString kLeftSideBarWidthKey = QStringLiteral("Int_LeftSideBarWidth");
inline const QString kSubLeftSideBarWidthKey = QStringLiteral("Int_SubLeftSideBarWidth");
inline const QString kLastSelectedLibraryInfoKey = QStringLiteral("Data_LastSelectedLibraryInfo");
inline const QString kMainWindowFrameKey = QStringLiteral("MainWindowFrame");
inline const QString kMainWindowMaximizedKey = QStringLiteral("Bool_MainWindowMaximized");
inline const QString kUpdateFeedURLKey = QStringLiteral("String_UpdateFeedURL");
inline const QString kCrashReporterIdentifierKey = QStringLiteral("String_CrashReporterIdentifier");
inline const QString kCrashReporterCompanyNameKey = QStringLiteral("String_CrashReporterCompanyName");
inline const QString kSupportMailAddressKey = QStringLiteral("String_SupportMailAddress");
inline const QString kFAQURLKey = QStringLiteral("String_FAQURL");
inline const QString kHelpURLKey = QStringLiteral("String_HelpURL");

// The keys with the values registered at start, as the settings file
// would hold them.
platform::RegisteredDefaults registeredDefaults();

// True until a run has opened its library.
bool programIsFirstRun();
void setProgramIsFirstRun(bool firstRun);
// "dark" or "light".
QString themeName();
void setThemeName(const QString &name);

bool leftSideBarExpand();
void setLeftSideBarExpand(bool expand);
double leftSideBarWidth();
void setLeftSideBarWidth(double width);
double subLeftSideBarWidth();
void setSubLeftSideBarWidth(double width);
// The library side bar's selection as the last run left it.
QVariantMap lastSelectedLibraryInfo();
void setLastSelectedLibraryInfo(const QVariantMap &info);
// The main window's frame as the text "{{x, y}, {width, height}}".
QString mainWindowFrame();
void setMainWindowFrame(const QString &frame);
// Whether the main window filled the screen at the end of the last run; the
// frame is then the one it leaves the maximised state to.
bool mainWindowMaximized();
void setMainWindowMaximized(bool maximized);

// Where newer versions are announced: an https address; empty checks none.
QString updateFeedURL();
void setUpdateFeedURL(const QString &url);
// The crash reporter's application identifier and company; the built-in
// values while the settings are empty.
QString crashReporterIdentifier();
QString crashReporterCompanyName();

// Where feedback and problem reports are mailed; empty leaves the recipient
// to the user.
QString supportMailAddress();
// The FAQ and help pages; empty disables their Help items.
QString faqURL();
QString helpURL();

} // namespace AppSettings
