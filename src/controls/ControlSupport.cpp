/*
 * Registers, once per process, a factory that describes every widget that is also an
 * AccessibleControl by the control's role and by the name accessibleNameOf resolves. It also holds
 * the small helpers the controls share for rounding and for telling whether a window is active.
 */
#include "controls/ControlSupport.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QWidget>

#include <cmath>

namespace controls {

namespace {

class AccessibleControlInterface : public QAccessibleWidget {
public:
    AccessibleControlInterface(QWidget *widget, const AccessibleControl *control)
        : QAccessibleWidget(widget, control->accessibleRole())
        , control_(control)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return accessibleNameOf(widget(), control_->accessibleTitle());
        return QAccessibleWidget::text(kind);
    }

private:
    const AccessibleControl *control_;
};

// Returns null for any object that is not both a QWidget and an AccessibleControl, so the
// accessibility layer describes that object in its usual way.
QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    auto *control = dynamic_cast<AccessibleControl *>(object);
    if (!widget || !control)
        return nullptr;
    return new AccessibleControlInterface(widget, control);
}

} // namespace

qreal roundHalfAway(qreal value)
{
    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::round(value);
}

void installAccessibility()
{
    // A function-local static is set up only once, even across threads, so the factory is
    // installed once however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QString accessibleNameOf(const QWidget *widget, const QString &title)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (!title.trimmed().isEmpty())
        return title.simplified();
    // The search walks outward from the nearest owner. Any owner's accessible name counts, but a
    // title counts only on an owner that is a window.
    for (const QWidget *owner = widget->parentWidget(); owner; owner = owner->parentWidget()) {
        if (!owner->accessibleName().isEmpty())
            return owner->accessibleName();
        if (owner->isWindow() && !owner->windowTitle().isEmpty())
            return owner->windowTitle();
    }
    return {};
}

bool isWindowActive(const QWidget *widget)
{
    return widget->isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace controls
