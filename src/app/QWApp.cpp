/*
 * Watches every event sent to a widget or a window and turns left and right mouse presses, zoom
 * gestures and modifier-key presses and releases into notifications on the default
 * NotificationCenter, never consuming an event. One input reaches the QWindow and then its widgets
 * as separate deliveries, so isNewInput remembers the last type, time stamp and event object and
 * lets each input post once. A click posts a resign for any window that is not a pop-over, plus a
 * resign of the auto-complete window when the click lands elsewhere. Magnify is posted only for
 * the main window.
 */
#include "app/QWApp.h"

#include "platform/foundation/NotificationCenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWindow>

const QString QWApp::kMonitorResignWindowResign = QStringLiteral("MonitorResignWindowResign");
const QString QWApp::kAutoCompletedWindowResign = QStringLiteral("AutoCompletedWindowResign");
const QString QWApp::kMouseMagnify = QStringLiteral("MouseMagnify");
const QString QWApp::kFlagsChanged = QStringLiteral("NSFlagsChanged");
const char *const QWApp::kPopoverWindowClass = "QWPopoverWindow";

namespace {

// Set by every constructor and cleared only by the destructor of the instance it still points to,
// so destroying an older instance leaves a newer one shared.
QWApp *sharedInstance = nullptr;

// The top-level widget an event's receiver belongs to; null for a window
// that holds no widget.
QWidget *windowOfReceiver(QObject *receiver)
{
    if (auto *widget = qobject_cast<QWidget *>(receiver))
        return widget->window();
    // A QWindow receiver is matched to the top-level widget whose native handle it is; a window
    // that no widget owns gives null.
    if (auto *window = qobject_cast<QWindow *>(receiver)) {
        for (QWidget *topLevel : QApplication::topLevelWidgets())
            if (topLevel->windowHandle() == window)
                return topLevel;
    }
    return nullptr;
}

// Caps Lock counts as a modifier here, so toggling it also posts kFlagsChanged.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

QVariant windowVariant(QWidget *window)
{
    // A null window gives an invalid QVariant, so the notification carries no object at all rather
    // than a null pointer.
    return window ? QVariant::fromValue<QObject *>(window) : QVariant();
}

} // namespace

QWApp::QWApp(QObject *parent)
    : QObject(parent)
{
    // Without an application object no event is filtered, yet the instance still becomes the
    // shared one.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    sharedInstance = this;
}

QWApp::~QWApp()
{
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

QWApp *QWApp::sharedApplication()
{
    return sharedInstance;
}

bool QWApp::isPopoverWindow(const QWidget *window)
{
    if (!window)
        return false;
    // Any one of three tests suffices: meta-object inheritance from the pop-over class,
    // inheritance from the attached-window class, or a dynamic property of the pop-over class's
    // name set to true.
    return window->inherits(kPopoverWindowClass) || window->inherits("MAAttachedWindow")
        || window->property(kPopoverWindowClass).toBool();
}

bool QWApp::isNewInput(const QEvent *event)
{
    // The cast holds because eventFilter calls this only for mouse presses, native gestures and
    // key events, all of them input events.
    const auto *input = static_cast<const QInputEvent *>(event);
    // Mouse events are copied for each receiver but keep their time stamp;
    // key events travel as one object. A release in between (see
    // eventFilter) starts the next input.
    const bool isKey = input->type() == QEvent::KeyPress || input->type() == QEvent::KeyRelease;
    // Example: a press stamped 1200 reaches the QWindow and then the button widget; the second
    // delivery matches type and stamp and is ignored. A zero stamp never matches, and key events
    // match only by being the same object.
    const bool sameDelivery = input->type() == lastType_
        && ((input->timestamp() != 0 && input->timestamp() == lastTimestamp_) || (isKey && event == lastEvent_));
    lastType_ = input->type();
    lastTimestamp_ = input->timestamp();
    lastEvent_ = event;
    return !sameDelivery;
}

bool QWApp::eventFilter(QObject *watched, QEvent *event)
{
    // Other receivers, such as the application object itself, are skipped so that no input is
    // counted once more through them.
    if (!watched->isWidgetType() && !watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if ((mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) && isNewInput(event))
            onMouseDown(windowOfReceiver(watched));
        break;
    }
    case QEvent::MouseButtonRelease:
        // Clearing the remembered type means the next press counts as new even if its time stamp
        // equals the previous press's.
        lastType_ = QEvent::MouseButtonRelease;
        break;
    case QEvent::NativeGesture: {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && isNewInput(event))
            onMagnify(windowOfReceiver(watched), gesture->value());
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (isModifierKey(static_cast<QKeyEvent *>(event)->key()) && isNewInput(event))
            platform::NotificationCenter::defaultCenter().post(kFlagsChanged);
        break;
    default:
        break;
    }
    // Always false: every event goes on to its receiver unchanged.
    return false;
}

void QWApp::onMouseDown(QWidget *window)
{
    auto &center = platform::NotificationCenter::defaultCenter();
    // A click with no window of its own (null) is not a pop-over and so still posts the resign.
    if (!isPopoverWindow(window))
        center.post(kMonitorResignWindowResign, windowVariant(window));
    // The QPointer reads null once the auto-complete window is destroyed, so a gone window posts
    // nothing; a click inside it keeps it.
    if (autoCompletedWindow_ && window != autoCompletedWindow_)
        center.post(kAutoCompletedWindowResign, windowVariant(autoCompletedWindow_));
}

void QWApp::onMagnify(QWidget *window, double magnification)
{
    // Checking window first means a null receiver window never matches an unset main window.
    if (window && window == mainWindow_)
        platform::NotificationCenter::defaultCenter().post(kMouseMagnify, magnification);
}
