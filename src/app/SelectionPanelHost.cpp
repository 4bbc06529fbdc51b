/*
 * Builds the SelectionPanel over the document view on demand and routes its five buttons through
 * this host to the window's DocumentCommands, DocumentMenus and the quick-look hook.
 * setShown(true) reuses or builds the panel, tells it and the menu bar whether every selected
 * document is a PDF, then places and raises it. setShown(false) deletes the panel, and the
 * QPointer then reads null, so the next show builds a fresh one.
 */
#include "app/SelectionPanelHost.h"
#include "app/AppMenuController.h"
#include "app/DocumentCommands.h"
#include "app/DocumentMenus.h"
#include "app/DocumentViewDataSource.h"
#include "app/WindowCommandHooks.h"
#include "inspector/SelectionPanel.h"
#include "inspector/SelectionTagPopover.h"
#include "platform/foundation/Tied.h"

#include <QMenu>

namespace {

// The data value that marks the Share item among the collection view menu's actions.
constexpr int kShareMenuTag = 501;

} // namespace

SelectionPanelHost::SelectionPanelHost(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
}

void SelectionPanelHost::setShown(bool shown)
{
    if (!shown) {
        // Deleting a null panel does nothing, and deleting a live one nulls the QPointer.
        delete panel_;
        return;
    }
    if (!panel_)
        panel_ = makePanel();
    const bool canMerge = SelectionPanel::allPDF(window_.shown->noticedSelection());
    panel_->setCanMerge(canMerge);
    if (window_.menuBar)
        window_.menuBar->setBCanMerge(canMerge);
    updateActionWindowPosition();
    panel_->show();
    panel_->raise();
}

SelectionPanel *SelectionPanelHost::makePanel()
{
    SelectionPanel::Actions actions;
    actions.tags = [this](QWidget *sender) { onShowTagsAction(sender); };
    actions.quickLook = [this](QWidget *) { onQuickLookAction(); };
    actions.mergePDFs = [this](QWidget *) { onPDFMergeClick(); };
    actions.share = [this](QWidget *sender) { onShareClick(sender); };
    actions.moveToTrash = [this](QWidget *) { onMoveToTrashAction(); };
    // The panel is a child of the document view, so it is also destroyed along with that view.
    return new SelectionPanel(std::move(actions), window_.documentView);
}

void SelectionPanelHost::updateActionWindowPosition()
{
    if (panel_)
        panel_->updatePosition();
}

void SelectionPanelHost::onQuickLookAction()
{
    if (WindowCommandHooks::hooks().quickLook)
        WindowCommandHooks::hooks().quickLook();
}

void SelectionPanelHost::onMoveToTrashAction()
{
    window_.commands->menuMoveToTrash();
}

void SelectionPanelHost::onPDFMergeClick()
{
    window_.commands->menuMergePDF();
}

void SelectionPanelHost::onShowTagsAction(QWidget *sender)
{
    // The pop-over hangs from the top centre of the button, in screen coordinates.
    const QPoint anchor = sender->mapToGlobal(QPoint(sender->width() / 2, 0));
    SelectionTagPopover::show(window_.commands->commonTags(), anchor,
        platform::tied(
            window_.commands, [commands = window_.commands](const QStringList &before, const QStringList &after) {
                // The pop-over hands back the tag lists from before and after the edit, and both
                // are passed to applyTagEdits.
                commands->applyTagEdits(before, after);
            }));
}

// The share button opens the Share submenu, whose mail programs stand in
// for a system sharing picker the desktop does not have.
void SelectionPanelHost::onShareClick(QWidget *sender)
{
    QMenu *menu = window_.menus->collectionViewMenu(sender);
    // Only the first item carrying the share tag and a submenu opens; with none, nothing is shown.
    for (QAction *item : menu->actions()) {
        if (item->data().toInt() == kShareMenuTag && item->menu()) {
            // exec blocks until the submenu is dismissed, opening just below the button's
            // bottom-left corner.
            item->menu()->exec(sender->mapToGlobal(QPoint(0, sender->height())));
            break;
        }
    }
    // The whole menu is disposed of after the submenu closes, whether or not a Share item was
    // found.
    menu->deleteLater();
}
