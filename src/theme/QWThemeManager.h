#pragma once

#include "theme/QWThemeClass.h"
#include "theme/QWThemeObject.h"
#include "theme/QWThemeResourcer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

// A control that restyles itself after every theme switch. Only QObjects can
// register, so that a control deleted by its parent simply drops out.
class QWThemeBaseObjectProtocol {
public:
    virtual ~QWThemeBaseObjectProtocol() = default;
    // Fetch the theme objects and classes again and redraw.
    virtual void themeUpdate() = 0;
};

// The one theme manager of the process: loads themes by name, keeps every
// theme it loaded, and answers look-ups in the current one. Main thread only.
class QWThemeManager {
public:
    static QWThemeManager &themeManager();
    static const QString kThemeChangeNotification;

    QWThemeManager(const QWThemeManager &) = delete;
    QWThemeManager &operator=(const QWThemeManager &) = delete;

    // Switches to the theme `name`, tells the registered controls and posts
    // "QWThemeChangeNotification"; a name without a theme file changes nothing.
    void updateThemeByName(const QString &name);
    // `control` must also be a QObject; it is told at most once per switch.
    void addThemeObject(QWThemeBaseObjectProtocol *control);
    void removeThemeObject(QWThemeBaseObjectProtocol *control);

    QWThemeObject *themeObjectWithName(const QString &name) const;
    QWThemeClass *themeClassWithName(const QString &name) const;
    // The current theme's sprite sheet; null before the first switch.
    QImage themeResourceImage() const;
    const QWThemeResourcer *currentTheme() const { return current_; }

    // Lets go of every theme, image and control. The application calls it
    // after its event loop, while the pixmaps can still be freed; tests call
    // it to start again from nothing.
    void releaseThemes();
    void resetForTesting() { releaseThemes(); }
    // How many times the themes were let go of: what was looked up in them
    // before is gone.
    quint64 releases() const { return releases_; }

private:
    QWThemeManager() = default;

    struct Registration {
        QPointer<QObject> object;
        QWThemeBaseObjectProtocol *control;
    };

    QString themePath(const QString &name) const;
    QWThemeResourcer *loadTheme(const QString &name, const QString &path);
    void notifyControls();

    QHash<QString, QWThemeResourcer *> themes_;
    // Every resourcer ever made, also those whose load failed: views may
    // still hold their objects.
    std::vector<std::unique_ptr<QWThemeResourcer>> resourcers_;
    QWThemeResourcer *current_ = nullptr;
    std::vector<Registration> controls_;
    quint64 releases_ = 0;
};
