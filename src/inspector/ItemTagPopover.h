#pragma once

#include "controls/MAAttachedWindow.h"
#include "inspector/TagEditorViewController.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class QWSectionItemView;

// The tag pop-over a document's item view opens from its tags: its edits
// go back to the item view, which hands them to the document edits, and it
// closes on its done keys, when it is hidden and at a click outside every
// pop-over.
class ItemTagPopover : public QObject, public TagEditorViewControllerDelegate {
    Q_OBJECT
public:
    // Makes the item views open this pop-over while `owner` lives.
    static void install(QObject *owner);
    // Opens the pop-over for `view` pointing at `anchor` (global coordinates).
    static ItemTagPopover *show(QWSectionItemView *view, const QRect &anchor);

    MAAttachedWindow *popover() const { return popover_; }
    TagEditorViewController *controller() const { return controller_; }

    void onTagEditorVCValueChangeValue(TagEditorViewController *controller, const QStringList &names) override;
    void onTagEditorVCDone(TagEditorViewController *controller) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ItemTagPopover(QWSectionItemView *view, const QRect &anchor);
    void closePopover();
    void removeTagEditorPopver();

    QPointer<QWSectionItemView> view_;
    QPointer<MAAttachedWindow> popover_;
    TagEditorViewController *controller_ = nullptr;
    bool removed_ = false;
};
