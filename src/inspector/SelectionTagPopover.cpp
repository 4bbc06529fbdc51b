/*
 * Builds the selection's tag pop-over: a tag editor in an attached window, with this object as its
 * delegate, passing each accepted change on as before and after lists. Nothing owns the result.
 */
#include "inspector/SelectionTagPopover.h"

#include "controls/MAAttachedWindow.h"
#include "inspector/TagPopoverWindow.h"

#include <utility>

SelectionTagPopover *SelectionTagPopover::show(const QStringList &shared, const QPointF &globalPoint, Apply apply)
{
    // The caller must not delete the result; it lives until its window is destroyed.
    return new SelectionTagPopover(shared, globalPoint, std::move(apply));
}

SelectionTagPopover::SelectionTagPopover(const QStringList &shared, const QPointF &globalPoint, Apply apply)
    : shown_(shared)
    , apply_(std::move(apply))
{
    controller_ = new TagEditorViewController(false);
    controller_->setDelegate(this);
    controller_->setTagObjects(shared);
    popover_ = tagpopover::attach(controller_, globalPoint);
    // The window deletes itself when closed; this goes with it.
    connect(popover_, &QObject::destroyed, this, &QObject::deleteLater);
}

void SelectionTagPopover::onTagEditorVCValueChangeValue(TagEditorViewController *, const QStringList &names)
{
    // The new names become the base for the next change, so repeating an unchanged list calls
    // nothing.
    const QStringList before = std::exchange(shown_, names);
    if (apply_ && before != names)
        apply_(before, names);
}

void SelectionTagPopover::onTagEditorVCDone(TagEditorViewController *)
{
    if (popover_)
        popover_->close();
}
