#pragma once

#include "dialogs/DialogsHost.h"

// What the dialogs ask of the shell, answered from the application's
// settings and its one request to quit.
class AppDialogsHost : public DialogsHost {
public:
    static AppDialogsHost &shared();
    QString themeName() const override;
    void setThemeName(const QString &name) override;
    void setProgramIsFirstRun(bool firstRun) override;
    void relaunch() override;
};
