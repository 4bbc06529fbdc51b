#pragma once

#include "inspector/TagEditorViewController.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class MAAttachedWindow;

// The tag pop-over of the selection panel: it shows the tags the selected
// documents share and hands each change, as the tags before and after it,
// to the window's commands; it closes on its done keys and at a click
// outside every pop-over, and deletes itself then.
class SelectionTagPopover : public QObject, public TagEditorViewControllerDelegate {
    Q_OBJECT
public:
    using Apply = std::function<void(const QStringList &before, const QStringList &after)>;

    static SelectionTagPopover *show(const QStringList &shared, const QPointF &globalPoint, Apply apply);

    MAAttachedWindow *popover() const { return popover_; }
    TagEditorViewController *controller() const { return controller_; }

    void onTagEditorVCValueChangeValue(TagEditorViewController *controller, const QStringList &names) override;
    void onTagEditorVCDone(TagEditorViewController *controller) override;

private:
    SelectionTagPopover(const QStringList &shared, const QPointF &globalPoint, Apply apply);

    QStringList shown_;
    Apply apply_;
    QPointer<MAAttachedWindow> popover_;
    TagEditorViewController *controller_ = nullptr;
};
