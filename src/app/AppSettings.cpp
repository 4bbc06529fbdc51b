#include "app/AppSettings.h"

namespace AppSettings {

namespace {

const QString kDefaultCrashReporterIdentifier = QStringLiteral("5e0c7a1f3b9d24e6a8c0f1b2d3e4a5b6");
const QString kDefaultCrashReporterCompany = QStringLiteral("quenwick");

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

QString stringOr(const QString &key, const QString &fallback)
{
    const QString value = defaults().stringForKey(key);
    return value.isEmpty() ? fallback : value;
}

} // namespace

platform::RegisteredDefaults registeredDefaults()
{
    const QString yes = QStringLiteral("YES");
    const QString no = QStringLiteral("NO");
    return {
        {kProgramIsFirstRunKey, yes},
        {kRunningCountKey, QStringLiteral("0")},
        {kRatedKey, no},
        {kIsShowWelcomWindowKey, yes},
        {kThemeNameKey, QStringLiteral("dark")},
        {kLeftSideBarExpandKey, yes},
        {kLeftSideBarWidthKey, QStringLiteral("200")},
        {kSubLeftSideBarWidthKey, QStringLiteral("200")},
    };
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

bool programIsFirstRun()
{
    return defaults().boolForKey(kProgramIsFirstRunKey);
}

void setProgramIsFirstRun(bool firstRun)
{
    defaults().setBool(firstRun, kProgramIsFirstRunKey);
}

qint64 runningCount()
{
    return defaults().integerForKey(kRunningCountKey);
}

void setRunningCount(qint64 count)
{
    defaults().setInteger(count, kRunningCountKey);
}

bool rated()
{
    return defaults().boolForKey(kRatedKey);
}

void setRated(bool rated)
{
    defaults().setBool(rated, kRatedKey);
}

bool isShowWelcomWindow()
{
    return defaults().boolForKey(kIsShowWelcomWindowKey);
}

void setIsShowWelcomWindow(bool show)
{
    defaults().setBool(show, kIsShowWelcomWindowKey);
}

QString themeName()
{
    return defaults().stringForKey(kThemeNameKey);
}

void setThemeName(const QString &name)
{
    defaults().setString(name, kThemeNameKey);
}

bool leftSideBarExpand()
{
    return defaults().boolForKey(kLeftSideBarExpandKey);
}

void setLeftSideBarExpand(bool expand)
{
    defaults().setBool(expand, kLeftSideBarExpandKey);
}

double leftSideBarWidth()
{
    return defaults().doubleForKey(kLeftSideBarWidthKey);
}

void setLeftSideBarWidth(double width)
{
    defaults().setDouble(width, kLeftSideBarWidthKey);
}

double subLeftSideBarWidth()
{
    return defaults().doubleForKey(kSubLeftSideBarWidthKey);
}

void setSubLeftSideBarWidth(double width)
{
    defaults().setDouble(width, kSubLeftSideBarWidthKey);
}

QVariantMap lastSelectedLibraryInfo()
{
    return defaults().dictionaryForKey(kLastSelectedLibraryInfoKey);
}

void setLastSelectedLibraryInfo(const QVariantMap &info)
{
    defaults().setObject(info, kLastSelectedLibraryInfoKey);
}

QString mainWindowFrame()
{
    return defaults().stringForKey(kMainWindowFrameKey);
}

void setMainWindowFrame(const QString &frame)
{
    defaults().setString(frame, kMainWindowFrameKey);
}

QString updateFeedURL()
{
    return defaults().stringForKey(kUpdateFeedURLKey);
}

void setUpdateFeedURL(const QString &url)
{
    defaults().setString(url, kUpdateFeedURLKey);
}

QString crashReporterIdentifier()
{
    return stringOr(kCrashReporterIdentifierKey, kDefaultCrashReporterIdentifier);
}

void setCrashReporterIdentifier(const QString &identifier)
{
    defaults().setString(identifier, kCrashReporterIdentifierKey);
}

QString crashReporterCompanyName()
{
    return stringOr(kCrashReporterCompanyNameKey, kDefaultCrashReporterCompany);
}

void setCrashReporterCompanyName(const QString &company)
{
    defaults().setString(company, kCrashReporterCompanyNameKey);
}

} // namespace AppSettings
