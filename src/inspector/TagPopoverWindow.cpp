#include "inspector/TagPopoverWindow.h"

#include "platform/foundation/NotificationCenter.h"

#include <QEventLoop>

#include <algorithm>

namespace tagpopover {

const QString kClickOutsideNotice = QStringLiteral("MonitorResignWindowResign");

namespace {

void listWhileOpen(MAAttachedWindow *popover)
{
    openPopovers().append(popover);
    // A widget tells of its end before its guarded pointers read as null.
    QObject::connect(popover, &QObject::destroyed, [](QObject *gone) {
        openPopovers().removeIf([gone](const QPointer<QObject> &open) { return open.isNull() || open == gone; });
    });
}

} // namespace

QList<QPointer<QObject>> &openPopovers()
{
    static QList<QPointer<QObject>> open;
    return open;
}

QPointer<QEventLoop> &shareModalSession()
{
    static QPointer<QEventLoop> session;
    return session;
}

bool isAnyOpen()
{
    return std::any_of(
        openPopovers().cbegin(), openPopovers().cend(), [](const QPointer<QObject> &open) { return !open.isNull(); });
}

MAAttachedWindow *attach(TagEditorViewController *controller, const QPointF &globalPoint)
{
    MAAttachedWindow *popover = MAAttachedWindow::create(controller, globalPoint, nullptr, attached::Automatic, 4);
    // A tool window rather than a popup: a popup's grab would close it at
    // the first click in its own completion list. Clicks outside close it
    // through the application's mouse-down notice instead.
    const QRect frame = popover->geometry();
    popover->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popover->setGeometry(frame);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    TagEditorViewController::stylePopover(popover);
    popover->setAccessibleName(controller->accessibleTitle());
    controller->setParentPopover(popover);
    platform::NotificationCenter::defaultCenter().observe(
        popover, kClickOutsideNotice, [popover](const platform::Notification &) { popover->close(); });
    listWhileOpen(popover);
    popover->show();
    popover->activateWindow();
    controller->tagEditView()->textView()->setFocus();
    return popover;
}

ImportTags runImportTagPopover(
    const QPointF &globalPoint, const std::function<void(QEventLoop *session)> &sessionChanged)
{
    auto *controller = new TagEditorViewController(true);
    QPointer<MAAttachedWindow> popover = attach(controller, globalPoint);
    QEventLoop session;
    // The pop-over may have closed before the wait begins: a loop ended
    // before it runs would never end.
    int code = controller->returnCode();
    if (popover && popover->isVisible()) {
        shareModalSession() = &session;
        if (sessionChanged)
            sessionChanged(&session);
        code = session.exec();
        shareModalSession() = nullptr;
        if (sessionChanged)
            sessionChanged(nullptr);
    }
    ImportTags result {code == TagEditorViewController::Import ? 1 : 0, {}};
    if (popover) {
        result.tags = controller->tagObjects();
        popover->close();
    }
    return result;
}

} // namespace tagpopover
