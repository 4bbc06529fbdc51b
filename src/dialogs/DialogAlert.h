#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// Alerts of the dialogs: a short title the window manager can show whole,
// the message as the alert's own text and the detail below it.
namespace dialogalert {

// Shows the alert window-modal over `over`'s window and returns it; `then`
// runs when it is closed, by its button or otherwise.
QMessageBox *show(QWidget *over, const QString &title, const QString &message, const QString &detail,
    std::function<void()> then = {});
// The same with OK and Cancel; `answered` hears whether OK was chosen:
// Cancel, Escape and closing the alert decline.
QMessageBox *ask(QWidget *over, const QString &title, const QString &message, const QString &detail,
    std::function<void(bool accepted)> answered);

} // namespace dialogalert
