#pragma once

#include "controls/QWCoustomDrawBGView.h"
#include "inspector/AutoCompletedViewController.h"

#include <QPointer>

#include <optional>

class QWTokenEditorView;

// The small window a completion list floats in below a token editor's
// caret: it never takes the keyboard (keys stay with the editor) and counts
// as a pop-over, so a click in it closes nothing. Made on first use, hidden
// while closed, deleted with its owner.
class AutoCompletedWindow {
public:
    AutoCompletedWindow(AutoCompletedViewController::Mode mode, QString accessibleName);
    ~AutoCompletedWindow();
    AutoCompletedWindow(const AutoCompletedWindow &) = delete;
    AutoCompletedWindow &operator=(const AutoCompletedWindow &) = delete;

    template<class Owner> void setListDelegate(Owner *owner)
    {
        setListDelegate([owner](AutoCompletedViewController *list) { list->setDelegate(owner); });
    }

    // Searches the loose text of `editor` (leading blanks kept) and shows the
    // list below its caret when there is a match; the completion, else
    // closes. No text closes the window.
    std::optional<QString> complete(QWTokenEditorView *editor, const std::optional<QString> &text);
    // An arrow key moved the selection; the newly selected name. Nothing
    // while closed.
    std::optional<QString> moveByKeyCode(int code);
    void close();
    bool isOpen() const { return window_ && window_->isVisible(); }
    QWidget *window() const { return window_; }
    AutoCompletedViewController *list() const { return list_; }

private:
    void setListDelegate(std::function<void(AutoCompletedViewController *)> apply);
    void make(QWidget *owner);
    void showBelow(QWTokenEditorView *editor);

    AutoCompletedViewController::Mode mode_;
    QString accessibleName_;
    std::function<void(AutoCompletedViewController *)> applyDelegate_;
    QPointer<QWCoustomDrawBGView> window_;
    AutoCompletedViewController *list_ = nullptr;
};
