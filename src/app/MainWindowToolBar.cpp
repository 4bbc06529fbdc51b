// The tool bars' buttons: grouping and Recent order over the documents, the
// library button for a closed side bar, view options and the add menu.
#include "app/AppMenuController.h"
#include "app/BoardTiles.h"
#include "app/DocumentViewDataSource.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/QWApp.h"
#include "app/WindowPanelState.h"
#include "browser/SortViewSettingController.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/MAAttachedWindow.h"
#include "controls/QWButtonGroups.h"
#include "controls/QWHorizontalStretchButton.h"
#include "controls/QWThemeImageButton.h"
#include "database/NodeKind.h"
#include "documents/DocumentsSettings.h"
#include "documents/NodeViewMemory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "theme/QWThemeClass.h"

#include <QEvent>
#include <QMenu>
#include <QToolButton>

#include <cmath>

using platform::localized;

namespace {

// The group bars start at x 0 with this top, width and height; CentreInBar then moves them only
// sideways and keeps their y.
constexpr int kGroupsTop = 6;
constexpr int kGroupsWidth = 400;
constexpr int kGroupsHeight = 22;

// One button's entry: the localized title it shows, and the tag that the click handlers read back
// under "Tag".
QVariantMap entry(const char *title, int tag)
{
    return {{QStringLiteral("Title"), localized(QString::fromLatin1(title))}, {QStringLiteral("Tag"), tag}};
}

// The bar is made hidden, so it only appears once showToolBarButtonsForNode decides the chosen
// library row wants it; the caller sets its click action.
QWButtonGroups *buttonGroups(QWidget *bar, const QVariantList &entries, const QString &name)
{
    auto *groups = new QWButtonGroups(QRect(0, kGroupsTop, kGroupsWidth, kGroupsHeight), bar);
    groups->setObjectName(name);
    groups->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("ButtonGroupsItem")));
    groups->setupDatas(entries);
    groups->hide();
    return groups;
}

// Keeps widgets centred across the width of the bar they sit in.
class CentreInBar : public QObject {
public:
    // Parented to the bar, so it is deleted with it; it centres once here, since a bar that
    // already has its size sends no Resize until it changes.
    CentreInBar(QWidget *bar, std::initializer_list<QWidget *> widgets)
        : QObject(bar)
    {
        for (QWidget *widget : widgets)
            widgets_.append(widget);
        bar->installEventFilter(this);
        centre(bar->width());
    }

protected:
    // Returns false so the bar still gets every event, the resize included.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            centre(static_cast<QWidget *>(watched)->width());
        return false;
    }

private:
    // x = round((bar width − widget width) / 2); e.g. a bar of 1001 and a widget of 400 give
    // 300.5, which std::lround takes to 301. Widgets already deleted read null through QPointer
    // and are skipped.
    void centre(int width)
    {
        for (QWidget *widget : widgets_)
            if (widget)
                widget->move(int(std::lround((width - widget->width()) / 2.0)), widget->y());
    }
    QList<QPointer<QWidget>> widgets_;
};

// Answers the library button with a menu of the library side bar's rows.
class LibraryNavMenu : public QObject, public QWHorizontalStretchButtonDelegate {
public:
    LibraryNavMenu(SideBarDataSource *library, QObject *parent)
        : QObject(parent)
        , library_(library)
    {
    }
    // Asked each time the button wants its menu; it gives none once the library data source is
    // gone.
    QMenu *onHorizontalStretchButtonMenu(QWHorizontalStretchButton *button) override
    {
        return library_ ? library_->duplicateMenuWithDataSource(button) : nullptr;
    }

private:
    QPointer<SideBarDataSource> library_;
};

} // namespace

// Builds the centre bar's group and Recent bars, the library button and the view-mode and node
// hookups, then the add button; the three centre-bar controls start hidden until a node change
// shows them.
void MainWindowController::initPanelToolBar()
{
    // Each tag here is the group type that onGroupButtonsClick writes into the sort settings.
    panels_->btnGroupButtons = buttonGroups(centerViewToolBar_,
        {entry("Title", 1), entry("Updated", 8), entry("Size", 4), entry("Kind", 5), entry("From", 10)},
        QStringLiteral("btnGroupButtons"));
    panels_->btnGroupButtons->setupButtonGroupsClickAction(
        [this](const QVariantMap &clicked) { onGroupButtonsClick(clicked.value(QStringLiteral("Tag")).toInt()); });
    panels_->btnRecentButtons = buttonGroups(centerViewToolBar_,
        {entry("Import", 0), entry("Last Open", 1), entry("Last Modified", 2)}, QStringLiteral("btnRecentButtons"));
    // The Recent bar opens on the order stored in the documents settings, which
    // onGroupRecentButtonsClick keeps up to date.
    panels_->btnRecentButtons->selectByTag(DocumentsSettings::documentRecentFilterType());
    panels_->btnRecentButtons->setupButtonGroupsClickAction([this](const QVariantMap &clicked) {
        onGroupRecentButtonsClick(clicked.value(QStringLiteral("Tag")).toInt());
    });
    // Both bars sit at the same spot and are centred together.
    new CentreInBar(centerViewToolBar_, {panels_->btnGroupButtons.data(), panels_->btnRecentButtons.data()});

    auto *libraryNav = new QWHorizontalStretchButton(QRect(41, 3, 200, 32), centerViewToolBar_);
    libraryNav->setObjectName(QStringLiteral("btnLibraryNav"));
    libraryNav->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LibraryNavButton")));
    libraryNav->setAutoResizeByTitle(true);
    libraryNav->setTitle(localized(QStringLiteral("Library")));
    libraryNav->setAccessibleName(libraryNav->title());
    // The delegate is a child of the button, so it goes with it.
    libraryNav->setDelegate(new LibraryNavMenu(librarySideBar_->dataSource(), libraryNav));
    libraryNav->hide();
    panels_->btnLibraryNav = libraryNav;

    connect(btnViewMode_, &QToolButton::clicked, this, [this] { onBtnViewModeClick(); });
    // A null node leaves the buttons as they were.
    connect(librarySideBar_->dataSource(), &SideBarDataSource::nodeChange, this, [this](QWNode *node) {
        if (node)
            showToolBarButtonsForNode(node->nodeType());
    });
    initAddButton();
}

