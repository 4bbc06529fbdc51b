/*
 * Builds the main window's menu bar once, in the constructor, then keeps its items' enablement in
 * step with boolean flags and per-command availability callbacks. addCommand records each
 * command's item in commands_ for commandItem(); bindToFlag keeps item-and-predicate pairs in
 * bindings_; setAvailability keeps extra predicates in availability_. updateEnablement reads these
 * after every flag change and every new availability, so a bound item is enabled only while its
 * flag and any availability both hold. Many items carry integer tags in their data, numbered in
 * build order.
 */
#include "app/AppMenuController.h"
#include "app/QuitKey.h"

#include "app/MenuStates.h"
#include "browserdata/BrowserSettings.h"
#include "platform/foundation/Bundle.h"

#include <QAction>
#include <QMenu>

using platform::localized;

namespace {

// Adds a localized item whose data holds tag, checkable unless told otherwise; used for the
// check-marked choices of View, Sort By, Order Sections and Rating.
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
    buildHelpMenu();
    // Runs once every menu exists: most flags start false, so bound items such as Open or Move to
    // Trash begin disabled, while the Window menu's item starts enabled because bShowWindowItem_
    // starts true.
    updateEnablement();
}

// Returns the submenu's own action, so the caller can tag, bind or disable the whole submenu; its
// menu() gives the submenu back.
QAction *AppMenuController::addSubmenuItem(QMenu *menu, const QString &title)
{
    QMenu *submenu = menu->addMenu(localized(title));
    return submenu->menuAction();
}

// Every command item is recorded in commands_ here; adding the same command twice would leave
// commandItem() returning the later item. An empty key sets no shortcut.
QAction *AppMenuController::addCommand(QMenu *menu, MenuCommand command, const QString &title, const QKeySequence &key)
{
    QAction *action = menu->addAction(localized(title));
    if (!key.isEmpty())
        action->setShortcut(key);
    commands_.insert(command, action);
    return action;
}

void AppMenuController::buildApplicationMenu()
{
    // The menu roles on Preferences and Quit let Qt move those items into the platform's
    // application menu where one exists.
    QMenu *menu = addMenu(QStringLiteral("Paperloft 2"));
    // The desktops here give the standard key no binding; Ctrl+, is the usual one.
    addCommand(menu, MenuCommand::Preferences, QStringLiteral("Preferences..."), QKeySequence(Qt::CTRL | Qt::Key_Comma))
        ->setMenuRole(QAction::PreferencesRole);
    addCommand(menu, MenuCommand::Welcome, QStringLiteral("Welcome to Paperloft 2"));
    itemUpdate_ = menu->addAction(localized(QStringLiteral("Check for Updates...")));
    itemUpdate_->setVisible(true);
    itemRateThisApp_ = menu->addAction(localized(QStringLiteral("Rate This App")));
    menu->addSeparator();
    itemQuit_ = menu->addAction(localized(QStringLiteral("Quit Paperloft 2")));
    itemQuit_->setShortcut(QuitKey::sequence());
    // The program has windows of its own beside the main one (the scanner):
    // the quit key works from each of them.
    itemQuit_->setShortcutContext(Qt::ApplicationShortcut);
    itemQuit_->setMenuRole(QAction::QuitRole);
}

