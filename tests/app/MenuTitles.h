#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>

// The titles of a menu's visible items, "-" for a separator.
inline QStringList visibleTitlesOf(const QMenu &menu)
{
    QStringList titles;
    for (const QAction *action : menu.actions())
        if (action->isVisible())
            titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}
