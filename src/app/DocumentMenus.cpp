/*
 * Builds the document view's context menus and fills their submenus as they open, sending each
 * choice to DocumentCommands. Each menu carries a kind in a property, and watch connects its
 * aboutToShow once. On every opening, menuWillOpen sets which items are shown and enabled, then
 * acts by kind: it rebuilds Open With, Share and Send To, checks the rating or flag the selection
 * agrees on, or adds the selection folder item. Items are found again by the integer tag in their
 * data. The constructor tags and watches the application menu controller's submenus the same way,
 * so they fill through the same road.
 */
#include "app/DocumentMenus.h"

#include "app/AppDelegate.h"
#include "app/AppMenuController.h"
#include "app/DocumentCommands.h"
#include "app/DocumentViewDataSource.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/OpenWith.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowCommandHooks.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/FlagSwatch.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/NodeKind.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "quicklook/ItemFilePath.h"
#include "safebox/MainWindowSafeBox.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "support/Categories.h"
#include "support/FlagConfig.h"
#include "support/QWQueryMailClient.h"
#include "support/SendMailClient.h"
#include "theme/QWThemeClass.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSet>

using platform::localized;

namespace {

// Move to Trash also answers this tag, for the callers that give it; the
// Send To submenu shares the number but never sends a command.
constexpr int kMoveToTrashSecondTag = 601;

// The value the selected documents' metadata agree on (0 for a document
// without), or none once two differ. A menu over a large selection would
// read each record on its own: the metadata is read in chunks, one
// statement each, growing from a small first one, and reading stops at the
// first difference.
std::optional<int> agreedMetadataValue(
    const std::vector<DocumentCommands::Selected> &documents, int (DBFileInfoMetadata::*value)() const)
{
    // Chunks double from 64 up to 4096 rows. For 300 documents the reads cover 0–63, 64–191 and
    // 192–299, in three statements.
    constexpr size_t kFirstChunk = 64;
    constexpr size_t kLargestChunk = 4096;
    std::optional<int> agreed;
    std::vector<DBFileInfo *> records;
    // The increment advances start by the old chunk before the chunk doubles, because the comma
    // operator runs left to right.
    for (size_t start = 0, chunk = kFirstChunk; start < documents.size();
         start += chunk, chunk = std::min(2 * chunk, kLargestChunk)) {
        records.clear();
        for (size_t i = start; i < std::min(documents.size(), start + chunk); ++i)
            records.push_back(documents[i].record);
        // A record with no metadata row counts as 0, so an unrated document agrees with one rated
        // "None".
        for (const DBFileInfoMetadata *metadata : DataBaseEngine::dataBaseEngine().readMetadataOf(records)) {
            const int next = metadata ? (metadata->*value)() : 0;
            // The first difference ends the reading at once: the remaining chunks are never read.
            if (agreed && *agreed != next)
                return std::nullopt;
            agreed = next;
        }
    }
    // With no documents nothing is read and the result is empty, the same as a disagreement, so
    // the caller checks no item.
    return agreed;
}

// The property holding a menu's kind, which menuWillOpen switches on. It is 0 for a whole context
// menu, and a submenu's own item tag otherwise.
const char *const kSubmenuKind = "documentSubmenu";
// Set once a menu's aboutToShow is connected. Menus are built once and kept, so without it a
// second watch would fill the menu twice per opening.
const char *const kWatched = "documentMenusWatched";
// The colour flags in the order the Flag submenu lists them, after "None".
constexpr int kFlagOrder[] = {6, 7, 5, 2, 4, 3, 1};

// -1 for actions with no data, such as plain separators, so they never match a tag or an agreed
// value.
int tagOf(const QAction *action)
{
    return action->data().isValid() ? action->data().toInt() : -1;
}

// Returns the first action in this menu, not in its submenus, whose tag matches, or null. Callers
// run it on every menu, and a tag the menu lacks is simply not found.
QAction *itemWithTag(const QMenu *menu, int tag)
{
    for (QAction *action : menu->actions())
        if (tagOf(action) == tag)
            return action;
    return nullptr;
}

void setItemVisible(const QMenu *menu, int tag, bool visible)
{
    if (QAction *action = itemWithTag(menu, tag))
        action->setVisible(visible);
}

// Open With entries name their icon either by absolute file path or by icon theme name. A leading
// slash tells which.
QIcon programIcon(const QString &name)
{
    if (name.startsWith(u'/'))
        return QIcon(name);
    return QIcon::fromTheme(name);
}

} // namespace

