/*
 * Builds and drives the extra tool bar buttons over the document view, and the add button under
 * the side bar. The constructor makes the grouping and Recent button groups and the library
 * button, all of them hidden, and a shown add button. It also wires the view button and the
 * library's node changes, after which showButtonsForNode shows what the selected node's kind asks
 * for. A grouping or Recent click rebuilds the document sections and reloads the document view.
 * The view button keeps at most one options pop-over open.
 */
#include "app/WindowToolBar.h"
#include "app/AppMenuController.h"
#include "app/BarCentring.h"
#include "app/DocumentViewDataSource.h"
#include "app/QWApp.h"
#include "app/ToolBarFade.h"
#include "browser/SortViewSettingController.h"
#include "browserdata/QWDataSourceManager.h"
#include "controls/MAAttachedWindow.h"
#include "controls/QWButtonGroups.h"
#include "controls/QWHorizontalStretchButton.h"
#include "controls/QWThemeImageButton.h"
#include "database/NodeKind.h"
#include "documents/DocumentSections.h"
#include "documents/DocumentsSettings.h"
#include "documents/NodeViewMemory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

using platform::localized;

namespace {

// The groups' starting frame: 6 from the top, 400 by 22, at x 0.
constexpr int kGroupsTop = 6;
constexpr int kGroupsWidth = 400;
constexpr int kGroupsHeight = 22;

// One button entry as setupDatas takes it: a localized "Title" and the "Tag" a click reports back.
QVariantMap entry(const char *title, int tag)
{
    return {{QStringLiteral("Title"), localized(QString::fromLatin1(title))}, {QStringLiteral("Tag"), tag}};
}

QWButtonGroups *buttonGroups(QWidget *bar, const QVariantList &entries, const QString &name)
{
    auto *groups = new QWButtonGroups(QRect(0, kGroupsTop, kGroupsWidth, kGroupsHeight), bar);
    groups->setObjectName(name);
    groups->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("ButtonGroupsItem")));
    groups->setupDatas(entries);
    // Each group stays hidden until showButtonsForNode finds that a node's kind asks for it.
    groups->hide();
    return groups;
}

// Answers the library button with a menu of the library side bar's rows.
class LibraryNavMenu : public QObject, public QWHorizontalStretchButtonDelegate {
public:
    LibraryNavMenu(SideBarDataSource *library, QObject *parent)
        : QObject(parent)
        , library_(library)
    {
    }
    QMenu *onHorizontalStretchButtonMenu(QWHorizontalStretchButton *button) override
    {
        // library_ is a QPointer, so a destroyed data source gives no menu instead of a call
        // through a dangling pointer.
        return library_ ? library_->duplicateMenuWithDataSource(button) : nullptr;
    }

private:
    QPointer<SideBarDataSource> library_;
};

} // namespace

WindowToolBar::WindowToolBar(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
    , fade_(new ToolBarFade(this))
{
    // The buttons are made before the nodeChange connection, because showButtonsForNode uses
    // groups_, recent_ and libraryNav_.
    makeGroupButtons();
    makeLibraryNav();
    connect(window_.viewMode, &QToolButton::clicked, this, [this] { onBtnViewModeClick(); });
    connect(window_.library, &SideBarDataSource::nodeChange, this, [this](QWNode *node) {
        // A null node is ignored, and the buttons stay as they were.
        if (node)
            showButtonsForNode(node->nodeType());
    });
    makeAddButton();
}

void WindowToolBar::makeGroupButtons()
{
    // The tags are what a click passes to onGroupButtonsClick and what selectGrouping selects by.
    groups_ = buttonGroups(window_.topBar,
        {entry("Title", 1), entry("Updated", 8), entry("Size", 4), entry("Kind", 5), entry("From", 10)},
        QStringLiteral("btnGroupButtons"));
    groups_->setupButtonGroupsClickAction([this](const QVariantMap &clicked) { onGroupButtonsClick(clicked); });
    recent_ = buttonGroups(window_.topBar, {entry("Import", 0), entry("Last Open", 1), entry("Last Modified", 2)},
        QStringLiteral("btnRecentButtons"));
    // The stored Recent order is selected, so the buttons match the order kept from before.
    recent_->selectByTag(DocumentsSettings::documentRecentFilterType());
    recent_->setupButtonGroupsClickAction([this](const QVariantMap &clicked) { onGroupRecentButtonsClick(clicked); });
    new BarCentring(window_.topBar, {groups_.data(), recent_.data(), window_.centreTitle});
}

void WindowToolBar::makeLibraryNav()
{
    // Fixed at (41, 3) and 200 by 32 to begin with, then resized to fit its title.
    libraryNav_ = new QWHorizontalStretchButton(QRect(41, 3, 200, 32), window_.topBar);
    libraryNav_->setObjectName(QStringLiteral("btnLibraryNav"));
    libraryNav_->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LibraryNavButton")));
    libraryNav_->setAutoResizeByTitle(true);
    libraryNav_->setTitle(localized(QStringLiteral("Library")));
    libraryNav_->setAccessibleName(libraryNav_->title());
    // The delegate is parented to the button, so it is destroyed along with it.
    libraryNav_->setDelegate(new LibraryNavMenu(window_.library, libraryNav_));
    libraryNav_->hide();
}

void WindowToolBar::makeAddButton()
{
    auto *add = new QWThemeImageButton(QRect(10, 4, 18, 18), window_.sideBarBottomBar);
    add->setObjectName(QStringLiteral("addButton"));
    const auto applyTheme
        = [add] { add->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("BottomAddButton"))); };
    applyTheme();
    platform::NotificationCenter::defaultCenter().observe(
        add, QWThemeManager::kThemeChangeNotification, [applyTheme](const platform::Notification &) { applyTheme(); });
    add->setAccessibleName(localized(QStringLiteral("Add")));
    add->setToolTip(add->accessibleName());
    auto *menu = new QMenu(add);
    // Without a menu bar the add menu stays empty, and any command the menu bar has no item for is
    // skipped. The actions are the menu bar's own, so their enabled state follows those items.
    if (window_.menuBar)
        for (const MenuCommand command : {MenuCommand::Import, MenuCommand::AddIndexFolder, MenuCommand::NewFolder,
                 MenuCommand::NewCollection, MenuCommand::NewTag, MenuCommand::NewSmartFolder, MenuCommand::Scan})
            if (QAction *item = window_.menuBar->commandItem(command))
                menu->addAction(item);
    add->setPopMenu(menu);
    add->show();
}

