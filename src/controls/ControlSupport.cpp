#include "controls/ControlSupport.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

namespace controls {

namespace {

class AccessibleControlInterface : public QAccessibleWidget {
public:
    AccessibleControlInterface(QWidget *widget, const AccessibleControl *control)
        : QAccessibleWidget(widget, control->accessibleRole())
        , control_(control)
    {
    }

    // Asked each time: a control's role may change with its state.
    QAccessible::Role role() const override { return control_->accessibleRole(); }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return accessibleNameOf(widget(), control_->accessibleTitle());
        return QAccessibleWidget::text(kind);
    }

private:
    const AccessibleControl *control_;
};

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    auto *control = dynamic_cast<AccessibleControl *>(object);
    if (!widget || !control)
        return nullptr;
    return new AccessibleControlInterface(widget, control);
}

} // namespace

qreal deviceRatio(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    const QPaintDevice *device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

void drawImage(QPainter &painter, const ThemeImage &image, const QRectF &target, qreal opacity)
{
    if (!image)
        return;
    const QPixmap &source = image->pixmap(deviceRatio(painter));
    const qreal saved = painter.opacity();
    painter.setOpacity(saved * opacity);
    painter.drawPixmap(target, source, QRectF(source.rect()));
    painter.setOpacity(saved);
}

void installAccessibility()
{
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
    for (const QWidget *owner = widget->parentWidget(); owner; owner = owner->parentWidget()) {
        if (!owner->accessibleName().isEmpty())
            return owner->accessibleName();
        if (owner->isWindow() && !owner->windowTitle().isEmpty())
            return owner->windowTitle();
    }
    return {};
}

bool isClickKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Space && !event->isAutoRepeat();
}

bool isWindowActive(const QWidget *widget)
{
    return widget->isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace controls
