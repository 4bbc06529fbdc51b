/*
 * Opens a tag editor in an attached window under an item view, passes the edited names back to
 * that view, and takes itself down once the window hides or closes. install routes every item
 * view's showTagEditor hook to show. The constructor builds the editor and its window and enters
 * the window in the application delegate's list, which isAnyOpen reads. removeTagEditorPopver
 * undoes all of this once, then deletes the object later.
 */
#include "app/ItemTagPopover.h"

#include "app/AppDelegate.h"
#include "app/QWApp.h"
#include "browser/QWSectionItemView.h"
#include "collectionview/QWCollectionView.h"
#include "controls/MAAttachedWindow.h"
#include "platform/foundation/NotificationCenter.h"

#include <QEvent>

void ItemTagPopover::install()
{
    // From here on, a tag-editor request from any item view opens a popover through show.
    QWSectionItemView::hooks().showTagEditor
        = [](QWSectionItemView *view, const QRect &anchor) { ItemTagPopover::show(view, anchor); };
}

ItemTagPopover *ItemTagPopover::show(QWSectionItemView *view, const QRect &anchor)
{
    // Without a view or its item data nothing opens, and the caller gets null.
    if (!view || !view->itemData())
        return nullptr;
    // The popover has no parent; it deletes itself through deleteLater in removeTagEditorPopver.
    return new ItemTagPopover(view, anchor);
}

ItemTagPopover::ItemTagPopover(QWSectionItemView *view, const QRect &anchor)
    : view_(view)
{
    controller_ = new TagEditorViewController(false);
    controller_->setDelegate(this);
    controller_->setTagObjects(view->itemData()->tagObjects());
    // The window is anchored at the middle of the anchor's bottom edge: for a rect at (10,20)
    // sized 100×30, the point is (59,49).
    const QPointF point(anchor.center().x(), anchor.bottom());
    popover_ = MAAttachedWindow::create(controller_, point, nullptr, attached::Automatic, 4);
    // A tool window rather than a popup: a popup's grab would close it at
    // the first click in its own completion list. Clicks outside close it
    // through the application's mouse-down notice instead.
    const QRect frame = popover_->geometry();
    // setWindowFlags can reset the window's placement, so the frame that create worked out is
    // saved first and set again afterwards.
    popover_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popover_->setGeometry(frame);
    // The window deletes itself on close, which is why popover_ is checked before each later use.
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    popover_->setBackgroundColor(QColor(0xF6, 0xF7, 0xF9, 0xF4));
    popover_->setBorderColor(QColor(0xC4, 0xC8, 0xCF));
    popover_->setAccessibleName(controller_->accessibleTitle());
    controller_->setParentPopover(popover_);
    popover_->installEventFilter(this);
    platform::NotificationCenter::defaultCenter().observe(
        this, QWApp::kMonitorResignWindowResign, [this](const platform::Notification &) {
            if (popover_)
                popover_->close();
        });
    if (AppDelegate *delegate = AppDelegate::sharedDelegate())
        delegate->tagPopovers().append(popover_.data());
    popover_->show();
    popover_->activateWindow();
    // Focus goes to the editor's text view, so typing lands there at once.
    controller_->tagEditView()->textView()->setFocus();
}

bool ItemTagPopover::eventFilter(QObject *watched, QEvent *event)
{
    // Either Hide or Close ends the popover; the removed_ guard makes a second arrival harmless.
    if (watched == popover_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
        removeTagEditorPopver();
        popover_->close();
    }
    return QObject::eventFilter(watched, event);
}

void ItemTagPopover::onTagEditorVCValueChangeValue(TagEditorViewController *, const QStringList &names)
{
    if (view_)
        view_->onTagEditorVCValueChange(names);
}

void ItemTagPopover::onTagEditorVCDone(TagEditorViewController *)
{
    if (popover_)
        popover_->close();
}

// The pop-over leaves the application's list and the item view forgets it,
// whichever way it closed.
void ItemTagPopover::removeTagEditorPopver()
{
    // The guard keeps the teardown to one run, however many hide and close events arrive.
    if (removed_)
        return;
    removed_ = true;
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (AppDelegate *delegate = AppDelegate::sharedDelegate())
        delegate->tagPopovers().removeIf(
            [this](const QPointer<QObject> &open) { return !open || open == popover_.data(); });
    if (view_)
        view_->removeTagEditorPopver();
    // deleteLater rather than delete, since this can run inside the event filter on one of its own
    // events.
    deleteLater();
}

bool ItemTagPopover::isAnyOpen()
{
    AppDelegate *delegate = AppDelegate::sharedDelegate();
    if (!delegate)
        return false;
    // Any entry whose window still exists counts as open.
    return std::any_of(delegate->tagPopovers().cbegin(), delegate->tagPopovers().cend(),
        [](const QPointer<QObject> &open) { return !open.isNull(); });
}