void AppMenuController::buildDocumentMenu()
{
    QMenu *menu = addMenu(localized(QStringLiteral("Document")));
    itemDocumentMenu_ = menu->menuAction();
    // Read at every updateEnablement, so each item bound to it follows bHasFileSelected_ without
    // rebinding.
    const auto hasSelection = [this] { return bHasFileSelected_; };
    // Tags 1 to 6 are the items that also serve SafeBox files.
    QAction *open = addCommand(menu, MenuCommand::Open, QStringLiteral("Open"), QKeySequence::Open);
    itemOpenWith_ = addSubmenuItem(menu, QStringLiteral("Open With"));
    QAction *quickLook = addCommand(menu, MenuCommand::QuickLook, QStringLiteral("Quick Look"), Qt::CTRL | Qt::Key_Y);
    QAction *reveal
        = addCommand(menu, MenuCommand::Reveal, QStringLiteral("Reveal in File Manager"), Qt::CTRL | Qt::Key_R);
    itemShare_ = addSubmenuItem(menu, QStringLiteral("Share"));
    QAction *mail = addCommand(menu, MenuCommand::Mail, QStringLiteral("Mail..."));
    QAction *original = addCommand(menu, MenuCommand::ShowOriginal, QStringLiteral("Show Original File"));
    QAction *info = addCommand(menu, MenuCommand::ShowInfo, QStringLiteral("Show Info"), Qt::CTRL | Qt::Key_I);
    // One counter numbers the whole menu: Open 1 up to Show Info 8, Flag, Rating and Move to
    // Collection 9 to 11, the three flagged items 12 to 14, the library items 15 to 25, Empty
    // Trash 26.
    int tag = 0;
    for (QAction *item : {open, itemOpenWith_, quickLook, reveal, itemShare_, mail, original, info}) {
        item->setData(++tag);
        bindToFlag(item, hasSelection);
    }
    menu->addSeparator();
    itemFlag_ = addSubmenuItem(menu, QStringLiteral("Flag"));
    itemRating_ = addSubmenuItem(menu, QStringLiteral("Rating"));
    itemMoveCollection_ = addSubmenuItem(menu, QStringLiteral("Move to Collection"));
    for (QAction *item : {itemFlag_, itemRating_, itemMoveCollection_}) {
        item->setData(++tag);
        bindToFlag(item, hasSelection);
    }
    // The rating entries carry their stars as their tag.
    for (int stars = 0; stars <= 5; ++stars)
        addTagged(itemRating_->menu(), stars == 0 ? QStringLiteral("None") : QString(stars, QChar(0x2605)), stars);
    // The pointer to member lets one loop bind all three commands, each lambda reading its own
    // flag from this.
    const struct {
        MenuCommand command;
        const char *title;
        bool AppMenuController::*flag;
        QKeySequence key;
    } flagged[] = {
        {MenuCommand::NewFolderWithSelection, "New Folder with Selection", &AppMenuController::bNewFolderFromSelection_,
            {}},
        {MenuCommand::MergePDF, "Merge PDF", &AppMenuController::bCanMerge_, {}},
        {MenuCommand::MoveToTrash, "Move to Trash", &AppMenuController::bMoveToTrash_, QKeySequence(Qt::Key_Delete)},
    };
    for (const auto &item : flagged) {
        QAction *action = addCommand(menu, item.command, QString::fromLatin1(item.title), item.key);
        action->setData(++tag);
        // The member pointer is copied into the lambda, since item is gone once the function
        // returns.
        bindToFlag(action, [this, flag = item.flag] { return this->*flag; });
    }
    menu->addSeparator();
    // These items get no flag; only setAvailability can disable them.
    const struct {
        MenuCommand command;
        const char *title;
        QKeySequence key;
    } library[] = {
        {MenuCommand::NewFolder, "New Folder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        {MenuCommand::NewTopLevelFolder, "New Top-Level Folder", {}},
        {MenuCommand::NewCollection, "New Collection", {}},
        {MenuCommand::NewTag, "New Tag", {}},
        {MenuCommand::NewTagGroup, "New Tag Group", {}},
        {MenuCommand::NewSmartFolder, "New Smart Folder...", {}},
        {MenuCommand::AddIndexFolder, "Add Index Folder...", {}},
        {MenuCommand::Import, "Import...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)},
        {MenuCommand::Export, "Export...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {MenuCommand::Scan, "Scan...", {}},
        {MenuCommand::Find, "Find", QKeySequence::Find},
    };
    // Tags 15 to 25 in table order, e.g. Import is 22 and Find 25.
    for (const auto &item : library)
        addCommand(menu, item.command, QString::fromLatin1(item.title), item.key)->setData(++tag);
    // Beside the index folders; untagged, so the tags after it stay.
    menu->insertAction(commandItem(MenuCommand::Import),
        addCommand(menu, MenuCommand::AddSource, QStringLiteral("Add Document Source...")));
    // Add Document Source now sits between Add Index Folder and Import: insertAction moved it from
    // the end, where addCommand had appended it.
    menu->addSeparator();
    QAction *emptyTrash = addCommand(menu, MenuCommand::EmptyTrash, QStringLiteral("Empty Trash..."));
    emptyTrash->setData(++tag);
    bindToFlag(emptyTrash, [this] { return bEmptyTrash_; });
}

void AppMenuController::buildHelpMenu()
{
    QMenu *menu = addMenu(localized(QStringLiteral("Help")));
    addCommand(menu, MenuCommand::Help, QStringLiteral("Paperloft 2 Help"), QKeySequence::HelpContents);
    addCommand(menu, MenuCommand::FAQ, QStringLiteral("FAQ"));
    menu->addSeparator();
    addCommand(menu, MenuCommand::Feedback, QStringLiteral("Send Feedback..."));
    addCommand(menu, MenuCommand::ReportBug, QStringLiteral("Report a Bug..."));
}

void AppMenuController::buildViewMenu()
{
    viewMenu_ = addMenu(localized(QStringLiteral("View")));
    // Tags 1 to 3, checked from the stored browser settings only when the bar is built.
    addTagged(viewMenu_, QStringLiteral("Show Title"), 1)->setChecked(BrowserSettings::isShowTitle());
    addTagged(viewMenu_, QStringLiteral("Show Rating"), 2)->setChecked(BrowserSettings::isShowRating());
    addTagged(viewMenu_, QStringLiteral("Show Tags"), 3)->setChecked(BrowserSettings::isShowTags());
    viewMenu_->addSeparator();
    itemIconView_ = viewMenu_->addAction(localized(QStringLiteral("as Icons")));
    itemIconView_->setCheckable(true);
    itemListView_ = viewMenu_->addAction(localized(QStringLiteral("as List")));
    itemListView_->setCheckable(true);
    // Only the list item is bound, enabled while bEnabledListView_ holds; no flag ever disables
    // the icon item.
    bindToFlag(itemListView_, [this] { return bEnabledListView_; });

    QMenu *sortBy = viewMenu_->addMenu(localized(QStringLiteral("Sort By")));
    itemSortBy_ = sortBy->menuAction();
    const QStringList fields {QStringLiteral("Title"), QStringLiteral("Size"), QStringLiteral("Kind"),
        QStringLiteral("Date Created"), QStringLiteral("Date Imported"), QStringLiteral("Date Modified"),
        QStringLiteral("Date Last Opened")};
    // Sort fields take tags 1 to 7 in list order, e.g. Date Created is 4; the direction items use
    // the MenuStates tags.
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
    // Ctrl+= as well as Ctrl+Plus, since on many layouts Plus needs Shift on the = key.
    itemZoomIn_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    itemZoomOut_ = viewMenu_->addAction(localized(QStringLiteral("Zoom Out")));
    itemZoomOut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    viewMenu_->addSeparator();
    itemShowHideSideBar_ = viewMenu_->addAction(QStringLiteral("Hide SideBar"));
    itemFullScreen_ = viewMenu_->addAction(localized(QStringLiteral("Enter Full Screen")));
    viewMenu_->addSeparator();
    // The library's three trees, by the tags the window tells them apart by.
    const struct {
        MenuCommand command;
        const char *title;
        int tag;
        Qt::Key key;
    } nodes[] = {
        {MenuCommand::ShowDocuments, "Documents", kShowDocumentsTag, Qt::Key_1},
        {MenuCommand::ShowTags, "Tags", kShowTagsTag, Qt::Key_2},
        {MenuCommand::ShowCollections, "Collections", kShowCollectionsTag, Qt::Key_3},
    };
    // Tags from the header, not the running count, with Ctrl+1 to Ctrl+3.
    for (const auto &node : nodes)
        addCommand(viewMenu_, node.command, QString::fromLatin1(node.title), QKeySequence(Qt::CTRL | node.key))
            ->setData(node.tag);
}

void AppMenuController::buildWindowMenu()
{
    QMenu *menu = addMenu(localized(QStringLiteral("Window")));
    itemShowMainWindow_ = menu->addAction(QStringLiteral("Paperloft 2"));
    bindToFlag(itemShowMainWindow_, [this] { return bShowWindowItem_; });
}

// Bindings are never removed; the QPointer lets updateEnablement skip an item deleted since.
void AppMenuController::bindToFlag(QAction *action, const std::function<bool()> &flag)
{
    bindings_.emplace_back(action, flag);
}

// An unchanged value returns with no signal; otherwise enablement is recomputed before
// flagsChanged is emitted, so listeners see the items already updated. One signal serves every
// flag property.
void AppMenuController::setFlag(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    updateEnablement();
    emit flagsChanged();
}

// A command without an item stores nothing, yet enablement is still recomputed; a second call for
// the same command replaces the earlier predicate.
void AppMenuController::setAvailability(MenuCommand command, std::function<bool()> available)
{
    if (QAction *action = commandItem(command))
        availability_.insert(action, std::move(available));
    updateEnablement();
}

// Two passes: each item with an availability first gets exactly that answer, then each bound item
// is overwritten with flag and availability together, so for an item in both the second pass
// decides. Items in neither keep their last enablement.
void AppMenuController::updateEnablement()
{
    for (auto it = availability_.cbegin(); it != availability_.cend(); ++it)
        it.key()->setEnabled(it.value()());
    // A flag bound item needs its flag as well as its window.
    for (const auto &[action, flag] : bindings_)
        if (action)
            action->setEnabled(flag() && (!availability_.contains(action) || availability_.value(action)()));
}

void AppMenuController::setSortStates(int fileSortType, bool fileAscending, bool groupAscending)
{
    MenuStates::setSortFieldStates(itemSortBy_->menu(), fileSortType, fileAscending);
    MenuStates::setOrderStates(itemOrderBy_->menu(), groupAscending, true);
}

void AppMenuController::setDisplayModeStates(int displayMode)
{
    // Mode 1 checks icons; any other value, e.g. 0 or 2, checks list, so exactly one of the two is
    // checked.
    itemIconView_->setChecked(displayMode == 1);
    itemListView_->setChecked(displayMode != 1);
}
