#pragma once

class QAction;
class QMenu;

// Check marks of the menus that follow the sort and display settings. Items
// are found by their tag, kept in QAction::data().
namespace MenuStates {

constexpr int kAscendingTag = 1001;
constexpr int kDescendingTag = 1002;

// The item carrying `tag` in `menu`, or null.
QAction *actionWithTag(const QMenu *menu, int tag);
// Every item off, then the item of the sort field on, then the order pair.
void setSortFieldStates(QMenu *menu, int fileSortType, bool ascending);
// Only the order pair; with `clearOthers` every other item goes off first.
void setOrderStates(QMenu *menu, bool ascending, bool clearOthers);

} // namespace MenuStates