DocumentMenus::DocumentMenus(
    MainWindowController &window, DocumentCommands &commands, AppMenuController *menus, QObject *parent)
    : QObject(parent)
    , window_(window)
    , commands_(commands)
    , menus_(menus)
{
    // These default hooks are set before the early return below, so they exist even without an
    // application menu controller. With no application delegate, the server list is empty and Send
    // To stays hidden.
    serverList
        = [] { return AppDelegate::sharedDelegate() ? AppDelegate::sharedDelegate()->serverList() : QVariantList(); };
    controlHeld = [] { return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier); };
    // The SafeBox counts as open only while the window has one and its attached path is non-empty.
    safeBoxOpen = [&window] { return window.safeBox() && !window.safeBox()->safeBoxAttactPath().isEmpty(); };
    if (!menus)
        return;
    // The application menu's submenus take the same kinds as the context menu's, so menuWillOpen
    // fills both the same way.
    const std::pair<QAction *, int> submenus[]
        = {{menus->itemOpenWith(), ItemOpenWith}, {menus->itemRating(), ItemRating}, {menus->itemFlag(), ItemFlag},
            {menus->itemMoveCollection(), ItemMoveCollection}, {menus->itemShare(), ItemShare}};
    for (const auto &[item, kind] : submenus) {
        item->menu()->setProperty(kSubmenuKind, kind);
        watch(item->menu());
    }
    // The application menu's rating items carry their star count as their tag. The context menu's
    // rating items are connected where they are built.
    for (QAction *rating : menus->itemRating()->menu()->actions())
        connect(rating, &QAction::triggered, this,
            [this, stars = tagOf(rating)] { commands_.menuCollectionMenuRatingClick(stars); });
}

void DocumentMenus::watch(QMenu *menu)
{
    if (menu->property(kWatched).toBool())
        return;
    menu->setProperty(kWatched, true);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillOpen(menu); });
}

QAction *DocumentMenus::addItem(QMenu *menu, const QString &title, int tag, std::function<void()> act)
{
    QAction *action = menu->addAction(localized(title));
    action->setData(tag);
    if (act)
        connect(action, &QAction::triggered, this, std::move(act));
    return action;
}

QMenu *DocumentMenus::addSubmenu(QMenu *menu, const QString &title, int tag)
{
    QMenu *submenu = menu->addMenu(localized(title));
    submenu->setAccessibleName(localized(title));
    // The tag on the submenu's own action lets setItemVisible hide the submenu as a whole, as Send
    // To is hidden.
    submenu->menuAction()->setData(tag);
    // The kind equals the tag, which is how menuWillOpen knows which filler to run.
    submenu->setProperty(kSubmenuKind, tag);
    watch(submenu);
    return submenu;
}

QMenu *DocumentMenus::collectionViewMenu(QWidget *parent)
{
    QMenu *menu = QWViewSizeManager::viewSizeManager().itemViewType() == ItemViewType::SafeBoxFiles
        ? buildSafeBoxMenu(parent)
        : buildContextMenu(parent);
    menu->setAccessibleName(localized(QStringLiteral("Document actions")));
    return menu;
}

QMenu *DocumentMenus::rightClickMenu(QWidget *parent)
{
    const ItemViewType itemViewType = QWViewSizeManager::viewSizeManager().itemViewType();
    // Tile views get no context menu at all: callers receive null.
    if (isTileView(itemViewType))
        return nullptr;
    // A list showing the trash offers only Put Back. The SafeBox view keeps its own menu even
    // then.
    if (itemViewType != ItemViewType::SafeBoxFiles && showsTrash())
        return buildPutBackMenu(parent);
    return collectionViewMenu(parent);
}

bool DocumentMenus::showsTrash() const
{
    const QWNode *node = window_.librarySideBar()->dataSource()->selectedNode();
    return node && NodeKind::of(node->nodeType()).listsTrash;
}

QMenu *DocumentMenus::buildPutBackMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAccessibleName(localized(QStringLiteral("Document actions")));
    addItem(menu, QStringLiteral("Put Back"), ItemPutBack, [this] { commands_.onPutBackClick(); });
    return menu;
}

