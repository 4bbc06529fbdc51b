/*
 * Ties the menu bar's items to what answers them when a window is built. Document commands are
 * forwarded to the window's DocumentCommands, window-level commands go to hooks in the shared
 * WindowCommandHooks, and view and sort commands are answered here by changing the shared
 * view-size and sort managers, posting a notification and then calling the Window's callbacks so
 * menus and buttons catch up. Enablement is handed to the menu controller as predicates over hooks
 * and help URLs, which it checks again when the Document menu opens. The View menu's sort submenus
 * and those of the view-options button share the same handlers.
 */
#include "app/MenuCommands.h"

#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/DocumentCommands.h"
#include "app/MenuStates.h"
#include "app/SortReactions.h"
#include "app/WindowCommandHooks.h"
#include "app/ZoomStep.h"
#include "browserdata/BrowserSettings.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "support/SendMailClient.h"
#include "support/Utilities.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include <utility>

using platform::localized;

namespace {

using Hook = platform::OwnedHook<void()> WindowCommandHooks::*;

// Looked up at each call rather than kept, so a hook set after the menus were wired is still seen
// when the item is chosen.
WindowCommandHooks &windowHooks()
{
    return WindowCommandHooks::hooks();
}

// An unset hook makes the call do nothing.
void callHook(Hook hook)
{
    if (windowHooks().*hook)
        (windowHooks().*hook)();
}

void post(const QString &name)
{
    platform::NotificationCenter::defaultCenter().post(name);
}

// A mail to the maker, with the log attached when there is one.
MailMessage supportMail(const QString &subject, const QString &content)
{
    // The address is added only when the settings give one, and the log only when its file exists
    // as the mail is built.
    MailMessage message {{QStringLiteral("Subject"), subject}, {QStringLiteral("Content"), content}};
    if (const QString address = AppSettings::supportMailAddress(); !address.isEmpty())
        message.insert(QStringLiteral("Address"), address);
    if (QFileInfo::exists(LogFilePath()))
        message.insert(QStringLiteral("Files"), QStringList {LogFilePath()});
    return message;
}

} // namespace

MenuCommands::MenuCommands(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    // A null menu bar leaves every item unconnected; the public handlers still work when called
    // directly.
    if (window_.menus)
        connectMenuCommands(*window_.menus);
}

