/*
 * Places tag editors in attached windows that delete themselves and, for import, waits in a nested
 * event loop until the pop-over answers. attach() is shared by every tag pop-over;
 * runImportTagPopover() builds its own controller, attaches it and blocks in a local loop until
 * the controller's session ends.
 */
#include "app/TagPopoverWindow.h"

#include "app/AppDelegate.h"
#include "app/QWApp.h"
#include "platform/foundation/NotificationCenter.h"

#include <QEventLoop>

namespace tagpopover {

namespace {

void listWhileOpen(MAAttachedWindow *popover)
{
    AppDelegate *delegate = AppDelegate::sharedDelegate();
    if (!delegate)
        return;
    delegate->tagPopovers().append(popover);
    // On each destruction, the delegate drops every entry whose pointer has become null.
    QObject::connect(popover, &QObject::destroyed, delegate,
        [delegate] { delegate->tagPopovers().removeIf([](const QPointer<QObject> &open) { return open.isNull(); }); });
}

} // namespace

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
    // The pop-over itself is the observer, so the observation lasts as long as the pop-over.
    platform::NotificationCenter::defaultCenter().observe(
        popover, QWApp::kMonitorResignWindowResign, [popover](const platform::Notification &) { popover->close(); });
    listWhileOpen(popover);
    popover->show();
    popover->activateWindow();
    controller->tagEditView()->textView()->setFocus();
    return popover;
}

ImportTags runImportTagPopover(const QPointF &globalPoint)
{
    auto *controller = new TagEditorViewController(true);
    // Held weakly, as the window deletes itself once closed.
    QPointer<MAAttachedWindow> popover = attach(controller, globalPoint);
    QEventLoop session;
    controller->setModalSession(&session);
    AppDelegate *delegate = AppDelegate::sharedDelegate();
    if (delegate)
        delegate->setShareModalSession(&session);
    // The pop-over may have closed before the wait begins.
    const int code = popover && popover->isVisible() ? session.exec() : controller->returnCode();
    if (delegate)
        delegate->setShareModalSession(nullptr);
    // Only an Import answer counts as 1; every other code is 0.
    ImportTags result {code == TagEditorViewController::Import ? 1 : 0, {}};
    // Tags are read only while the pop-over still exists; a window already gone yields an empty
    // list. Closing it here deletes it.
    if (popover) {
        result.tags = controller->tagObjects();
        popover->close();
    }
    return result;
}

} // namespace tagpopover
