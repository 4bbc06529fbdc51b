#include "app/AppMenuController.h"

#include "app/MenuStates.h"
#include "browser/BrowserSettings.h"
#include "platform/foundation/Bundle.h"

#include <QAction>
#include <QMenu>

using platform::localized;

namespace {

QAction *addTagged(QMenu *menu, const QString &title, int tag, bool checkable = true)
{
    QAction *action = menu->addAction(localized(title));
    action->setData(tag);
    action->setCheckable(checkable);
    return action;
}

} // namespace

AppMenuController::AppMenuController(QWidget *parent)
    : QMenuBar(parent)
{
    buildApplicationMenu();
    buildDocumentMenu();
    buildViewMenu();
    buildWindowMenu();
    updateEnablement();
}

QAction *AppMenuController::addSubmenuItem(QMenu *menu, const QString &title)
{
    QMenu *submenu = menu->addMenu(localized(title));
    return submenu->menuAction();
}

void AppMenuController::buildApplicationMenu()
{
    QMenu *menu = addMenu(QStringLiteral("Paperloft 2"));
    itemUpdate_ = menu->addAction(localized(QStringLiteral("Check for Updates...")));
    itemUpdate_->setVisible(true);
    itemRateThisApp_ = menu->addAction(localized(QStringLiteral("Rate This App")));
    menu->addSeparator();
    itemQuit_ = menu->addAction(localized(QStringLiteral("Quit Paperloft 2")));
    itemQuit_->setShortcut(QKeySequence::Quit);
    itemQuit_->setMenuRole(QAction::QuitRole);
}

void AppMenuController::buildDocumentMenu()
{
    QMenu *menu = addMenu(localized(QStringLiteral("Document")));
    itemDocumentMenu_ = menu->menuAction();
    // Tags 1 to 6 are the items that also serve SafeBox files.
    itemOpenWith_ = addSubmenuItem(menu, QStringLiteral("Open With"));
    itemShare_ = addSubmenuItem(menu, QStringLiteral("Share"));
    itemFlag_ = addSubmenuItem(menu, QStringLiteral("Flag"));
    itemRating_ = addSubmenuItem(menu, QStringLiteral("Rating"));
    itemMoveCollection_ = addSubmenuItem(menu, QStringLiteral("Move to Collection"));
    int tag = 0;
    for (QAction *item : {itemOpenWith_, itemShare_, itemFlag_, itemRating_, itemMoveCollection_}) {
        item->setData(++tag);
        bindToFlag(item, [this] { return bHasFileSelected_; });
    }
    QAction *moveToTrash = menu->addAction(localized(QStringLiteral("Move to Trash")));
    moveToTrash->setData(++tag);
    bindToFlag(moveToTrash, [this] { return bMoveToTrash_; });
    QAction *newFolder = menu->addAction(localized(QStringLiteral("New Folder with Selection")));
    newFolder->setData(++tag);
    bindToFlag(newFolder, [this] { return bNewFolderFromSelection_; });
    QAction *merge = menu->addAction(localized(QStringLiteral("Merge PDF")));
    merge->setData(++tag);
    bindToFlag(merge, [this] { return bCanMerge_; });
    QAction *emptyTrash = menu->addAction(localized(QStringLiteral("Empty Trash")));
    emptyTrash->setData(++tag);
    bindToFlag(emptyTrash, [this] { return bEmptyTrash_; });
}

void AppMenuController::buildViewMenu()
{
    viewMenu_ = addMenu(localized(QStringLiteral("View")));
    addTagged(viewMenu_, QStringLiteral("Show Title"), 1)->setChecked(BrowserSettings::isShowTitle());
    addTagged(viewMenu_, QStringLiteral("Show Rating"), 2)->setChecked(BrowserSettings::isShowRating());
    addTagged(viewMenu_, QStringLiteral("Show Tags"), 3)->setChecked(BrowserSettings::isShowTags());
    viewMenu_->addSeparator();
    itemIconView_ = viewMenu_->addAction(localized(QStringLiteral("as Icons")));
    itemIconView_->setCheckable(true);
    itemListView_ = viewMenu_->addAction(localized(QStringLiteral("as List")));
    itemListView_->setCheckable(true);
    bindToFlag(itemListView_, [this] { return bEnabledListView_; });

    QMenu *sortBy = viewMenu_->addMenu(localized(QStringLiteral("Sort By")));
    itemSortBy_ = sortBy->menuAction();
    const QStringList fields {QStringLiteral("Title"), QStringLiteral("Size"), QStringLiteral("Kind"),
        QStringLiteral("Date Created"), QStringLiteral("Date Imported"), QStringLiteral("Date Modified"),
        QStringLiteral("Date Last Opened")};
    for (int index = 0; index < fields.size(); ++index)
        addTagged(sortBy, fields.at(index), index + 1);
    sortBy->addSeparator();
    addTagged(sortBy, QStringLiteral("Ascending"), MenuStates::kAscendingTag);
    addTagged(sortBy, QStringLiteral("Descending"), MenuStates::kDescendingTag);

    QMenu *orderBy = viewMenu_->addMenu(localized(QStringLiteral("Order Sections")));
    itemOrderBy_ = orderBy->menuAction();
    addTagged(orderBy, QStringLiteral("Ascending"), MenuStates::kAscendingTag);
    addTagged(orderBy, QStringLiteral("Descending"), MenuStates::kDescendingTag);

    viewMenu_->addSeparator();
    // Ctrl with plus and minus reach the zoom items whatever else is bound.
    itemZoomIn_ = viewMenu_->addAction(localized(QStringLiteral("Zoom In")));
    itemZoomIn_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    itemZoomOut_ = viewMenu_->addAction(localized(QStringLiteral("Zoom Out")));
    itemZoomOut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    viewMenu_->addSeparator();
    itemShowHideSideBar_ = viewMenu_->addAction(QStringLiteral("Hide SideBar"));
    itemFullScreen_ = viewMenu_->addAction(localized(QStringLiteral("Enter Full Screen")));
}

void AppMenuController::buildWindowMenu()
{
    QMenu *menu = addMenu(localized(QStringLiteral("Window")));
    itemShowMainWindow_ = menu->addAction(QStringLiteral("Paperloft 2"));
    bindToFlag(itemShowMainWindow_, [this] { return bShowWindowItem_; });
}

void AppMenuController::bindToFlag(QAction *action, const std::function<bool()> &flag)
{
    bindings_.emplace_back(action, flag);
}

void AppMenuController::setFlag(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    updateEnablement();
    emit flagsChanged();
}

void AppMenuController::updateEnablement()
{
    for (const auto &[action, flag] : bindings_)
        if (action)
            action->setEnabled(flag());
}

void AppMenuController::setSortStates(int fileSortType, bool fileAscending, bool groupAscending)
{
    MenuStates::setSortFieldStates(itemSortBy_->menu(), fileSortType, fileAscending);
    MenuStates::setOrderStates(itemOrderBy_->menu(), groupAscending, true);
}

void AppMenuController::setDisplayModeStates(int displayMode)
{
    itemIconView_->setChecked(displayMode == 1);
    itemListView_->setChecked(displayMode != 1);
}