void MainWindowController::initAddButton()
{
    auto *add = new QWThemeImageButton(QRect(10, 4, 18, 18), leftBottomToolBar_);
    add->setObjectName(QStringLiteral("addButton"));
    add->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("BottomAddButton")));
    add->setAccessibleName(localized(QStringLiteral("Add")));
    add->setToolTip(add->accessibleName());
    // The menu is the button's child and reuses the menu bar's own actions, so a pick here runs
    // the same connections and shares their enabled state; without a menu controller, or for a
    // command with no item, the menu is empty or shorter.
    auto *menu = new QMenu(add);
    if (menuController_)
        for (const MenuCommand command : {MenuCommand::Import, MenuCommand::AddIndexFolder, MenuCommand::NewFolder,
                 MenuCommand::NewCollection, MenuCommand::NewTag, MenuCommand::NewSmartFolder, MenuCommand::Scan})
            if (QAction *item = menuController_->commandItem(command))
                menu->addAction(item);
    add->setPopMenu(menu);
    add->show();
    panels_->addButton = add;
}

void MainWindowController::showToolBarButtonsForNode(int nodeType)
{
    // The row's node type picks its NodeKind, whose flags decide which bars show; the Recent bar
    // shows only for the recent board.
    const NodeKind &kind = NodeKind::of(nodeType);
    panels_->btnGroupButtons->setVisible(kind.showsGroupButtons);
    panels_->btnRecentButtons->setVisible(kind.show == NodeShow::RecentBoard);
    // With nothing selected the button keeps its last title.
    if (const QWNode *node = librarySideBar_->dataSource()->selectedNode())
        panels_->btnLibraryNav->setTitle(node->title());
    // Called last so the button's visibility follows the side bar and Back after its title, and
    // with it its width, has changed.
    placeLibraryNav();
}

void MainWindowController::placeLibraryNav()
{
    // The library button stands for a closed side bar, except over a tile's
    // documents, where Back takes its place.
    panels_->btnLibraryNav->setVisible(!bLeftSideBarExpand_ && !tiles_->backShown());
}

void MainWindowController::onBtnViewModeClick()
{
    // Only one popover at a time: an open one is closed first, and WA_DeleteOnClose below makes
    // each close delete it.
    if (panels_->viewSettingPopver)
        panels_->viewSettingPopver->close();
    auto *settings = new SortViewSettingController;
    // The popover hangs from the button's bottom centre in global coordinates; e.g. a 30×20 button
    // gives local (15, 20).
    const QPoint anchor = btnViewMode_->mapToGlobal(QPoint(btnViewMode_->width() / 2, btnViewMode_->height()));
    MAAttachedWindow *popover = settings->showPopover(anchor);
    popover->setObjectName(QStringLiteral("viewSettingPopver"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // It also closes when the app posts that the window resigned.
    platform::NotificationCenter::defaultCenter().observe(
        popover, QWApp::kMonitorResignWindowResign, [popover](const platform::Notification &) { popover->close(); });
    panels_->viewSettingPopver = popover;
}

void MainWindowController::onGroupButtonsClick(int groupType)
{
    // The grouping given is the sort settings' from now on, so the buttons,
    // the next node shown and the next start all show it.
    QVariantMap setting = NodeViewMemory::currentSortInfo();
    // Only the group type changes; the other sort settings stay as stored.
    setting.insert(QStringLiteral("GroupType"), groupType);
    documentSections_.createDataAndFileDataByGroupSortSetting(
        QWDataSourceManager::shareDataSourceManager().dataSource(), setting);
    // The data source hears of the new sections before the view reloads, so the reload reads them.
    documentViewDataSource_->sectionsChanged();
    collectionView_->reloadData();
}

void MainWindowController::onGroupRecentButtonsClick(int recentType)
{
    DocumentsSettings::setDocumentRecentFilterType(recentType);
    // Pushes the stored order out at once rather than waiting for the defaults' next save.
    platform::UserDefaults::standardUserDefaults().synchronize();
    documentSections_.createRecentDataAndFillData();
    documentViewDataSource_->sectionsChanged();
    collectionView_->reloadData();
}