void WindowToolBar::showButtonsForNode(int nodeType)
{
    // What a node shows holds: a fade under way hides nothing after it.
    fade_->stop();
    const NodeKind &kind = NodeKind::of(nodeType);
    groups_->setVisible(kind.showsGroupButtons);
    recent_->setVisible(kind.show == NodeShow::RecentBoard);
    // The title follows the selected node; with no selection it keeps the last one.
    if (const QWNode *node = window_.library->selectedNode())
        libraryNav_->setTitle(node->title());
    placeLibraryNav();
}

void WindowToolBar::showTileDocumentsButtons(QWidget *back)
{
    // Recent's order buttons belong to its own list, never to a tile's
    // documents: they go at once.
    recent_->hide();
    // The first list fades out and the second fades in.
    fade_->crossFade({libraryNav_.data(), window_.centreTitle}, {back, groups_.data(), window_.viewMode});
}

void WindowToolBar::placeLibraryNav()
{
    // Over a tile's documents Back takes the library button's place.
    libraryNav_->setVisible(!window_.sideBarOpen() && !window_.backShown());
}

void WindowToolBar::showLibraryNavIcon(int nodeType, QWThemeObject *nodeIcon)
{
    if (!libraryNav_)
        return;
    const QString name = QString::fromLatin1(NodeKind::of(nodeType).iconName);
    // A kind with no icon name of its own falls back to the node's icon.
    QWThemeObject *object = name.isEmpty() ? nodeIcon : QWThemeObject::themeObjectWithName(name);
    const QWSpriteImage *sprite = object ? object->spriteImage() : nullptr;
    // With no sprite the icon is set to an empty image, which clears it.
    libraryNav_->setIcon(sprite ? sprite->mousedown() : ThemeImage());
    libraryNav_->update();
}

void WindowToolBar::selectGrouping(int groupType)
{
    if (groups_)
        groups_->selectByTag(groupType);
}

void WindowToolBar::onBtnViewModeClick()
{
    // An open pop-over is closed first, so only one is ever open; after a close has deleted it the
    // QPointer reads null.
    if (viewSettingPopover_)
        viewSettingPopover_->close();
    auto *settings = new SortViewSettingController;
    QToolButton *button = window_.viewMode;
    QWidget *window = button->window();
    // The anchor is the middle of the button's bottom edge in window coordinates: a 30 by 24
    // button at (100, 10) gives (115, 34).
    const QPoint anchor = button->mapTo(window, QPoint(button->width() / 2, button->height()));
    MAAttachedWindow *popover = settings->showPopover(anchor, window);
    popover->setObjectName(QStringLiteral("viewSettingPopver"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // The pop-over closes when the monitor's resign notification arrives, and WA_DeleteOnClose
    // then deletes it.
    platform::NotificationCenter::defaultCenter().observe(
        popover, QWApp::kMonitorResignWindowResign, [popover](const platform::Notification &) { popover->close(); });
    viewSettingPopover_ = popover;
}

void WindowToolBar::onGroupButtonsClick(const QVariantMap &clicked)
{
    // A missing or non-numeric "Tag" reads as 0.
    const int groupType = clicked.value(QStringLiteral("Tag")).toInt();
    // The grouping given is the sort settings' from now on, so the buttons,
    // the next node shown and the next start all show it.
    QVariantMap setting = NodeViewMemory::currentSortInfo();
    setting.insert(QStringLiteral("GroupType"), groupType);
    // The sections are rebuilt from the shared data source with the changed setting, and then the
    // view reloads.
    window_.sections->createDataAndFileDataByGroupSortSetting(
        QWDataSourceManager::shareDataSourceManager().dataSource(), setting);
    window_.documentView->reloadView();
}

void WindowToolBar::onGroupRecentButtonsClick(const QVariantMap &clicked)
{
    const int recentType = clicked.value(QStringLiteral("Tag")).toInt();
    DocumentsSettings::setDocumentRecentFilterType(recentType);
    // The order is stored and synchronized before the rebuild, so makeGroupButtons selects it at
    // the next start.
    platform::UserDefaults::standardUserDefaults().synchronize();
    window_.sections->createRecentDataAndFillData();
    window_.documentView->reloadView();
}
