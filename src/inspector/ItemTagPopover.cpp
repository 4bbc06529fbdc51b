#include "inspector/ItemTagPopover.h"

#include "browser/QWSectionItemView.h"
#include "collectionview/QWCollectionView.h"
#include "controls/MAAttachedWindow.h"
#include "inspector/TagPopoverWindow.h"

#include <QEvent>

void ItemTagPopover::install(QObject *owner)
{
    QWSectionItemView::hooks().showTagEditor.set(
        owner, [](QWSectionItemView *view, const QRect &anchor) { ItemTagPopover::show(view, anchor); });
}

ItemTagPopover *ItemTagPopover::show(QWSectionItemView *view, const QRect &anchor)
{
    if (!view || !view->itemData())
        return nullptr;
    return new ItemTagPopover(view, anchor);
}

ItemTagPopover::ItemTagPopover(QWSectionItemView *view, const QRect &anchor)
    : view_(view)
{
    controller_ = new TagEditorViewController(false);
    controller_->setDelegate(this);
    controller_->setTagObjects(view->itemData()->tagObjects());
    popover_ = tagpopover::attach(controller_, QPointF(anchor.center().x(), anchor.bottom()));
    popover_->installEventFilter(this);
    // The tags typed belong to the document the pop-over was opened on: once
    // its view shows another one (recycled by a scroll) or is gone, it closes.
    connect(view, &QWSectionItemView::itemDataReplaced, this, &ItemTagPopover::closePopover);
    connect(view, &QObject::destroyed, this, &ItemTagPopover::closePopover);
}

void ItemTagPopover::closePopover()
{
    if (popover_)
        popover_->close();
}

bool ItemTagPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == popover_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
        removeTagEditorPopver();
        closePopover();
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
    closePopover();
}

// The pop-over leaves the application's list and the item view forgets it,
// whichever way it closed.
void ItemTagPopover::removeTagEditorPopver()
{
    if (removed_)
        return;
    removed_ = true;
    tagpopover::openPopovers().removeIf(
        [this](const QPointer<QObject> &open) { return !open || open == popover_.data(); });
    if (view_)
        view_->removeTagEditorPopver();
    deleteLater();
}
