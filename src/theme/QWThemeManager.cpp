/*
 * Keeps the one process-wide theme manager: it finds a theme's property list in the bundle's
 * "theme" folder, loads it through a QWThemeResourcer and makes it current. A switch reuses a
 * theme already loaded under that name, or else loads a new one. After either, the registered
 * controls get themeUpdate and then the change notification is posted. Object and class look-ups
 * go to the current resourcer and decode the entry before returning it. releaseThemes destroys
 * every resourcer, so anything looked up before it is gone, and releases() counts these rounds.
 */
#include "theme/QWThemeManager.h"

#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

#include <QFileInfo>

#include <algorithm>

const QString QWThemeManager::kThemeChangeNotification = QStringLiteral("QWThemeChangeNotification");

QWThemeManager &QWThemeManager::themeManager()
{
    static QWThemeManager manager;
    return manager;
}

QString QWThemeManager::themePath(const QString &name) const
{
    // A name is a file name inside the theme folder, never a way out of it.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    // For "Dark" this gives "<resourcePath>/theme/Dark.plist". An empty result, when no regular
    // file is there, makes updateThemeByName log the name and keep the current theme.
    const QString path = QStringLiteral("%1/theme/%2.plist").arg(platform::Bundle::mainBundle().resourcePath(), name);
    return QFileInfo(path).isFile() ? path : QString();
}

void QWThemeManager::updateThemeByName(const QString &name)
{
    // Only themes whose load succeeded are stored under their name. A name whose load failed is
    // loaded again on every switch to it, and each attempt adds another resourcer.
    if (QWThemeResourcer *known = themes_.value(name)) {
        current_ = known;
    } else {
        const QString path = themePath(name);
        if (path.isEmpty()) {
            LogMessageSimple(QStringLiteral("ThemeName not found: %@"), name);
            return;
        }
        // loadTheme returns the resourcer even when loading failed, so the failed theme still
        // becomes current.
        current_ = loadTheme(name, path);
    }
    // Controls are told first, and the notification is posted only after every control has been
    // told.
    notifyControls();
    platform::NotificationCenter::defaultCenter().post(kThemeChangeNotification);
}

QWThemeResourcer *QWThemeManager::loadTheme(const QString &name, const QString &path)
{
    auto resourcer = std::make_unique<QWThemeResourcer>(path);
    ThemeError error;
    if (resourcer->loadResource(&error)) {
        themes_.insert(name, resourcer.get());
    } else {
        // An empty domain means loadResource failed without filling `error` (the property list was
        // not a dictionary), so a null value is logged instead of a description.
        const QVariant description = error.domain.isEmpty() ? QVariant() : QVariant(error.localizedDescription);
        LogMessageSimple(QStringLiteral("LoadThemeResource error[%@]"), description);
    }
    // Kept even after a failed load, as the field's comment requires, so the returned pointer
    // stays valid until releaseThemes.
    resourcers_.push_back(std::move(resourcer));
    return resourcers_.back().get();
}

void QWThemeManager::notifyControls()
{
    // A snapshot, so controls may register or unregister while being told;
    // one unregistered or deleted meanwhile is skipped.
    const std::vector<Registration> round = controls_;
    for (const Registration &registration : round) {
        // Checked against the live list, so a control removed by an earlier control's themeUpdate
        // is not told.
        const bool stillRegistered = std::any_of(controls_.begin(), controls_.end(),
            [&](const Registration &r) { return r.control == registration.control; });
        // A null QPointer means the control's QObject was deleted since the snapshot.
        if (registration.object && stillRegistered)
            registration.control->themeUpdate();
    }
    // Drops the registrations of deleted controls only after the round, so the snapshot's
    // iteration is not disturbed.
    std::erase_if(controls_, [](const Registration &r) { return r.object.isNull(); });
}

void QWThemeManager::addThemeObject(QWThemeBaseObjectProtocol *control)
{
    // The cross-cast needs the control to derive from QObject as well, and it is what lets the
    // QPointer notice the control's deletion.
    auto *object = dynamic_cast<QObject *>(control);
    if (!object) {
        LogMessageSimple(QStringLiteral("Theme control refused: not a QObject"));
        return;
    }
    // Pruning comes before the duplicate check, so a new control at the address of a deleted one
    // is not taken for one already known.
    std::erase_if(controls_, [](const Registration &r) { return r.object.isNull(); });
    const bool known
        = std::any_of(controls_.begin(), controls_.end(), [&](const Registration &r) { return r.control == control; });
    if (!known)
        controls_.push_back({object, control});
}

void QWThemeManager::removeThemeObject(QWThemeBaseObjectProtocol *control)
{
    // Removing a control that was never added changes nothing.
    std::erase_if(controls_, [&](const Registration &r) { return r.control == control; });
}

QWThemeObject *QWThemeManager::themeObjectWithName(const QString &name) const
{
    // Gives null for an empty name or before any theme is current; load() decodes only on its
    // first call.
    QWThemeObject *object = name.isEmpty() || !current_ ? nullptr : current_->themeWithName(name);
    if (object)
        object->load();
    return object;
}

QWThemeClass *QWThemeManager::themeClassWithName(const QString &name) const
{
    QWThemeClass *themeClass = name.isEmpty() || !current_ ? nullptr : current_->themeClassWithName(name);
    if (themeClass)
        themeClass->load();
    return themeClass;
}

QImage QWThemeManager::themeResourceImage() const
{
    return current_ ? current_->themeImageRef() : QImage();
}

void QWThemeManager::releaseThemes()
{
    // themes_ holds raw pointers into resourcers_, so both are emptied together along with
    // current_. Clearing the controls means no one is told of a later switch until it registers
    // again.
    themes_.clear();
    resourcers_.clear();
    current_ = nullptr;
    controls_.clear();
    ++releases_;
}
