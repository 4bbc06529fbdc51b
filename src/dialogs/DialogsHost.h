#pragma once

#include <QString>

// What the dialogs ask of the application shell, which sits above them and
// owns the settings and the run of the program. Every member has a default
// that does nothing, so a test sets only what it watches.
class DialogsHost {
public:
    virtual ~DialogsHost() = default;
    virtual QString themeName() const { return {}; }
    // Stores the theme's name; the theme itself is switched by the caller.
    virtual void setThemeName(const QString &) { }
    // The next start counts as a first run: the library it opens is new.
    virtual void setProgramIsFirstRun(bool) { }
    // Ends the program through its one request to quit and starts it again.
    virtual void relaunch() { }
};
