/*
 * Reads and writes the shell's settings through platform::settings(), one getter and setter per
 * key declared in the header, each call going straight to the store with nothing cached here.
 * registeredDefaults() gives the first-run flag, theme and side-bar widths their starting values;
 * the crash reporter's two getters fall back to built-in constants when their stored text is
 * empty.
 */
#include "app/AppSettings.h"

namespace AppSettings {

namespace {

// Used only by the two crash reporter getters at the end.
const QString kDefaultCrashReporterIdentifier = QStringLiteral("5e0c7a1f3b9d24e6a8c0f1b2d3e4a5b6");
const QString kDefaultCrashReporterCompany = QStringLiteral("quenwick");

// A key stored as an empty string also yields fallback, the same as an absent one.
QString stringOr(const QString &key, const QString &fallback)
{
    const QString value = platform::settings().stringForKey(key);
    return value.isEmpty() ? fallback : value;
}

} // namespace

platform::RegisteredDefaults registeredDefaults()
{
    // Values are text, as the settings file holds them: "YES" for the booleans and "200" for both
    // widths.
    const QString yes = QStringLiteral("YES");
    return {
        {kProgramIsFirstRunKey, yes},
        {kThemeNameKey, QStringLiteral("dark")},
        {kLeftSideBarExpandKey, yes},
        {kLeftSideBarWidthKey, QStringLiteral("200")},
        {kSubLeftSideBarWidthKey, QStringLiteral("200")},
    };
}

bool programIsFirstRun()
{
    return platform::settings().boolForKey(kProgramIsFirstRunKey);
}

// Each setter here takes the value first, then the key.
void setProgramIsFirstRun(bool firstRun)
{
    platform::settings().setBool(firstRun, kProgramIsFirstRunKey);
}

QString themeName()
{
    return platform::settings().stringForKey(kThemeNameKey);
}

void setThemeName(const QString &name)
{
    platform::settings().setString(name, kThemeNameKey);
}

bool leftSideBarExpand()
{
    return platform::settings().boolForKey(kLeftSideBarExpandKey);
}

void setLeftSideBarExpand(bool expand)
{
    platform::settings().setBool(expand, kLeftSideBarExpandKey);
}

double leftSideBarWidth()
{
    return platform::settings().doubleForKey(kLeftSideBarWidthKey);
}

void setLeftSideBarWidth(double width)
{
    platform::settings().setDouble(width, kLeftSideBarWidthKey);
}

double subLeftSideBarWidth()
{
    return platform::settings().doubleForKey(kSubLeftSideBarWidthKey);
}

void setSubLeftSideBarWidth(double width)
{
    platform::settings().setDouble(width, kSubLeftSideBarWidthKey);
}

// The map is stored whole; setting it replaces any earlier map.
QVariantMap lastSelectedLibraryInfo()
{
    return platform::settings().dictionaryForKey(kLastSelectedLibraryInfoKey);
}

void setLastSelectedLibraryInfo(const QVariantMap &info)
{
    platform::settings().setObject(info, kLastSelectedLibraryInfoKey);
}

// No default is registered for this key or any key below it.
QString mainWindowFrame()
{
    return platform::settings().stringForKey(kMainWindowFrameKey);
}

void setMainWindowFrame(const QString &frame)
{
    platform::settings().setString(frame, kMainWindowFrameKey);
}

bool mainWindowMaximized()
{
    return platform::settings().boolForKey(kMainWindowMaximizedKey);
}

void setMainWindowMaximized(bool maximized)
{
    platform::settings().setBool(maximized, kMainWindowMaximizedKey);
}

QString updateFeedURL()
{
    return platform::settings().stringForKey(kUpdateFeedURLKey);
}

void setUpdateFeedURL(const QString &url)
{
    platform::settings().setString(url, kUpdateFeedURLKey);
}

QString supportMailAddress()
{
    return platform::settings().stringForKey(kSupportMailAddressKey);
}

QString faqURL()
{
    return platform::settings().stringForKey(kFAQURLKey);
}

QString helpURL()
{
    return platform::settings().stringForKey(kHelpURLKey);
}

// E.g. an empty stored identifier gives the built-in one; any non-empty text is returned as
// stored.
QString crashReporterIdentifier()
{
    return stringOr(kCrashReporterIdentifierKey, kDefaultCrashReporterIdentifier);
}

QString crashReporterCompanyName()
{
    return stringOr(kCrashReporterCompanyNameKey, kDefaultCrashReporterCompany);
}

} // namespace AppSettings
