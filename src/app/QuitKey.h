#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>

class QAction;

// The quit key from any window of the program: the quit item's shortcut,
// which the toolkit does not fire while a window-modal window (a sheet, the
// Preferences, the SafeBox's Copy/Move window) blocks the window of its
// menu, triggers the item all the same, so that the one quit request runs.
class QuitKey : public QObject {
public:
    // Watches every window's keys while it lives; `quit` is the menu's item.
    QuitKey(QAction *quit, QObject *parent);
    // The key itself, named: a platform without a binding for the standard
    // quit key would leave the item none.
    static QKeySequence sequence() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAction> quit_;
};
