/*
 * Sets check marks on menu items found by the integer tag in their data: the first item whose tag
 * matches is used, and items without data never match. Items set here are made checkable first,
 * and clearing touches only checkable items.
 */
#include "app/MenuStates.h"

#include <QAction>
#include <QMenu>

namespace MenuStates {

namespace {

void setChecked(const QMenu *menu, int tag, bool on)
{
    if (QAction *action = actionWithTag(menu, tag)) {
        action->setCheckable(true);
        action->setChecked(on);
    }
}

void clear(const QMenu *menu)
{
    for (QAction *action : menu->actions())
        if (action->isCheckable())
            action->setChecked(false);
}

} // namespace

QAction *actionWithTag(const QMenu *menu, int tag)
{
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions())
        if (action->data().isValid() && action->data().toInt() == tag)
            return action;
    return nullptr;
}

void setSortFieldStates(QMenu *menu, int fileSortType, bool ascending)
{
    if (!menu)
        return;
    clear(menu);
    setChecked(menu, fileSortType, true);
    // False here, since the menu was just cleared.
    setOrderStates(menu, ascending, false);
}

void setOrderStates(QMenu *menu, bool ascending, bool clearOthers)
{
    if (!menu)
        return;
    if (clearOthers)
        clear(menu);
    setChecked(menu, kAscendingTag, ascending);
    setChecked(menu, kDescendingTag, !ascending);
}

} // namespace MenuStates