void MenuCommands::connectMenuCommands(AppMenuController &menus)
{
    // Connects one command's item; menus is used only during this call, and the action lambdas
    // never capture it.
    const auto on = [this, &menus](MenuCommand command, std::function<void()> act) {
        connect(menus.commandItem(command), &QAction::triggered, this, std::move(act));
    };
    DocumentCommands *commands = window_.documentCommands;
    on(MenuCommand::Open, [commands] { commands->menuOpen(); });
    on(MenuCommand::Reveal, [commands] { commands->menuRevealInFinder(); });
    on(MenuCommand::ShowOriginal, [commands] { commands->menuShowOriginalFile(); });
    on(MenuCommand::Mail, [commands] { commands->onMailClientClick(SendMailClient::kDefaultMailProgramID); });
    on(MenuCommand::MoveToTrash, [commands] { commands->menuMoveToTrash(); });
    on(MenuCommand::NewFolderWithSelection, [commands] { commands->menuAddFolderFromSelection(); });
    on(MenuCommand::EmptyTrash, [commands] { commands->menuEmptyTrash(); });
    on(MenuCommand::AddIndexFolder, [commands] { commands->menuAddIndexFolder(); });
    on(MenuCommand::Import, [commands] { commands->menuImportFromLibrary(); });
    on(MenuCommand::ShowInfo, [this] { menuShowInfo(); });
    on(MenuCommand::MergePDF, [commands] { commands->menuMergePDF(); });
    // Each add member becomes a lambda through its member pointer, so all five go through
    // addInSecondSideBar.
    const std::pair<MenuCommand, void (MenuCommands::*)()> additions[] = {
        {MenuCommand::NewFolder, &MenuCommands::menuAddFolder},
        {MenuCommand::NewTopLevelFolder, &MenuCommands::menuAddFolderToRoot},
        {MenuCommand::NewCollection, &MenuCommands::menuAddCollection},
        {MenuCommand::NewTag, &MenuCommands::menuAddTag},
        {MenuCommand::NewTagGroup, &MenuCommands::menuAddTagGroup},
    };
    for (const auto &[command, add] : additions)
        on(command, [this, add] { (this->*add)(); });
    for (const MenuCommand command : {MenuCommand::ShowDocuments, MenuCommand::ShowTags, MenuCommand::ShowCollections})
        on(command, [this, tag = menus.commandItem(command)->data().toInt()] { menuSwitchNodeClick(tag); });
    on(MenuCommand::Help, [this] { menuShowHelpClick(); });
    on(MenuCommand::FAQ, [this] { menuFAQClick(); });
    on(MenuCommand::Feedback, [this] { menuFeedBackClick(); });
    on(MenuCommand::ReportBug, [this] { menuReportBugClick(); });
    // A window-level command, the hook that stands for it and, optionally, a member to run in
    // place of calling the hook directly.
    struct Hooked {
        MenuCommand command;
        Hook hook;
        // The command's own member, where it has one.
        void (MenuCommands::*act)();
    };
    const Hooked windows[] = {
        {MenuCommand::QuickLook, &WindowCommandHooks::quickLook, &MenuCommands::menuQuickLook},
        {MenuCommand::NewSmartFolder, &WindowCommandHooks::newSmartFolder, nullptr},
        {MenuCommand::Find, &WindowCommandHooks::find, nullptr},
        {MenuCommand::Preferences, &WindowCommandHooks::preferences, &MenuCommands::menuPreferencesClick},
        {MenuCommand::AddSource, &WindowCommandHooks::addSource, &MenuCommands::menuAddSource},
        {MenuCommand::Export, &WindowCommandHooks::exportDocuments, nullptr},
        {MenuCommand::Welcome, &WindowCommandHooks::welcome, nullptr},
        {MenuCommand::Scan, &WindowCommandHooks::scan, &MenuCommands::menuScanClick},
    };
    // A command with a member runs that member, the others call their hook; either way the item is
    // enabled only while the hook is set, since the availability check reads the hook.
    for (const Hooked &window : windows) {
        if (window.act)
            on(window.command, [this, act = window.act] { (this->*act)(); });
        else
            on(window.command, [hook = window.hook] { callHook(hook); });
        menus.setAvailability(window.command, [hook = window.hook] { return bool(windowHooks().*hook); });
    }
    // Rate gets no availability check; choosing it while its hook is unset does nothing.
    connect(menus.itemRateThisApp(), &QAction::triggered, this, [] {
        if (windowHooks().rate)
            windowHooks().rate();
    });
    // Merge PDF runs through DocumentCommands yet is enabled by the mergePDFs hook; Help and FAQ
    // are enabled only while their URL is set.
    menus.setAvailability(MenuCommand::MergePDF, [] { return bool(windowHooks().mergePDFs); });
    menus.setAvailability(MenuCommand::EmptyTrash, [] { return bool(windowHooks().emptyTrash); });
    menus.setAvailability(MenuCommand::ShowInfo, [] { return bool(windowHooks().showInfo); });
    menus.setAvailability(MenuCommand::Help, [] { return !AppSettings::helpURL().isEmpty(); });
    menus.setAvailability(MenuCommand::FAQ, [] { return !AppSettings::faqURL().isEmpty(); });
    // The menus' choices are checked again each time the Document menu opens,
    // since a later window may have set its hook meanwhile.
    connect(menus.documentMenu(), &QMenu::aboutToShow, &menus, &AppMenuController::updateEnablement);
    connectViewCommands(menus);
}

