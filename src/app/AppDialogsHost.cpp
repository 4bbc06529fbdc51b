/*
 * Answers the dialogs' DialogsHost requests from one shared instance: theme and first-run calls
 * pass straight to AppSettings, and relaunch, only when a delegate exists, marks it for relaunch
 * before asking it to quit.
 */
#include "app/AppDialogsHost.h"

#include "app/AppDelegate.h"
#include "app/AppSettings.h"

AppDialogsHost &AppDialogsHost::shared()
{
    static AppDialogsHost host;
    return host;
}

QString AppDialogsHost::themeName() const
{
    return AppSettings::themeName();
}

void AppDialogsHost::setThemeName(const QString &name)
{
    AppSettings::setThemeName(name);
}

void AppDialogsHost::setProgramIsFirstRun(bool firstRun)
{
    AppSettings::setProgramIsFirstRun(firstRun);
}

void AppDialogsHost::relaunch()
{
    if (AppDelegate *delegate = AppDelegate::sharedDelegate()) {
        delegate->setBNeedRelaunch(true);
        delegate->requestTerminate();
    }
}
