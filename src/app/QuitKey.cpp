#include "app/QuitKey.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>

QuitKey::QuitKey(QAction *quit, QObject *parent)
    : QObject(parent)
    , quit_(quit)
{
    QCoreApplication::instance()->installEventFilter(this);
}

// A key press of the shortcut reaches a widget only when no shortcut took
// it: the item's own shortcut fires wherever the toolkit lets it, and this
// answers everywhere else. Taken here, the press goes no further, so that
// no parent of the widget sees it again.
bool QuitKey::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->isAutoRepeat() || !quit_ || !quit_->isEnabled())
        return false;
    const QKeySequence pressed(key->keyCombination());
    const QList<QKeySequence> shortcuts = quit_->shortcuts();
    if (std::none_of(shortcuts.cbegin(), shortcuts.cend(),
            [&pressed](const QKeySequence &shortcut) { return shortcut.matches(pressed) == QKeySequence::ExactMatch; }))
        return false;
    quit_->trigger();
    return true;
}