void MenuCommands::connectViewCommands(AppMenuController &menus)
{
    for (QAction *item : menus.viewMenu()->actions()) {
        // Items without data count as tag 0 and are skipped; only tags 1 to 3 are view settings.
        const int tag = item->data().isValid() ? item->data().toInt() : 0;
        if (tag >= 1 && tag <= 3)
            connect(item, &QAction::triggered, this, [this, tag] { menuViewSettingClick(tag); });
    }
    connect(menus.itemIconView(), &QAction::triggered, this,
        [this] { menuSwitchViewModeClick(QWViewSizeManager::kDisplayModeIcon); });
    connect(menus.itemListView(), &QAction::triggered, this,
        [this] { menuSwitchViewModeClick(QWViewSizeManager::kDisplayModeList); });
    // The menu bar's Sort By and Order By submenus and the view-options menu's submenus (on its
    // items tagged 4 and 3) are wired to the same handlers, so either place sorts the same way.
    connectSortItems(menus.itemSortBy()->menu(), menus.itemOrderBy()->menu());
    connectSortItems(MenuStates::actionWithTag(window_.viewModeMenu, 4)->menu(),
        MenuStates::actionWithTag(window_.viewModeMenu, 3)->menu());
    // The view-options menu's mode items carry the display mode itself as their tag.
    for (const int mode : {QWViewSizeManager::kDisplayModeIcon, QWViewSizeManager::kDisplayModeList})
        connect(MenuStates::actionWithTag(window_.viewModeMenu, mode), &QAction::triggered, this,
            [this, mode] { memuViewModeClick(mode); });
    connect(menus.itemZoomIn(), &QAction::triggered, window_.zoomStep, &ZoomStep::menuZoomInClick);
    connect(menus.itemZoomOut(), &QAction::triggered, window_.zoomStep, &ZoomStep::menuZoomOutClick);
    connect(menus.itemShowHideSideBar(), &QAction::triggered, this, &MenuCommands::menuShowHideSideBarClick);
    connect(menus.itemFullScreen(), &QAction::triggered, this, &MenuCommands::menuEnterFullScreenCliek);
}

void MenuCommands::connectSortItems(QMenu *sortBy, QMenu *orderBy)
{
    // Items without data are skipped; the sort-by menu's ascending and descending items also land
    // in menuPopupMenuItemFileSortClick, which tells them apart.
    for (QAction *item : sortBy->actions())
        if (item->data().isValid())
            connect(item, &QAction::triggered, this,
                [this, tag = item->data().toInt()] { menuPopupMenuItemFileSortClick(tag); });
    for (QAction *item : orderBy->actions())
        if (item->data().isValid())
            connect(item, &QAction::triggered, this, [this, tag = item->data().toInt()] { menuSectionSortClick(tag); });
}

void MenuCommands::menuViewSettingClick(int tag)
{
    // Rows follow the tags: tag 1 titles, 2 ratings, 3 tags.
    const std::pair<bool (*)(), void (*)(bool)> settings[] = {
        {&BrowserSettings::isShowTitle, &BrowserSettings::setIsShowTitle},
        {&BrowserSettings::isShowRating, &BrowserSettings::setIsShowRating},
        {&BrowserSettings::isShowTags, &BrowserSettings::setIsShowTags},
    };
    if (tag < 1 || tag > 3)
        return;
    // E.g. tag 2 picks settings[1] and flips whether ratings show.
    const auto &[get, set] = settings[tag - 1];
    set(!get());
    // The check mark is set from the value read back after storing, so it shows what was kept.
    if (window_.menus)
        if (QAction *item = MenuStates::actionWithTag(window_.menus->viewMenu(), tag))
            item->setChecked(get());
    // The size manager rereads the settings before the view reloads, so items are laid out with
    // the new choice.
    QWViewSizeManager::viewSizeManager().reloadViewSetting();
    window_.collectionView->reloadData();
}

void MenuCommands::menuSwitchViewModeClick(int displayMode)
{
    // The mode is stored before the notification goes out, so its observers read the new one.
    QWViewSizeManager::viewSizeManager().setDisplayMode(displayMode);
    post(SortReactions::kSortSettingViewModeChange);
    // The menus tick the mode in force, also when it was chosen again.
    window_.displayModeChanged();
}

void MenuCommands::menuSectionSortClick(int tag)
{
    // No order is stored here; the notification is posted only when the order chosen differs: with
    // the groups ascending, kDescendingTag gives ascending false, which differs, so it posts,
    // while picking the order in force posts nothing.
    const bool ascending = tag == MenuStates::kAscendingTag;
    if (ascending != QWDataSourceSortManager::shareDataSourceSortManager().groupAscending())
        post(SortReactions::kSectionSortChange);
    // Called even when nothing was posted, so the check marks return to the order in force.
    window_.sortingChanged();
}

void MenuCommands::menuPopupMenuItemFileSortClick(int tag)
{
    QWDataSourceSortManager &sorting = QWDataSourceSortManager::shareDataSourceSortManager();
    // The sort-by menu mixes both kinds: the two order tags set the direction, and any other tag
    // is taken as the sort field.
    if (tag == MenuStates::kAscendingTag || tag == MenuStates::kDescendingTag)
        sorting.setFileAscending(tag == MenuStates::kAscendingTag);
    else
        sorting.setFileSortType(tag);
    post(SortReactions::kFileSortSettingChange);
    window_.sortingChanged();
}

