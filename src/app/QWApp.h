#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Looks at every event of the application before it is dispatched and turns
// mouse-downs, magnify gestures and changes of the modifier keys into
// notifications. It only posts: every event goes on unchanged.
class QWApp : public QObject {
    Q_OBJECT
public:
    static const QString kMonitorResignWindowResign;
    static const QString kAutoCompletedWindowResign;
    static const QString kMouseMagnify;
    static const QString kFlagsChanged;
    // The class of the pop-over windows, whose clicks close no pop-over; a
    // window also counts as one when it is an attached window or carries a
    // true property of this name (the tag editor's completion list).
    static const char *const kPopoverWindowClass;

    // Installs itself on the running application; the last one made is the
    // shared one.
    explicit QWApp(QObject *parent = nullptr);
    ~QWApp() override;
    static QWApp *sharedApplication();

    // The auto-complete window open now; not owned.
    QWidget *autoCompletedWindow() const { return autoCompletedWindow_; }
    void setAutoCompletedWindow(QWidget *window) { autoCompletedWindow_ = window; }
    // The window whose magnify gestures are posted; not owned.
    void setMainWindow(QWidget *window) { mainWindow_ = window; }

    static bool isPopoverWindow(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // An event reaches the window first and then its widgets, each as its
    // own delivery; each input event is looked at once.
    bool isNewInput(const QEvent *event);
    void onMouseDown(QWidget *window);
    void onMagnify(QWidget *window, double magnification);

    QPointer<QWidget> autoCompletedWindow_;
    QPointer<QWidget> mainWindow_;
    QEvent::Type lastType_ = QEvent::None;
    quint64 lastTimestamp_ = 0;
    const QEvent *lastEvent_ = nullptr;
};