QMenu *DocumentMenus::buildContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Kind 0 makes menuWillOpen run updateSelectionItem on this menu each time it opens.
    menu->setProperty(kSubmenuKind, 0);
    const WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    addItem(menu, QStringLiteral("Open"), ItemOpen, [this] { menuCollectionMenuClick(ItemOpen); });
    addSubmenu(menu, QStringLiteral("Open With"), ItemOpenWith);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Show Info"), ItemShowInfo, [this] { menuCollectionMenuClick(ItemShowInfo); });
    // Whether Quick Look is enabled is decided once, when the menu is built, from whether the hook
    // exists then.
    addItem(menu, QStringLiteral("Quick Look"), ItemQuickLook, [] {
        WindowCommandHooks::hooks().quickLook();
    })->setEnabled(bool(hooks.quickLook));
    addItem(
        menu, QStringLiteral("Reveal in File Manager"), ItemReveal, [this] { menuCollectionMenuClick(ItemReveal); });
    addItem(menu, QStringLiteral("Show Original File"), ItemShowOriginal,
        [this] { menuCollectionMenuClick(ItemShowOriginal); });
    menu->addSeparator();
    QMenu *rating = addSubmenu(menu, QStringLiteral("Rating"), ItemRating);
    // Tags 0 to 5 are the star counts, so checkOne can match them against the agreed rating. Zero
    // is titled "None" and the rest show a row of that many stars.
    for (int stars = 0; stars <= 5; ++stars) {
        QAction *item = addItem(rating, stars == 0 ? QStringLiteral("None") : QString(stars, QChar(0x2605)), stars,
            [this, stars] { commands_.menuCollectionMenuRatingClick(stars); });
        item->setCheckable(true);
    }
    addSubmenu(menu, QStringLiteral("Flag"), ItemFlag);
    addSubmenu(menu, QStringLiteral("Move to Collection"), ItemMoveCollection);
    menu->addSeparator();
    addSubmenu(menu, QStringLiteral("Share"), ItemShare);
    addSubmenu(menu, QStringLiteral("Send To"), ItemSendTo);
    // Separators given a tag can be hidden together with the item they set off.
    menu->addSeparator()->setData(int(ItemMergeSeparator));
    addItem(menu, QStringLiteral("Merge PDF"), ItemMerge, [this] { commands_.menuMergePDF(); });
    addItem(
        menu, QStringLiteral("Copy to SafeBox..."), ItemCopyToSafeBox, [this] { commands_.menuCopySafeBoxClick(); });
    menu->addSeparator()->setData(int(ItemRebuildPreviewSeparator));
    addItem(menu, QStringLiteral("Rebuild Preview"), ItemRebuildPreview, [this] { onRebuildPreview(); });
    menu->addSeparator();
    addItem(
        menu, QStringLiteral("Move to Trash"), ItemMoveToTrash, [this] { menuCollectionMenuClick(ItemMoveToTrash); });
    watch(menu);
    return menu;
}

QMenu *DocumentMenus::buildSafeBoxMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setProperty(kSubmenuKind, 0);
    addItem(menu, QStringLiteral("Open"), ItemOpen, [this] { menuCollectionMenuClick(ItemOpen); });
    addSubmenu(menu, QStringLiteral("Open With"), ItemOpenWith);
    addItem(
        menu, QStringLiteral("Reveal in File Manager"), ItemReveal, [this] { menuCollectionMenuClick(ItemReveal); });
    menu->addSeparator();
    addItem(menu, QStringLiteral("Delete from SafeBox..."), ItemDeleteFromSafeBox, [this] {
        commands_.menuDeleteSafeBoxFile();
    })->setEnabled(bool(WindowCommandHooks::hooks().deleteFromSafeBox));
    watch(menu);
    return menu;
}

void DocumentMenus::menuCollectionMenuClick(int tag)
{
    switch (tag) {
    case ItemOpen:
        commands_.menuOpen();
        break;
    case ItemShowInfo:
        // The right-hand property view is expanded before the inspector is asked to show the
        // selection.
        window_.setBRightPropertyViewExpand(true);
        commands_.showInfo();
        break;
    case ItemReveal:
        commands_.menuRevealInFinder();
        break;
    case ItemShowOriginal:
        commands_.menuShowOriginalFile();
        break;
    case ItemMoveToTrash:
    case kMoveToTrashSecondTag:
        commands_.menuMoveToTrash();
        break;
    default:
        break;
    }
}

