// The panel of actions shown while several documents are selected.
#include "app/AppMenuController.h"
#include "app/DocumentCommands.h"
#include "app/DocumentMenus.h"
#include "app/DocumentViewDataSource.h"
#include "app/MainWindowController.h"
#include "app/WindowCommandHooks.h"
#include "app/WindowPanelState.h"
#include "collectionview/QWCollectionView.h"
#include "inspector/SelectionPanel.h"
#include "inspector/SelectionTagPopover.h"

#include <QMenu>

namespace {

// Identifies the Share submenu by the integer stored in a menu action's data.
constexpr int kShareMenuTag = 501;

// A hook may be unset; an empty std::function is skipped rather than called.
void callWithSelection(const std::function<void(const QList<QWItemDataPtr> &)> &hook, const QList<QWItemDataPtr> &items)
{
    if (hook)
        hook(items);
}

} // namespace

void MainWindowController::showActionWindow(bool show)
{
    // Hiding deletes the panel rather than hiding it.
    if (!show) {
        delete panels_->actionContentView;
        return;
    }
    // The actions are bound only when the panel is made; later shows reuse the same panel and
    // refresh only its merge state and position.
    if (!panels_->actionContentView) {
        SelectionPanel::Actions actions;
        actions.tags = [this](QWidget *sender) { onShowTagsAction(sender); };
        // Quick Look goes through the window hook set in initPanels, which may be empty.
        actions.quickLook = [](QWidget *) {
            if (WindowCommandHooks::hooks().quickLook)
                WindowCommandHooks::hooks().quickLook();
        };
        actions.mergePDFs = [this](QWidget *) {
            callWithSelection(WindowCommandHooks::hooks().mergePDFs, documentCommands_->selectedItems());
        };
        actions.share = [this](QWidget *sender) { onShareClick(sender); };
        actions.moveToTrash = [this](QWidget *) { documentCommands_->menuMoveToTrash(); };
        panels_->actionContentView = new SelectionPanel(std::move(actions), centerView_);
    }
    SelectionPanel *panel = panels_->actionContentView;
    // Merge is offered only when every noticed selected item is a PDF. The menu controller gets
    // the same answer so the menu's merge command agrees with the panel.
    const bool canMerge = SelectionPanel::allPDF(documentViewDataSource_->noticedSelection());
    panel->setCanMerge(canMerge);
    if (menuController_)
        menuController_->setBCanMerge(canMerge);
    panel->updatePosition();
    panel->show();
    panel->raise();
}

void MainWindowController::onShowTagsAction(QWidget *sender)
{
    // The pop-over points at the top centre of the sender in global coordinates; a button 80 wide
    // anchors at x 40.
    const QPoint anchor = sender->mapToGlobal(QPoint(sender->width() / 2, 0));
    // The callback holds a QPointer to the commands, so edits arriving after they are destroyed
    // are dropped. The before and after tag lists go to applyTagEdits.
    SelectionTagPopover::show(documentCommands_->commonTags(), anchor,
        [commands = QPointer<DocumentCommands>(documentCommands_)](
            const QStringList &before, const QStringList &after) {
            if (commands)
                commands->applyTagEdits(before, after);
        });
}

void MainWindowController::onShareClick(QWidget *sender)
{
    // Builds the whole collection view menu only to find the action tagged 501 with a submenu.
    // That submenu runs below the sender's lower-left corner; if no such action exists, nothing is
    // shown. The menu is deleted later in either case.
    QMenu *menu = documentMenus_->collectionViewMenu(sender);
    for (QAction *item : menu->actions()) {
        if (item->data().toInt() == kShareMenuTag && item->menu()) {
            item->menu()->exec(sender->mapToGlobal(QPoint(0, sender->height())));
            break;
        }
    }
    menu->deleteLater();
}
