#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

class QWidget;

// What the controls share: the change between the y-up coordinates their
// geometry is worked out in and the y-down ones of widgets and screens, the
// owner-side delegates, and the accessible description of every control.
namespace controls {

// A rectangle of an area `height` high, from y up to y down or back.
inline QRectF flipped(const QRectF &rect, qreal height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}
inline QPointF flipped(const QPointF &point, qreal height)
{
    return QPointF(point.x(), height - point.y());
}

// Rounds half away from zero, as the drawing code's positions are rounded.
qreal roundHalfAway(qreal value);

// A delegate an owner hands a control: an abstract class the owner (a
// QObject) also derives from. The control holds it without owning it and
// answers null once the owner is gone.
template<class Interface> class DelegatePointer {
public:
    template<class Owner> void reset(Owner *owner)
    {
        object_ = owner;
        interface_ = owner;
    }
    void clear()
    {
        object_.clear();
        interface_ = nullptr;
    }
    Interface *get() const { return object_ ? interface_ : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<QObject> object_;
    Interface *interface_ = nullptr;
};

// A control as assistive technology sees it: its role and its name.
class AccessibleControl {
public:
    virtual ~AccessibleControl() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    // The control's own title; empty when it has none.
    virtual QString accessibleTitle() const = 0;
};

// Makes the accessibility layer describe every widget that is also an
// AccessibleControl by its role, and by its title, else its owner's name.
// Safe to call more than once.
void installAccessibility();

// The name a control is announced by: its accessible name when set, its
// title, else the name or title of the nearest owner that has one.
QString accessibleNameOf(const QWidget *widget, const QString &title);

// Whether `widget`'s window is the focused window of an active application.
bool isWindowActive(const QWidget *widget);

} // namespace controls