void DocumentMenus::onRebuildPreview()
{
    // With no rebuild hook the item does nothing. updateStateItems also keeps it hidden then.
    if (!WindowCommandHooks::hooks().rebuildPreviews)
        return;
    // The completion may arrive after the collection view is gone. The guarded pointer turns that
    // into a silent return.
    QPointer<QWCollectionView> view = window_.collectionView();
    WindowCommandHooks::hooks().rebuildPreviews(commands_.selectedItems(), [this, view] {
        if (!view)
            return;
        // The items marked for reload are the ones selected when the rebuild finishes, and only
        // the visible area is redrawn.
        for (const QWItemDataPtr &item : commands_.selectedItems())
            item->setBNeedReloadResource(true);
        view->updateDisplayWithRect(view->visibleRect());
    });
}

void DocumentMenus::onShareItemClick(QAction *item)
{
    // The mail program's identifier travels in the action's data. An action without one sends
    // nothing.
    const QString identifier = item ? dataObj(item).toString() : QString();
    if (!identifier.isEmpty())
        commands_.onMailClientClick(identifier);
}

void DocumentMenus::menuWillOpen(QMenu *menu)
{
    // A submenu is a window of its own: it takes the font its menu was given.
    if (auto *parentMenu = qobject_cast<QMenu *>(menu->parentWidget()))
        menu->setFont(parentMenu->font());
    // This runs for every watched menu. Items a menu lacks are skipped by setItemVisible.
    updateStateItems(menu);
    switch (menu->property(kSubmenuKind).toInt()) {
    case 0:
        updateSelectionItem(menu);
        break;
    case ItemOpenWith:
        fillOpenWith(menu);
        break;
    case ItemRating:
        fillRating(menu);
        break;
    case ItemFlag:
        fillFlag(menu);
        break;
    case ItemMoveCollection:
        fillMoveCollection(menu);
        break;
    case ItemShare:
        fillShare(menu);
        break;
    case ItemSendTo:
        fillSendTo(menu);
        break;
    default:
        break;
    }
}

void DocumentMenus::updateStateItems(QMenu *menu)
{
    const WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    // Rebuild Preview appears only when Control is held as the menu opens and the hook exists.
    const bool rebuild = controlHeld() && bool(hooks.rebuildPreviews);
    setItemVisible(menu, ItemRebuildPreview, rebuild);
    setItemVisible(menu, ItemRebuildPreviewSeparator, rebuild);
    setItemVisible(menu, ItemSendTo, !serverList().isEmpty());
    setItemVisible(menu, ItemCopyToSafeBox, bool(hooks.copyToSafeBox) && safeBoxOpen());
}

void DocumentMenus::updateSelectionItem(QMenu *menu)
{
    // This counts only the selected library documents that can still change. The merge check below
    // counts every selected place.
    const qsizetype count = commands_.selectedDocuments().size();
    QAction *item = itemWithTag(menu, ItemNewFolderWithSelection);
    const QString title = platform::format(localized(QStringLiteral("New Folder with Selection (%ld)")), qint64(count));
    // The item is inserted at the top, with a separator, the first time two or more documents are
    // selected. The menu is kept between openings, so later openings only retitle it, for example
    // "New Folder with Selection (3)".
    if (count >= 2 && !item) {
        QAction *first = menu->actions().value(0);
        item = new QAction(title, menu);
        item->setData(int(ItemNewFolderWithSelection));
        connect(item, &QAction::triggered, this, [this] { commands_.menuAddFolderFromSelection(); });
        auto *separator = new QAction(menu);
        separator->setSeparator(true);
        separator->setData(int(ItemSelectionSeparator));
        menu->insertAction(first, item);
        menu->insertAction(first, separator);
    } else if (count >= 2) {
        item->setText(title);
    } else if (item) {
        delete itemWithTag(menu, ItemSelectionSeparator);
        delete item;
    }
    const bool several = window_.documentViewDataSource()->selectedPlaces().size() >= 2;
    setItemVisible(menu, ItemMergeSeparator, several);
    setItemVisible(menu, ItemMerge, several);
    if (QAction *merge = itemWithTag(menu, ItemMerge))
        merge->setEnabled(menus_ && menus_->bCanMerge() && bool(WindowCommandHooks::hooks().mergePDFs));
    if (QAction *info = itemWithTag(menu, ItemShowInfo))
        info->setEnabled(bool(WindowCommandHooks::hooks().showInfo));
}