void MenuCommands::menuSwitchNodeClick(int tag)
{
    SideBarDataSource *library = window_.librarySideBar;
    const std::pair<int, QWNode *> nodes[] = {{AppMenuController::kShowDocumentsTag, library->documentsNode()},
        {AppMenuController::kShowTagsTag, library->tagsNode()},
        {AppMenuController::kShowCollectionsTag, library->collectionsNode()}};
    // Selects only a known tag's node that exists and isn't selected already, so choosing the
    // shown row again changes nothing.
    for (const auto &[nodeTag, node] : nodes)
        if (nodeTag == tag && node && library->selectedNode() != node)
            library->selectNode(node);
}

void MenuCommands::menuAddFolder()
{
    addInSecondSideBar(QWNodeTypeCollections, &SubSideBarDataSource::addFolder);
}

void MenuCommands::menuAddFolderToRoot()
{
    addInSecondSideBar(QWNodeTypeCollections, &SubSideBarDataSource::addFolderToRoot);
}

void MenuCommands::menuAddCollection()
{
    addInSecondSideBar(QWNodeTypeCollections, &SubSideBarDataSource::addCollection);
}

void MenuCommands::menuAddTag()
{
    addInSecondSideBar(QWNodeTypeTags, &SubSideBarDataSource::addTag);
}

void MenuCommands::menuAddTagGroup()
{
    addInSecondSideBar(QWNodeTypeTags, &SubSideBarDataSource::addTagGroup);
}

void MenuCommands::menuPreferencesClick()
{
    callHook(&WindowCommandHooks::preferences);
}

void MenuCommands::menuAddSource()
{
    callHook(&WindowCommandHooks::addSource);
}

void MenuCommands::menuScanClick()
{
    callHook(&WindowCommandHooks::scan);
}

void MenuCommands::menuQuickLook()
{
    callHook(&WindowCommandHooks::quickLook);
}

void MenuCommands::memuViewModeClick(int tag)
{
    // Any other tag is ignored.
    if (tag == QWViewSizeManager::kDisplayModeIcon || tag == QWViewSizeManager::kDisplayModeList)
        menuSwitchViewModeClick(tag);
}

void MenuCommands::menuShowHideSideBarClick()
{
    window_.toggleSideBar();
}

void MenuCommands::menuShowInfo()
{
    // The inspector is toggled before it is asked to show the selection's info.
    window_.toggleInspector();
    window_.documentCommands->showInfo();
}

void MenuCommands::menuEnterFullScreenCliek()
{
    // Toggles: a full-screen window returns to normal, any other goes full screen.
    if (window_.window->isFullScreen())
        window_.window->showNormal();
    else
        window_.window->showFullScreen();
}

void MenuCommands::menuFeedBackClick()
{
    window_.documentCommands->sendMail(supportMail(
        localized(QStringLiteral("Feedbacks for Paperloft 2")), localized(QStringLiteral("FeedbackContent"))));
}

void MenuCommands::menuReportBugClick()
{
    // The short version string, then the application version in parentheses.
    const QString version = QStringLiteral("%1(%2)").arg(
        platform::Bundle::mainBundle().shortVersionString(), QCoreApplication::applicationVersion());
    window_.documentCommands->sendMail(supportMail(
        platform::format(localized(QStringLiteral("%@ v%@ Bug Report")), QStringLiteral("Paperloft 2"), version),
        localized(QStringLiteral("ReportBugsContentStr"))));
}

void MenuCommands::menuFAQClick()
{
    QDesktopServices::openUrl(QUrl(AppSettings::faqURL()));
}

void MenuCommands::menuShowHelpClick()
{
    QDesktopServices::openUrl(QUrl(AppSettings::helpURL()));
}

void MenuCommands::addInSecondSideBar(int nodeType, QWNode *(SubSideBarDataSource::*add)())
{
    SideBarDataSource *library = window_.librarySideBar;
    // Any type other than Tags is taken to mean Collections.
    QWNode *node = nodeType == QWNodeTypeTags ? library->tagsNode() : library->collectionsNode();
    const QWNode *selected = library->selectedNode();
    // The library switches to that tree only when the selection is elsewhere, so a selection
    // already of that type is kept.
    if (!selected || selected->nodeType() != nodeType)
        library->selectNode(node);
    (window_.subSideBar->*add)();
}