void DocumentMenus::fillOpenWith(QMenu *menu)
{
    // Programs differ with the selection, so the list is built anew on each opening.
    menu->clear();
    // The records alone: what the views draw is not loaded for a menu.
    const DocumentViewDataSource &shown = *window_.documentViewDataSource();
    const QList<QWItemDataPtr> items = shown.itemsWithSectionIndexSets(shown.selectedPlaces());
    const QStringList representatives = openWithRepresentatives(
        items.size(),
        [&items](qsizetype i) {
            const QWItemDataPtr &item = items.at(i);
            // The extension comes from the item's loaded data when there is any, otherwise from
            // the suffix of its file path.
            return item->data() ? item->data()->pathExtension() : QFileInfo(item->filePath()).suffix();
        },
        [&items](qsizetype i) { return itemFilePath(items.at(i)); });
    const OpenWithList list = openWithList(representatives, items.size());
    for (const OpenWithEntry &entry : list.entries) {
        QAction *action = menu->addAction(programIcon(entry.icon), entry.title);
        setDataObj(action, entry.applicationPath);
        connect(action, &QAction::triggered, this,
            [this, path = entry.applicationPath] { commands_.onOpenWithItemClick(path); });
        // A separator follows the default program only when the list asks for one.
        if (entry.isDefault && list.separatorAfterDefault)
            menu->addSeparator();
    }
    // When no program is listed, a disabled "None" keeps the submenu from being empty.
    if (list.showsNone)
        menu->addAction(localized(QStringLiteral("None")))->setEnabled(false);
}

// Every action becomes checkable, and at most the one whose tag equals the agreed value is
// checked. Nothing is checked when the selection disagrees.
void DocumentMenus::checkOne(QMenu *menu, std::optional<int> agreed)
{
    for (QAction *action : menu->actions()) {
        action->setCheckable(true);
        action->setChecked(agreed && tagOf(action) == *agreed);
    }
}

void DocumentMenus::fillRating(QMenu *menu)
{
    checkOne(menu, agreedMetadataValue(commands_.selectedDocuments(), &DBFileInfoMetadata::rate));
}

void DocumentMenus::fillFlag(QMenu *menu)
{
    // The flag items never change, so they are built on the first opening only. The checks are set
    // again on every opening.
    if (menu->actions().isEmpty()) {
        // "None" has tag 0, which matches documents with no flag metadata.
        addItem(menu, QStringLiteral("None"), 0, [this] { commands_.onFlagItemClick(0); })->setIcon(flagSwatchIcon(0));
        for (const int flag : kFlagOrder) {
            QAction *item = menu->addAction(flagSwatchIcon(flag), FlagNameForFlag(flag));
            item->setData(flag);
            connect(item, &QAction::triggered, this, [this, flag] { commands_.onFlagItemClick(flag); });
        }
    }
    checkOne(menu, agreedMetadataValue(commands_.selectedDocuments(), &DBFileInfoMetadata::label));
}

void DocumentMenus::fillMoveCollection(QMenu *menu)
{
    // The sub side bar's data source rebuilds this submenu from its folders. Picking one files the
    // selection there.
    window_.subSideBar()->dataSource()->duplicateMenuWithDataSourceWithMenu(
        menu, [this](const platform::objectstore::ObjectID &folder) { commands_.onMoveToCollectionClick(folder); });
}

// The desktop offers no system-wide picker of sharing services to list
// here: the mail programs found on this machine stand in for it.
void DocumentMenus::fillShare(QMenu *menu)
{
    menu->clear();
    const std::pair<QString, QString> programs[] = {
        {SendMailClient::kDefaultMailProgramID, QStringLiteral("Default Mail Program")},
        {SendMailClient::kThunderbirdID, QStringLiteral("Thunderbird")},
        {SendMailClient::kEvolutionID, QStringLiteral("Evolution")},
    };
    for (const auto &[identifier, title] : programs) {
        // The default mail program is always listed. The others are listed only when an installed
        // application is found for them.
        if (identifier != SendMailClient::kDefaultMailProgramID
            && QWQueryMailClient::foundApplications(identifier).isEmpty())
            continue;
        QAction *item = menu->addAction(QIcon::fromTheme(QStringLiteral("mail-send")), localized(title));
        setDataObj(item, identifier);
        connect(item, &QAction::triggered, this, [this, item] { onShareItemClick(item); });
    }
}

void DocumentMenus::fillSendTo(QMenu *menu)
{
    menu->clear();
    // One item per peer, titled by its server name. The whole peer map goes to onSendFileTo, which
    // reads the address and data port from it.
    for (const QVariant &peer : serverList()) {
        const QVariantMap info = peer.toMap();
        QAction *item = menu->addAction(info.value(QStringLiteral("serverName")).toString());
        setDataObj(item, info);
        connect(item, &QAction::triggered, this, [this, info] { commands_.onSendFileTo(info); });
    }
}
