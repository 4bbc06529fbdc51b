/*
 * Builds the application's main document window and wires its parts together. The window draws its
 * own title bar and holds the menus. Three nested split views hold the library side bar, the
 * second side bar, the centre document view with its top and bottom bars, and the inspector.
 * windowDidLoad creates the panes, views and helper objects (the node-documents road, tool bar,
 * tiles, search, SafeBox, commands and panels) in a fixed order. Each helper gets a Window struct
 * of pointers and callbacks into this controller, so later steps depend on members that earlier
 * steps set. Shared state is the DocumentEdits object, the section list and the two open flags
 * that the callbacks read. Once both side bars load or time out, restoreLastState restores the
 * last selection; at exit the library changes are finished and the window state is saved.
 */
#include "app/MainWindowController.h"

#include "database/LibraryNotices.h"

#include "app/AppDelegate.h"
#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/BarCentring.h"
#include "app/BoardTiles.h"
#include "app/DialogCommands.h"
#include "app/DocumentCommands.h"
#include "app/DocumentMenus.h"
#include "app/DocumentViewDataSource.h"
#include "app/DocumentViewHookup.h"
#include "app/InspectorHandlers.h"
#include "app/LibraryBadgeCounts.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowDialogs.h"
#include "app/MenuCommands.h"
#include "app/MenuStates.h"
#include "app/NextPaintGate.h"
#include "app/NodeDocumentsRoad.h"
#include "app/QWApp.h"
#include "app/QWNavButton.h"
#include "app/ScanCommand.h"
#include "app/SelectionPanelHost.h"
#include "app/ShownFileStates.h"
#include "app/SideBarAlert.h"
#include "app/SideBarImportBridge.h"
#include "app/SideBarLoadWait.h"
#include "app/SideBarReactions.h"
#include "app/SmartFolderCommands.h"
#include "app/SortReactions.h"
#include "app/SubSideBarHookup.h"
#include "app/TagChangeFollower.h"
#include "app/UnfinishedWork.h"
#include "app/WindowChrome.h"
#include "app/WindowCommandHooks.h"
#include "app/WindowGeometry.h"
#include "app/WindowToolBar.h"
#include "app/ZoomStep.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/QWCoustomDrawBGView.h"
#include "controls/QWSplitView.h"
#include "database/DocumentEdits.h"
#include "database/NodeKind.h"
#include "dialogs/TrashEmptying.h"
#include "dialogs/TrashFileCheck.h"
#include "import/QWFileImportQueue.h"
#include "importing/ImportCoordinator.h"
#include "inspector/ItemTagPopover.h"
#include "inspector/PropertyViewController.h"
#include "inspector/TagPopoverWindow.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "safebox/MainWindowSafeBox.h"
#include "search/MainWindowSearch.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SideBarSettings.h"
#include "sidebar/SubSideBarDataSource.h"
#include "theme/QWThemeManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <optional>

using platform::localized;

namespace {

// Theme object names whose first colour becomes the divider line of the left and second split
// views. They are read at start and again on each theme change.
const QString kLeftLineColor = QStringLiteral("LeftSideBarRightLineColor");
const QString kSubLeftLineColor = QStringLiteral("SubLideBarRightLineColor");
// Also centres the menu bar vertically in the title bar: a 24-pixel menu sits (40 - 24) / 2 = 8
// pixels down.
constexpr qreal kTitleBarHeight = 40;
// Right of the window's own buttons in its bar.
constexpr int kMenuBarLeft = 80;
// Fixed height of the two bottom bars; adjustRightViewPosition also repaints a strip of this
// height.
constexpr int kBottomBarHeight = 23;
constexpr int kTopBarHeight = 38;
// The right-hand top-bar buttons are placed from the bar's width in steps of this. An 800-wide bar
// puts the inspector button at 759 and the view options button at 718.
constexpr int kButtonWidth = 41;
constexpr int kButtonHeight = 32;
// Width of the centre title label, set in initWindowUI.
constexpr int kTitleWidth = 220;
// How long the window waits for the side bars before it shows what it has.
constexpr std::chrono::seconds kSideBarLoadTimeout {10};
// A slice's time while a quit waits for a change in steps: the progress still
// paints several times a second, and a change of thousands ends in moments.
constexpr std::chrono::milliseconds kQuitStepBudget {40};

// A drawn bar whose children are placed by hand, again after every resize.
class PlacedBar : public QWCoustomDrawBGView {
public:
    // The fixed height means the vertical layout built by column() gives the bar no more or less
    // space than this.
    PlacedBar(int height, QWidget *parent)
        : QWCoustomDrawBGView({}, parent)
    {
        setFixedHeight(height);
    }
    // Called with the new width after each resize. While it is empty, the bar places nothing.
    std::function<void(int width)> onResize;

protected:
    // Hands the bar's current width to onResize, so hand-placed children follow every resize.
    void resizeEvent(QResizeEvent *) override
    {
        if (onResize)
            onResize(width());
    }
};

// Stacks up to three widgets with no margins or spacing and skips null parts. Only the middle part
// gets stretch 1, so the fixed-height bars keep their size and the middle part takes the rest. The
// parts become children of the returned holder.
QWidget *column(QWidget *top, QWidget *middle, QWidget *bottom)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget *part : {top, middle, bottom})
        if (part)
            layout->addWidget(part, part == middle ? 1 : 0);
    return holder;
}

// A bare widget with an object name, which later code fills with its own layout.
QWidget *emptyPane(const QString &name)
{
    auto *pane = new QWidget;
    pane->setObjectName(name);
    return pane;
}

// Creates an auto-raised tool button on the bar whose tool tip also serves as its accessible name.
// It is sized kButtonWidth by kButtonHeight; the caller places it.
QToolButton *barButton(QWidget *bar, const QString &toolTip)
{
    auto *button = new QToolButton(bar);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->resize(kButtonWidth, kButtonHeight);
    return button;
}

// Returns nothing when the theme has no such object or the object has no colours. applyLineColor
// then leaves the current line colour as it is.
std::optional<QColor> themeLineColor(const QString &name)
{
    const QWThemeObject *object = QWThemeManager::themeManager().themeObjectWithName(name);
    if (!object || object->colors().isEmpty())
        return std::nullopt;
    return object->colors().first();
}

void applyLineColor(QWSplitView *view, const QString &themeName)
{
    if (const auto color = themeLineColor(themeName))
        view->setLineColor(*color);
}

// The tag stored as the action's data is how MenuStates::actionWithTag and the state updaters find
// the item later. The title is localized here.
QAction *addTagged(QMenu *menu, const QString &title, int tag)
{
    QAction *action = menu->addAction(localized(title));
    action->setData(tag);
    action->setCheckable(true);
    return action;
}

// Returns null when there is no screen; both callers check for that.
QScreen *primaryScreen()
{
    return QGuiApplication::primaryScreen();
}

// A hidden item's key does nothing, and the SafeBox's list hides Move to
// Trash, whose key is Delete: the window keeps the key while the item is
// hidden and hands it on to the item (which removes SafeBox files then).
void keepKeyOfHiddenItem(QWidget *window, QAction *item)
{
    // When the menus have no such command, no key is added.
    if (!item)
        return;
    // The copy is enabled only while the item is hidden. This way only one of the two actions
    // holding this shortcut is enabled at a time.
    auto *key = new QAction(item->text(), window);
    key->setShortcut(item->shortcut());
    key->setEnabled(!item->isVisible());
    window->addAction(key);
    // Keeps the copy in step each time the item is shown or hidden, for example by the Document
    // menu updater set in initCollectionView.
    QObject::connect(item, &QAction::visibleChanged, key, [key, item] { key->setEnabled(!item->isVisible()); });
    // A hidden item reads as disabled; its trigger still heeds whether the
    // menus enabled it.
    QObject::connect(key, &QAction::triggered, item, &QAction::trigger);
}

} // namespace

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing puts the window away and leaves the program running: the
    // Window menu's item or another start brings it back, Quit ends it.
    INAppStoreWindow::closeEvent(event);
    // `closed` is emitted only when the base class accepted the close; an ignored close leaves
    // everything as it was.
    if (event->isAccepted())
        emit closed();
}

void MainWindow::changeEvent(QEvent *event)
{
    INAppStoreWindow::changeEvent(event);
    // Fires on every window-state change, including maximise and minimise, with the current
    // full-screen flag. The handler in registerObservers renames the menu item from it.
    if (event->type() == QEvent::WindowStateChange)
        emit fullScreenChanged(isFullScreen());
}

// The controller owns the window and deletes it in the destructor. The import queue and the edits
// exist before windowDidLoad because its steps hand them out. The edits are shared because other
// objects hold them too.
MainWindowController::MainWindowController(AppMenuController *menuController, QObject *parent)
    : QObject(parent)
    , menuController_(menuController)
    , window_(new MainWindow)
    , fileImportQueue_(std::make_unique<QWFileImportQueue>())
    , documentEdits_(std::make_shared<DocumentEdits>())
{
    windowDidLoad();
}

MainWindowController::~MainWindowController()
{
    // What changes the library is finished while every object it reaches
    // stands: a change in steps tells the inspector, a merge its side bar.
    finishLibraryChanges();
    // The window's observers call into this controller: they go before the
    // window takes its views down.
    platform::NotificationCenter::defaultCenter().removeObserver(window_);
    // This drops the observer that initSafeBox registered on the controller itself.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The hooks this window supplied end with the objects that answer them.
    SmartFolderCommands::doSearchBySmartFolderNode() = nullptr;
    // The dialog commands have no Qt parent, so they must be released here, before the window they
    // point at goes.
    dialogCommands_.reset();
    // The bridge goes with the members, before the coordinator, a child.
    if (importCoordinator_)
        importCoordinator_->setSideBars(nullptr);
    // Deleting the window also deletes every pane, bar and view built into it.
    delete window_;
}

// The order is load-bearing because each init step reads members set by earlier ones. For example,
// the road needs both side bars plus the title label and view button made in initWindowUI and
// initToolBarUI. The commands must exist before search, SafeBox and panels.
void MainWindowController::windowDidLoad()
{
    // Created first because initNodeDocumentsRoad hands the gate to the road.
    nextPaintGate_ = new NextPaintGate(window_);
    registerObservers();
    initWindow();
    restoreFrame();
    initPanes();
    initSplitViews();
    initCollectionView();
    connectDocumentEdits();
    initPropertyView();
    initScanner();
    // Needs the collection view and its data source, both made by initCollectionView above.
    sortReactions_ = std::make_unique<SortReactions>(documentSections_, collectionView_, window_);
    sortReactions_->setSectionsChanged([this] { documentViewDataSource_->sectionsChanged(); });
    initWindowUI();
    initToolBarUI();
    initChrome();
    // The inspector starts closed, matching the collapse of the right split view in
    // initSplitViews.
    bRightPropertyViewExpand_ = false;
    librarySideBar_ = new LibrarySideBarHookup(sideBarView_, this);
    // A watched folder's sync does not show the documents again under an
    // open tag pop-over, whose item view would be recycled under the typing.
    librarySideBar_->dataSource()->setTagPopoversOpenProvider(&tagpopover::isAnyOpen);
    subSideBar_ = new SubSideBarHookup(subSideBarView_, this);
    // Tags an earlier run owed to files (a cancelled rewrite, a quit, a
    // crash), once the second side bar's load has finished the merges it
    // left under way: the files those write are not written again.
    connect(
        subSideBar_, &SubSideBarHookup::loaded, this, [edits = documentEdits_.get()] { edits->finishOwedFileWrites(); },
        Qt::SingleShotConnection);
    // Both side bar hookups exist by now, so the road can take their data sources.
    initNodeDocumentsRoad();
    subSideBar_->dataSource()->setDocumentEdits(documentEdits_);
    new SmartFolderCommands(this);
    // Waits for two loaded signals, one from each side bar, or for the timeout. Either way it
    // emits ready, which triggers restoreLastState.
    sideBarLoadWait_ = new SideBarLoadWait(2, kSideBarLoadTimeout, this);
    connect(librarySideBar_, &LibrarySideBarHookup::loaded, sideBarLoadWait_, &SideBarLoadWait::markLoaded);
    connect(subSideBar_, &SubSideBarHookup::loaded, sideBarLoadWait_, &SideBarLoadWait::markLoaded);
    new LibraryBadgeCounts(librarySideBar_, subSideBar_, menuController_, this);
    sideBarImportBridge_
        = std::make_unique<SideBarImportBridge>(librarySideBar_->dataSource(), subSideBar_->dataSource());
    // importCoordinator_ was made in initCollectionView; from here it reaches both side bars
    // through the bridge.
    importCoordinator_->setSideBars(sideBarImportBridge_.get());
    // Creates documentCommands_, documentMenus_ and zoomStep_, which the search, SafeBox and panel
    // steps below use.
    initDocumentCommands();
    initSearch();
    initSafeBox();
    initPanels();
    dialogs_ = new MainWindowDialogs(this);
    connect(sideBarLoadWait_, &SideBarLoadWait::ready, this, [this] { restoreLastState(); });
    // The wait is connected and started before either side bar starts loading.
    sideBarLoadWait_->start();
    librarySideBar_->start();
    subSideBar_->start();
}

// Every observer here is keyed to the window, so the destructor's removeObserver(window_) removes
// them all together.
void MainWindowController::registerObservers()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    center.observe(window_, QWSplitView::kToogledChangeNotification,
        [this](const platform::Notification &note) { onQWSplitViewToogledChange(note.object.value<QObject *>()); });
    center.observe(window_, QWDataSourceSortManager::kSortingChangeNotification,
        [this](const platform::Notification &) { onDataSourceSortingChange(); });
    center.observe(window_, QWViewSizeManager::kDisplayModeChangeNotification,
        [this](const platform::Notification &) { onDisplayModeChange(); });
    center.observe(window_, QWThemeManager::kThemeChangeNotification,
        [this](const platform::Notification &) { onQWThemeChangeNotification(); });
    // The notice carries the new title as its object; onUpdateLabCenterTitle ignores an empty one.
    center.observe(window_, QStringLiteral("UpdateLabCenterTitle"),
        [this](const platform::Notification &note) { onUpdateLabCenterTitle(note.object.toString()); });
    // Every changed user default arrives here; only the side bar item-count key triggers a
    // reaction.
    center.observe(
        window_, platform::UserDefaults::kKeyDidChangeNotification, [this](const platform::Notification &note) {
            if (note.object.toString() == SideBarSettings::kShowSideBarItemCountKey)
                onShowSideBarItemCountChange();
        });
    // Keeps the menu's full-screen item text in step with the window's state.
    connect(window_, &MainWindow::fullScreenChanged, this, [this](bool fullScreen) {
        if (menuController_)
            menuController_->itemFullScreen()->setText(
                localized(fullScreen ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen")));
    });
}

void MainWindowController::initWindow()
{
    // Closing then only hides the window; the controller deletes it in its destructor.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QStringLiteral("Paperloft 2"));
    window_->setTitleBarHeight(kTitleBarHeight);
    window_->setFullScreenButtonRightMargin(10);
    window_->setCenterFullScreenButton(true);
    window_->setVerticallyCenterTitle(true);
    window_->setMinSize(QSize(WindowGeometry::kMinimumWidth, WindowGeometry::kMinimumHeight));
    // The window draws its own bar, so the menus sit in it, after the
    // window's buttons.
    if (menuController_) {
        // The menu bar becomes a child of the drawn title bar rather than a native menu bar.
        menuController_->setParent(window_->titleBarView());
        menuController_->setNativeMenuBar(false);
        menuController_->adjustSize();
        // Placed at kMenuBarLeft and centred vertically in the title bar's height.
        menuController_->move(kMenuBarLeft, (int(kTitleBarHeight) - menuController_->height()) / 2);
        menuController_->show();
    }
}

void MainWindowController::restoreFrame()
{
    QScreen *screen = primaryScreen();
    // With no primary screen, the window keeps its default frame and the maximised state is not
    // restored.
    if (!screen)
        return;
    // WindowGeometry::restoredFrame receives the stored string, the primary screen's geometry and
    // the available area of every connected screen.
    QList<QRect> screens;
    for (QScreen *each : QGuiApplication::screens())
        screens.append(each->availableGeometry());
    const QString stored = AppSettings::mainWindowFrame();
    window_->setFrame(WindowGeometry::restoredFrame(stored, screen->geometry(), screens));
    // Set before the window shows: it then opens maximised, and the frame
    // above is where it goes when it leaves that state.
    if (AppSettings::mainWindowMaximized())
        window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
}

// While maximised or full screen, the normal geometry is stored, so a later start gets the frame
// the window returns to. With no primary screen, an empty screen rectangle is passed.
QString MainWindowController::storedWindowFrame() const
{
    QScreen *screen = primaryScreen();
    const QRect frame
        = window_->isMaximized() || window_->isFullScreen() ? window_->normalGeometry() : window_->geometry();
    return WindowGeometry::storedFrame(frame, screen ? screen->geometry() : QRect());
}

// Nesting: left split [side bar over its bottom bar | second split [second side bar | right split
// [top bar, document view, bottom bar | inspector]]]. The bars start without a parent and column()
// adopts them.
void MainWindowController::initPanes()
{
    sideBarView_ = emptyPane(QStringLiteral("sideBarView"));
    subSideBarView_ = new QWCoustomDrawBGView;
    subSideBarView_->setObjectName(QStringLiteral("subSideBarView"));
    centerView_ = new QWCoustomDrawBGView;
    centerView_->setObjectName(QStringLiteral("centerView"));
    rightView_ = emptyPane(QStringLiteral("rightView"));
    leftBottomToolBar_ = new PlacedBar(kBottomBarHeight, nullptr);
    centerViewToolBar_ = new PlacedBar(kTopBarHeight, nullptr);
    centerViewBottomToolBar_ = new PlacedBar(kBottomBarHeight, nullptr);
    // Held by a bar of the column: the split views reset the column's own
    // limits, and take the ones its layout reports from its parts.
    centerViewBottomToolBar_->setMinimumWidth(kCenterMinimum);

    // Each split view's first pane is the one that collapses. The right split view turns this
    // around in initSplitViews.
    leftSplitView_ = new QWSplitView;
    subSideBarSplitView_ = new QWSplitView;
    rightSplitView_ = new QWSplitView;
    leftSplitView_->addWidget(column(nullptr, sideBarView_, leftBottomToolBar_));
    leftSplitView_->addWidget(subSideBarSplitView_);
    subSideBarSplitView_->addWidget(subSideBarView_);
    subSideBarSplitView_->addWidget(rightSplitView_);
    rightSplitView_->addWidget(column(centerViewToolBar_, centerView_, centerViewBottomToolBar_));
    rightSplitView_->addWidget(rightView_);
    window_->setContentView(leftSplitView_);
}

void MainWindowController::initSplitViews()
{
    // The side bar's width is kept between kSideBarMinimum and kSideBarMaximum, and only pane 0
    // can collapse.
    leftSplitView_->setMinValue(kSideBarMinimum);
    leftSplitView_->setMaxValue(kSideBarMaximum);
    leftSplitView_->setCanCollapseIndex(0);
    applyLineColor(leftSplitView_, kLeftLineColor);
    bLeftSideBarExpand_ = AppSettings::leftSideBarExpand();
    const double width = AppSettings::leftSideBarWidth();
    // Open: the split expands at the stored width. Closed: it collapses with a last value of 0,
    // and its minimum comes from the stored width, which onApplicationWillExit later reads back.
    if (bLeftSideBarExpand_) {
        leftSplitView_->expandWithValue(width);
    } else {
        leftSplitView_->collapse();
        leftSplitView_->setLastValue(0);
        leftSplitView_->setMinValue(MainWindowState::sideBarMinimumWhenClosed(width, kSideBarMinimum));
    }

    // Equal minimum and maximum make the inspector a fixed kInspectorWidth. Divider and collapse
    // index 1 make the inspector, not the document column, the pane that folds away.
    rightSplitView_->setMinValue(kInspectorWidth);
    rightSplitView_->setMaxValue(kInspectorWidth);
    rightSplitView_->setMasterDividerIndex(1);
    rightSplitView_->setCanCollapseIndex(1);
    // Starts collapsed; only setBRightPropertyViewExpand or the split view itself opens it.
    rightSplitView_->collapse();

    subSideBarSplitView_->setMinValue(kSideBarMinimum);
    subSideBarSplitView_->setMaxValue(kSideBarMaximum);
    subSideBarSplitView_->setCanCollapseIndex(0);
    // The second side bar always opens expanded at its stored width.
    subSideBarSplitView_->expandWithValue(AppSettings::subLeftSideBarWidth());
    applyLineColor(subSideBarSplitView_, kSubLeftLineColor);
}

void MainWindowController::initCollectionView()
{
    // The collection view fills the centre pane through the layout added below.
    collectionView_ = new QWCollectionView(centerView_);
    documentViewDataSource_ = new DocumentViewDataSource(collectionView_, this);
    documentViewDataSource_->setMenuController(menuController_);
    // The data source reads the same section list documentSections_ holds, by pointer, so changes
    // made through documentSections_ show without copying.
    documentViewDataSource_->shareSections(&documentSections_.sections());
    collectionView_->setDelegate(documentViewDataSource_);
    collectionView_->setDataSource(documentViewDataSource_);
    // Needs the window and centre view; it is given the side bars later, in windowDidLoad.
    importCoordinator_ = new ImportCoordinator(*fileImportQueue_, window_, centerView_, this);
    auto *layout = new QVBoxLayout(centerView_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(collectionView_);
    if (menuController_) {
        // The Document menu shows what the kind of content shown allows.
        QPointer<QAction> documentMenu = menuController_->itemDocumentMenu();
        keepKeyOfHiddenItem(window_, menuController_->commandItem(MenuCommand::MoveToTrash));
        // On each item-view type change, every Document menu item that has a data tag is shown or
        // hidden by documentMenuItemVisible. Items without data are never touched.
        QWViewSizeManager::viewSizeManager().setDocumentMenuUpdater([documentMenu](ItemViewType itemViewType) {
            if (!documentMenu)
                return;
            for (QAction *item : documentMenu->menu()->actions())
                if (item->data().isValid())
                    item->setVisible(QWViewSizeManager::documentMenuItemVisible(itemViewType, item->data().toInt()));
        });
    }
}

// The inspector fills the right pane; the window's answers to its title,
// flag, rating and folder fields are set with the panels.
void MainWindowController::initPropertyView()
{
    propertyViewController_ = new PropertyViewController(rightView_);
    auto *layout = new QVBoxLayout(rightView_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(propertyViewController_);
    propertyViewController_->setDocumentEdits(documentEdits_.get());
    propertyViewController_->setAutoCompletedWindowRegistrar([](QWidget *window) {
        if (QWApp *app = QWApp::sharedApplication())
            app->setAutoCompletedWindow(window);
    });
    propertyViewController_->setCollectionView(collectionView_);
    // The callback hands the data source the inspector's open state at the moment it asks, not a
    // copy taken now.
    documentViewDataSource_->setPropertyViewController(
        propertyViewController_, [this] { return bRightPropertyViewExpand_; });
    // Non-empty items replace what the inspector shows for that view type. The inspector refreshes
    // only while it is open; an empty list only refreshes.
    WindowCommandHooks::hooks().showInfo.set(
        window_, [this](const QList<QWItemDataPtr> &items, ItemViewType itemViewType) {
            if (!items.isEmpty())
                propertyViewController_->showItemDatas({items.begin(), items.end()}, itemViewType);
            if (bRightPropertyViewExpand_)
                propertyViewController_->refreshDatas();
        });
}

// The callbacks reach toolBar_, which initPanelToolBar creates next. They read it only when
// called, so building the tiles first is allowed.
void MainWindowController::initTiles()
{
    BoardTiles::Window window;
    window.window = window_;
    window.toolBar = centerViewToolBar_;
    window.library = librarySideBar_->dataSource();
    window.collectionView = collectionView_;
    window.sections = &documentSections_;
    window.documentView = documentViewDataSource_;
    window.menuBar = menuController_;
    // Reads the sort reactions' last inner display mode each time it is asked.
    window.innerDisplayMode = [reactions = sortReactions_.get()] { return reactions->lastInnerDisplayMode(); };
    window.showTileDocumentsBar = [this](QWidget *back) { toolBar_->showTileDocumentsButtons(back); };
    window.showNode = [this](const QWNode &node) {
        onSideBarNodeChange(node);
        toolBar_->showButtonsForNode(node.nodeType());
    };
    tiles_ = new BoardTiles(std::move(window), this);
}

// The tool bar copies tiles_ into its backShown callback at build time. For that reason initPanels
// runs initTiles before this.
void MainWindowController::initPanelToolBar()
{
    WindowToolBar::Window window;
    window.topBar = centerViewToolBar_;
    window.sideBarBottomBar = leftBottomToolBar_;
    window.library = librarySideBar_->dataSource();
    window.viewMode = btnViewMode_;
    window.centreTitle = labCenterTitle_;
    window.menuBar = menuController_;
    window.sections = &documentSections_;
    window.documentView = documentViewDataSource_;
    window.sideBarOpen = [this] { return bLeftSideBarExpand_; };
    window.backShown = [tiles = tiles_] { return tiles->backShown(); };
    toolBar_ = new WindowToolBar(std::move(window), this);
}

// Uses documentCommands_ and documentMenus_, which initDocumentCommands made earlier in
// windowDidLoad.
void MainWindowController::initSelectionPanel()
{
    SelectionPanelHost::Window window;
    window.documentView = centerView_;
    window.shown = documentViewDataSource_;
    window.commands = documentCommands_;
    window.menus = documentMenus_;
    window.menuBar = menuController_;
    auto *panel = new SelectionPanelHost(std::move(window), this);
    selectionPanelHost_ = panel;
    // The show-action-window hook is tied to the panel and shows or hides it.
    WindowCommandHooks::hooks().showActionWindow.set(panel, [panel](bool show) { panel->setShown(show); });
}

void MainWindowController::initScanner()
{
    auto *scan = new ScanCommand(window_, this);
    // The scan hook is tied to the scan object and runs it on request.
    WindowCommandHooks::hooks().scan.set(scan, [scan] { scan->run(); });
}

void MainWindowController::connectDocumentEdits()
{
    // Work on many documents an earlier run left unfinished is finished or
    // taken back whole before anything shows the documents.
    const QString settled = unfinishedwork::settleAtStart(*documentEdits_);
    // The settle message is queued and told one event-loop turn later through tellStartWords. That
    // function holds it while a Trash check is running.
    if (!settled.isEmpty()) {
        startWords_.append(settled);
        platform::dispatch::async(window_, [this] { tellStartWords(); });
    }
    // The edits outlive the window, whose item views reach them.
    ItemTagPopover::install(window_);
    // Item views apply their document changes through the shared edits, by pointer.
    QWSectionItemView::hooks().editDocuments.set(window_,
        [edits = documentEdits_.get()](const std::vector<DBFileInfo *> &documents, const DocumentChange &change) {
            return edits->apply(documents, change);
        });
}

void MainWindowController::checkTrashAtStart()
{
    // While this flag is set, tellStartWords holds every queued message, so all start messages are
    // told together once the check answers.
    trashCheckUnderWay_ = true;
    TrashFileCheck::check(*documentEdits_, window_, [this](const TrashFileCheck::Outcome &outcome) {
        trashCheckUnderWay_ = false;
        startWords_.append(TrashFileCheck::startWords(outcome));
        tellStartWords();
        // The Trash, when shown, marks them.
        if (!outcome.goneTitles.isEmpty())
            collectionView_->viewport()->update();
    });
}

// Shows the queued start messages in one side bar alert, each pair separated by a blank line. With
// "A", "" and "B" queued, the empty one is dropped and "A\n\nB" is told.
void MainWindowController::tellStartWords()
{
    startWords_.removeAll(QString());
    // Nothing is told while the Trash check runs; its callback calls this again. An empty queue
    // shows no alert.
    if (trashCheckUnderWay_ || startWords_.isEmpty())
        return;
    showSideBarAlert(window_, startWords_.join(QStringLiteral("\n\n")));
    startWords_.clear();
}

void MainWindowController::initSearch()
{
    MainWindowSearch::Window window;
    window.window = window_;
    window.titleBar = window_->titleBarView();
    window.librarySideBar = librarySideBar_->dataSource();
    window.subSideBar = subSideBar_->dataSource();
    // A search ended shows the node in the view the user gave it meanwhile,
    // not in the one it had when it was last left.
    window.showNode = [this](const QWNode &node) { nodeDocumentsRoad_->showNodeAgain(node); };
    window.refill = [this] { refillFromShownDocuments(); };
    // Gives the width of the open side bar, or nothing while it is closed or not yet made.
    window.openSideBarWidth = [this]() -> std::optional<int> {
        if (bLeftSideBarExpand_ && sideBarView_)
            return sideBarView_->width();
        return std::nullopt;
    };
    // The menus are found as the AppMenuController child that initWindow placed in the title bar.
    window.menus = [this]() -> const QWidget * { return window_->titleBarView()->findChild<AppMenuController *>(); };
    search_ = new MainWindowSearch(std::move(window), this);
    // Find from the menu goes to the search's menu click.
    WindowCommandHooks::hooks().find.set(search_, [search = search_] { search->menuSearchClick(); });
    // Searching a smart folder passes only its node on to the search; the query and predicate
    // arguments are not used.
    SmartFolderCommands::doSearchBySmartFolderNode()
        = [search = search_](const std::shared_ptr<DBNode> &smartFolder, const SmartFolderContentQuery &,
              const platform::objectstore::PredicatePtr &) { search->searchSmartFolder(smartFolder); };
}

void MainWindowController::initSafeBox()
{
    MainWindowSafeBox::Window window;
    window.window = window_;
    window.centerView = centerView_;
    window.centerViewToolBar = centerViewToolBar_;
    window.librarySideBar = librarySideBar_->dataSource();
    window.documentSections = &documentSections_;
    window.collectionView = collectionView_;
    window.documentEdits = documentEdits_.get();
    window.reloadDocuments = [view = documentViewDataSource_] { view->reloadView(); };
    window.showNodeAgain = [this] {
        // Does nothing when the library has no SafeBox node.
        if (QWNode *node = librarySideBar_->dataSource()->safeBoxNode())
            nodeDocumentsRoad_->showNodeAgain(*node);
    };
    // Re-runs the selection handler so the status line matches the current selection.
    window.updateStatusLine = [this] { documentViewDataSource_->collectionViewItemDidSelected(collectionView_); };
    window.removeDocuments = [this](const QList<QWItemDataPtr> &items, std::function<void()> left) {
        documentCommands_->removeItems(items, std::move(left));
    };
    window.alert = [this](const QString &message) { showSideBarAlert(window_, message); };
    // The application that made this window owns it, and outlives it.
    if (AppDelegate *delegate = AppDelegate::sharedDelegate()) {
        window.recordedDisk = [delegate] { return delegate->safeBoxDisk(); };
        window.recordedSession = [delegate] { return delegate->tmpSBDicInfo(); };
        window.record = [delegate](const QString &disk, const QVariantMap &session) {
            delegate->setSafeBoxDisk(disk);
            delegate->setTmpSBDicInfo(session);
        };
    }
    safeBox_ = new MainWindowSafeBox(std::move(window), this);
    WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    // Both SafeBox hooks are tied to the SafeBox object.
    hooks.copyToSafeBox.set(
        safeBox_, [safeBox = safeBox_](const QList<QWItemDataPtr> &items) { safeBox->copyToSafeBox(items); });
    hooks.deleteFromSafeBox.set(
        safeBox_, [safeBox = safeBox_](const QList<QWItemDataPtr> &items) { safeBox->deleteFromSafeBox(items); });
    // Registered on the controller, not the window, so the destructor's removeObserver(this)
    // removes it.
    platform::NotificationCenter::defaultCenter().observe(this, QWApp::kMonitorResignWindowResign,
        [this](const platform::Notification &) { onMonitorResignWindowResign(); });
}

// The tag editor's and the view options' pop-overs close themselves on the
// same notice.
void MainWindowController::onMonitorResignWindowResign()
{
    // Each is checked because either may be unset when the notice arrives.
    if (search_)
        search_->destroySearchResultPopver();
    if (safeBox_)
        safeBox_->closeSettingPopover();
}

// The panels over the document view, and the document view's answers from
// the window around it.
void MainWindowController::initPanels()
{
    // The navigation button is made before the hookup, tiles, tool bar and panels that follow.
    navButton_ = std::make_unique<QWNavButton>();
    initDocumentViewHookup();
    initTiles();
    initPanelToolBar();
    initSelectionPanel();
    // The inspector's handler is given the whole controller.
    propertyViewController_->setDelegate(new InspectorHandlers(*this, this));
    initSideBarReactions();
    // Menu enablement is updated once every command object and panel exists.
    if (menuController_)
        menuController_->updateEnablement();
}

// Built from both side bars' data sources, the split view, the paint gate and the title label and
// view button made earlier.
void MainWindowController::initNodeDocumentsRoad()
{
    NodeDocumentsRoad::Window window;
    window.window = window_;
    window.librarySideBar = librarySideBar_->dataSource();
    window.subSideBar = subSideBar_->dataSource();
    window.subSideBarSplitView = subSideBarSplitView_;
    window.collectionView = collectionView_;
    window.documentView = documentViewDataSource_;
    window.sections = &documentSections_;
    window.documentEdits = documentEdits_.get();
    window.paintGate = nextPaintGate_;
    window.centreTitle = labCenterTitle_;
    window.viewMode = btnViewMode_;
    window.menuBar = menuController_;
    // The search and the SafeBox come after the road.
    window.searchNodeChange = [this](bool secondSideBar) {
        if (search_)
            search_->onNodeChange(secondSideBar);
    };
    // safeBox_ is set later in windowDidLoad; these callbacks read it only when the road calls
    // them.
    window.leaveSafeBoxNode = [this] { safeBox_->leaveSafeBoxNode(); };
    window.showSafeBoxNode = [this] { safeBox_->showForSafeBoxNode(); };
    window.showLibraryNavIcon = [this](const QWNode &node) { showLibraryNavIcon(node); };
    window.documentsShown = [this] { emit nodeDocumentsShown(); };
    window.noDocumentViewChange = [this](bool shown) { emit noDocumentViewChange(shown); };
    // False while the tiles are not yet made.
    window.showOpenTileAgain = [this] { return tiles_ && tiles_->showOpenTileAgain(); };
    nodeDocumentsRoad_ = new NodeDocumentsRoad(std::move(window), this);
    initTagChangeFollower();
}

void MainWindowController::initTagChangeFollower()
{
    TagChangeFollower::Window window;
    window.collectionView = collectionView_;
    // Returns an empty list when there is no library selection, the selected node does not open
    // the second side bar, the second side bar shows another tree, or a global search string is
    // set. Otherwise it returns the selected rows that are tags or tag groups.
    window.shownTagRows = [this]() -> QList<QWNode *> {
        const QWNode *library = librarySideBar_->dataSource()->selectedNode();
        SubSideBarDataSource *second = subSideBar_->dataSource();
        // A search shows what it found, not a tag's documents.
        if (!library || !NodeKind::of(library->nodeType()).opensSecondSideBar()
            || second->shownTree() != SecondSideBarTree::Tags
            || (search_ && !search_->run().globleSearchLastString().isEmpty()))
            return {};
        QList<QWNode *> rows;
        for (QWNode *row : second->selectedNodes()) {
            if (row->nodeType() == QWNodeTypeTag || row->nodeType() == QWNodeTypeTagGroup)
                rows.append(row);
        }
        return rows;
    };
    // At once: what reads the shown list after the notice finds it changed.
    window.dropItems
        = [this](const QList<QWItemDataPtr> &items) { documentViewDataSource_->removeDocuments(items, false); };
    new TagChangeFollower(std::move(window), this);
}

// Both overloads hand the node to the road, which does the showing.
void MainWindowController::onSideBarNodeChange(const NodeContent &node)
{
    nodeDocumentsRoad_->showNode(node);
}

void MainWindowController::onSideBarNodeChange(const QWNode &node)
{
    nodeDocumentsRoad_->showNode(node);
}

void MainWindowController::showLibraryNode(QWNode *node)
{
    nodeDocumentsRoad_->showLibraryNode(node);
}

void MainWindowController::refillFromShownDocuments()
{
    nodeDocumentsRoad_->refillFromShownDocuments();
}

bool MainWindowController::hasDocumentsToShow() const
{
    return nodeDocumentsRoad_->hasDocumentsToShow();
}

// The tool bar exists only after initPanels, so this does nothing before then.
void MainWindowController::showLibraryNavIcon(const QWNode &node)
{
    if (toolBar_)
        toolBar_->showLibraryNavIcon(node.nodeType(), node.themeIcon());
}

// Takes search_ and zoomStep_, which initSearch and initDocumentCommands set before initPanels
// runs.
void MainWindowController::initDocumentViewHookup()
{
    DocumentViewHookup::Window window;
    window.window = window_;
    window.centerView = centerView_;
    window.collectionView = collectionView_;
    window.documentView = documentViewDataSource_;
    window.zoomStep = zoomStep_;
    window.librarySideBar = librarySideBar_->dataSource();
    window.subSideBar = subSideBar_->dataSource();
    window.search = search_;
    // Both back-button callbacks reach tiles_, which initTiles makes right after this hookup.
    window.backButtonVisible = [this] { return tiles_->backOnScreen(); };
    window.onBackButtonClick = [this] { tiles_->back(); };
    window.setSideBarExpanded = [this](bool expand) { setBLeftSideBarExpand(expand); };
    // With a library node selected, it is shown again reading the typed text. Otherwise the
    // collection view just reloads.
    window.showWithTypedText = [this] {
        if (const QWNode *node = librarySideBar_->dataSource()->selectedNode())
            nodeDocumentsRoad_->showNodeAgain(*node, NodeDocumentsRoad::Reading::TypedText);
        else
            collectionView_->reloadData();
    };
    documentViewHookup_ = new DocumentViewHookup(std::move(window), this);
    // Each nodeDocumentsShown, which the road emits through documentsShown, makes the file states
    // read the newly shown documents.
    auto *fileStates = new ShownFileStates({collectionView_, &documentSections_, documentEdits_}, this);
    connect(this, &MainWindowController::nodeDocumentsShown, fileStates, &ShownFileStates::readShown);
}

void MainWindowController::initSideBarReactions()
{
    SideBarReactions::Window window;
    window.librarySideBar = librarySideBar_->dataSource();
    window.subSideBar = subSideBar_->dataSource();
    window.documentEdits = documentEdits_.get();
    window.collectionView = collectionView_;
    // The file URIs are turned into places in the shown sections, then those places are removed
    // from the list.
    window.takeOutOfShownList = [this](const QStringList &fileInfoURIs) {
        documentCommands_->removeItemDataWithIndexSets(documentViewDataSource_->placesOfDocuments(fileInfoURIs));
    };
    // A drop tells as the menu's Put Back does.
    window.alert = [this](const QString &message) { documentCommands_->alert(message); };
    new SideBarReactions(std::move(window), this);
}

void MainWindowController::initDocumentCommands()
{
    documentCommands_ = new DocumentCommands(*this, this);
    documentMenus_ = new DocumentMenus(*this, *documentCommands_, menuController_, this);
    zoomStep_ = new ZoomStep(collectionView_, this);
    // The zoom step marks every item in every section so its resource reloads at the new size.
    zoomStep_->setMarkItemsForReload([this] {
        for (const QWSectionDataPtr &section : documentSections_.sections())
            for (const QVariant &data : section->datas())
                if (const QWItemDataPtr item = data.value<QWItemDataPtr>())
                    item->setBNeedReloadResource(true);
    });
    documentViewDataSource_->setContextMenuProvider(
        [this](QWidget *parent) { return documentMenus_->rightClickMenu(parent); });
    // A double click and Open take one road, which notes the opening; the
    // road shows its own alerts, so the item view is told it was handled.
    documentCommands_->launchFile = QWSectionItemView::hooks().openFile.fallback();
    QWSectionItemView::hooks().openFile.set(
        documentCommands_, [commands = documentCommands_](const QString &path, const std::function<void()> &) {
            commands->openFile(path);
            return true;
        });
    SideBarDataSource *library = librarySideBar_->dataSource();
    // The library's requests to add an index folder and to empty the Trash go straight to the
    // commands.
    connect(
        library, &SideBarDataSource::addIndexFolderRequested, documentCommands_, &DocumentCommands::menuAddIndexFolder);
    connect(library, &SideBarDataSource::emptyTrashRequested, documentCommands_, &DocumentCommands::menuEmptyTrash);
    initDialogCommands();
    initMenuCommands();
}

void MainWindowController::initMenuCommands()
{
    MenuCommands::Window window;
    window.menus = menuController_;
    window.documentCommands = documentCommands_;
    window.zoomStep = zoomStep_;
    window.viewModeMenu = btnViewModeMenu_;
    window.collectionView = collectionView_;
    window.librarySideBar = librarySideBar_->dataSource();
    window.subSideBar = subSideBar_->dataSource();
    window.window = window_;
    // The toggles go through the setters, so split view, menu text, button image and nav placement
    // all follow.
    window.toggleSideBar = [this] { setBLeftSideBarExpand(!bLeftSideBarExpand_); };
    window.toggleInspector = [this] { setBRightPropertyViewExpand(!bRightPropertyViewExpand_); };
    window.displayModeChanged = [this] { onDisplayModeChange(); };
    window.sortingChanged = [this] { onDataSourceSortingChange(); };
    menuCommands_ = new MenuCommands(std::move(window), this);
}

void MainWindowController::initDialogCommands()
{
    DialogCommands::Window window;
    window.window = window_;
    window.documentEdits = documentEdits_.get();
    window.librarySideBar = librarySideBar_->dataSource();
    window.subSideBar = subSideBar_->dataSource();
    window.showNode = [this](const QWNode &node) { nodeDocumentsRoad_->showNodeAgain(node); };
    // No Qt parent; ownership stays with the unique pointer, which the destructor resets.
    dialogCommands_ = std::make_unique<DialogCommands>(std::move(window), nullptr);
}

void MainWindowController::initWindowUI()
{
    labItemCount_ = new QLabel(centerViewBottomToolBar_);
    labItemCount_->setAlignment(Qt::AlignCenter);
    // Both labels are centred by their bars' BarCentring, which keeps their
    // height and line and takes the width given here as the one they want.
    labItemCount_->setGeometry(0, 4, 200, 18);
    // The data source writes the item count into this label.
    documentViewDataSource_->setStatusLabel(labItemCount_);
    labCenterTitle_ = new QLabel(centerViewToolBar_);
    labCenterTitle_->setAlignment(Qt::AlignCenter);
    labCenterTitle_->setGeometry(0, 2, kTitleWidth, kTopBarHeight - 2);
}

void MainWindowController::initToolBarUI()
{
    btnShowHideSideBar_ = barButton(centerViewToolBar_, localized(QStringLiteral("Show or hide the side bar")));
    // The side bar button sits at the bar's left edge. The bar's resize callback below places the
    // right-hand two.
    btnShowHideSideBar_->move(0, 3);
    connect(btnShowHideSideBar_, &QToolButton::clicked, this, [this] { setBLeftSideBarExpand(!bLeftSideBarExpand_); });
    btnShowHidePropertyView_ = barButton(centerViewToolBar_, localized(QStringLiteral("Show or hide the inspector")));
    connect(btnShowHidePropertyView_, &QToolButton::clicked, this, [this] { onRightButtonAction(); });
    btnViewMode_ = barButton(centerViewToolBar_, localized(QStringLiteral("View options")));
    btnViewMode_->setObjectName(QStringLiteral("btnViewMode"));

    btnViewModeMenu_ = new QMenu(window_);
    // Tags 1 and 2 are the display modes; 3 and 4 mark the two submenus. onDisplayModeChange and
    // onDataSourceSortingChange find the items by these tags.
    addTagged(btnViewModeMenu_, QStringLiteral("as Icons"), 1);
    addTagged(btnViewModeMenu_, QStringLiteral("as List"), 2);
    QMenu *sectionOrder = btnViewModeMenu_->addMenu(localized(QStringLiteral("Order Sections")));
    sectionOrder->menuAction()->setData(3);
    addTagged(sectionOrder, QStringLiteral("Ascending"), MenuStates::kAscendingTag);
    addTagged(sectionOrder, QStringLiteral("Descending"), MenuStates::kDescendingTag);
    QMenu *itemSort = btnViewModeMenu_->addMenu(localized(QStringLiteral("Sort By")));
    itemSort->menuAction()->setData(4);
    // Sort By copies the main menu's sort fields with the same tags; fields without data are
    // skipped.
    if (menuController_)
        for (QAction *field : menuController_->itemSortBy()->menu()->actions())
            if (field->data().isValid())
                addTagged(itemSort, field->text(), field->data().toInt());

    // The cast holds because initPanes created this bar as a PlacedBar.
    auto *topBar = static_cast<PlacedBar *>(centerViewToolBar_);
    topBar->onResize = [this](int width) {
        btnShowHidePropertyView_->move(width - kButtonWidth, 3);
        btnViewMode_->move(width - 2 * kButtonWidth, 3);
    };
    // The count keeps clear of the zoom slider in a narrow window.
    new BarCentring(centerViewBottomToolBar_, {labItemCount_});
}

// The chrome is given the window's parts and the side bar's open state, and applies images and
// theme to them later.
void MainWindowController::initChrome()
{
    WindowChrome::Window parts;
    parts.window = window_;
    parts.menuBar = menuController_.data();
    parts.centerView = centerView_;
    parts.centerViewToolBar = centerViewToolBar_;
    parts.centerViewBottomToolBar = centerViewBottomToolBar_;
    parts.leftBottomToolBar = leftBottomToolBar_;
    parts.subSideBarView = subSideBarView_;
    parts.collectionView = collectionView_;
    parts.showHideSideBar = btnShowHideSideBar_;
    parts.showHideInspector = btnShowHidePropertyView_;
    parts.viewMode = btnViewMode_;
    parts.centreTitle = labCenterTitle_;
    parts.itemCount = labItemCount_;
    parts.sideBarOpen = [this] { return bLeftSideBarExpand_; };
    chrome_ = std::make_unique<WindowChrome>(std::move(parts));
}

// Runs once, on the side bar wait's ready signal. Menus and buttons first take the current display
// and sort states, then the last library selection is restored.
void MainWindowController::restoreLastState()
{
    btnShowHideSideBar_->setChecked(bLeftSideBarExpand_);
    onDisplayModeChange();
    onDataSourceSortingChange();
    // The paint gate holds until the next paint before the selection is restored.
    nextPaintGate_->holdUntilNextPaint();
    librarySideBar_->restoreSelection(AppSettings::lastSelectedLibraryInfo());
    platform::NotificationCenter::defaultCenter().post(
        librarynotice::kRefreshItemCountNotification, QStringLiteral("All"));
    restored_ = true;
    emit restoredLastState();
}

void MainWindowController::setBLeftSideBarExpand(bool expand)
{
    // Setting the current state does nothing, so the button, split view and menu text are touched
    // only on a real change.
    if (expand == bLeftSideBarExpand_)
        return;
    bLeftSideBarExpand_ = expand;
    if (expand)
        leftSplitView_->expand();
    else
        leftSplitView_->collapse();
    if (menuController_)
        menuController_->itemShowHideSideBar()->setText(
            expand ? QStringLiteral("Hide SideBar") : QStringLiteral("Show SideBar"));
    chrome_->applySideBarButtonImage();
    adjustLeftViewPosition();
}

// Opening refreshes the inspector so it shows the current selection. Closing only collapses the
// pane.
void MainWindowController::setBRightPropertyViewExpand(bool expand)
{
    if (expand == bRightPropertyViewExpand_)
        return;
    bRightPropertyViewExpand_ = expand;
    if (expand) {
        rightSplitView_->expand();
        propertyViewController_->refreshDatas();
    } else {
        rightSplitView_->collapse();
    }
}

void MainWindowController::onRightButtonAction()
{
    setBRightPropertyViewExpand(!bRightPropertyViewExpand_);
    // The narrower view keeps the document the inspector shows in sight.
    if (!collectionView_->selectedIndexs().isEmpty())
        collectionView_->scrollItemWithSectionIndexSet(collectionView_->selectedIndexs().first());
}

// The split view may be folded by the user's drag, so the left flag is read back from it. Toggles
// of the second split view are ignored.
void MainWindowController::onQWSplitViewToogledChange(QObject *splitView)
{
    if (splitView == leftSplitView_) {
        bLeftSideBarExpand_ = leftSplitView_->isExpand();
        adjustLeftViewPosition();
    } else if (splitView == rightSplitView_) {
        adjustRightViewPosition();
        // The inspector opened or closed: it and the status line catch up
        // with the selection. The split views announce their first layout
        // before the document view is made.
        if (documentViewDataSource_)
            documentViewDataSource_->collectionViewItemDidSelected(collectionView_);
    }
}

void MainWindowController::adjustLeftViewPosition()
{
    // The split views announce their first layout before the bars exist.
    if (btnShowHideSideBar_)
        btnShowHideSideBar_->setChecked(bLeftSideBarExpand_);
    if (toolBar_)
        toolBar_->placeLibraryNav();
}

// Repaints only the bottom strip of the content view, kBottomBarHeight pixels tall.
void MainWindowController::adjustRightViewPosition()
{
    if (QWidget *content = window_->contentView())
        content->update(0, content->height() - kBottomBarHeight, content->width(), kBottomBarHeight);
}

// Sets the check marks in the view options' Sort By (tag 4) and Order Sections (tag 3) submenus,
// and in the main menus, from the shared sort settings.
void MainWindowController::onDataSourceSortingChange()
{
    const QWDataSourceSortManager &sorting = QWDataSourceSortManager::shareDataSourceSortManager();
    const int fileSortType = sorting.fileSortType();
    const bool fileAscending = sorting.fileAscending();
    const bool groupAscending = sorting.groupAscending();
    if (QAction *itemSort = MenuStates::actionWithTag(btnViewModeMenu_, 4))
        MenuStates::setSortFieldStates(itemSort->menu(), fileSortType, fileAscending);
    if (QAction *sectionOrder = MenuStates::actionWithTag(btnViewModeMenu_, 3))
        MenuStates::setOrderStates(sectionOrder->menu(), groupAscending, false);
    if (menuController_)
        menuController_->setSortStates(fileSortType, fileAscending, groupAscending);
    // The sort settings change before the tool bar's buttons exist.
    if (toolBar_)
        toolBar_->selectGrouping(sorting.groupSortType());
}

void MainWindowController::onDisplayModeChange()
{
    const int displayMode = QWViewSizeManager::viewSizeManager().displayMode();
    // Only mode 1 counts as the icon view; every other mode marks List and gives the list tool
    // tip.
    const bool iconView = displayMode == 1;
    if (QAction *icon = MenuStates::actionWithTag(btnViewModeMenu_, 1))
        icon->setChecked(iconView);
    if (QAction *list = MenuStates::actionWithTag(btnViewModeMenu_, 2))
        list->setChecked(!iconView);
    if (menuController_)
        menuController_->setDisplayModeStates(displayMode);
    btnViewMode_->setToolTip(localized(iconView ? QStringLiteral("Icon view") : QStringLiteral("List view")));
    chrome_->applyViewModeImage();
    // Region selection changes only for the icon and list modes; any other mode leaves it as it
    // was.
    if (displayMode == QWViewSizeManager::kDisplayModeIcon || displayMode == QWViewSizeManager::kDisplayModeList)
        collectionView_->setAllowRegionSelection(iconView);
}

// Reapplies the nav icon for the current selection, both divider colours and the chrome's theme,
// then repaints the window.
void MainWindowController::onQWThemeChangeNotification()
{
    if (const QWNode *node = librarySideBar_ ? librarySideBar_->dataSource()->selectedNode() : nullptr)
        showLibraryNavIcon(*node);
    applyLineColor(leftSplitView_, kLeftLineColor);
    applyLineColor(subSideBarSplitView_, kSubLeftLineColor);
    chrome_->applyTheme();
    window_->update();
}

void MainWindowController::onShowSideBarItemCountChange()
{
    platform::NotificationCenter::defaultCenter().post(librarynotice::kRefreshItemCountNotification);
    sideBarView_->update();
    subSideBarView_->update();
}

// An empty title leaves the current one in place.
void MainWindowController::onUpdateLabCenterTitle(const QString &title)
{
    if (!title.isEmpty())
        labCenterTitle_->setText(title);
}

// True while a change in steps, a second side bar merge, or any Empty Trash is under way.
bool MainWindowController::isChangingLibrary() const
{
    return documentEdits_->isApplyingSteps() || (subSideBar_ && subSideBar_->dataSource()->isMerging())
        || TrashEmptying::isAnyUnderWay();
}

void MainWindowController::setQuitPace(bool atQuitPace)
{
    // During a quit, each slice of a change in steps gets kQuitStepBudget instead of the usual
    // budget.
    documentEdits_->setStepBudget(atQuitPace ? kQuitStepBudget : DocumentEdits::kStepBudget);
}

void MainWindowController::finishLibraryChanges()
{
    // An Empty Trash stops before its next file and marks what it moved.
    TrashEmptying::finishUnderWay();
    documentEdits_->finishSteps();
    if (subSideBar_)
        subSideBar_->dataSource()->finishMergeUnderWay();
}

MainWindowController::LibraryChangeProgress MainWindowController::libraryChangeProgress() const
{
    // Adds up the document steps and the tag merge. With steps at 30 of 100 and a merge at 5 of
    // 20, the result reads "the change of the documents and the merge of tags", 35 of 120. With
    // neither running, it gives an empty text and 0 of 0.
    const DocumentEdits::StepsProgress steps = documentEdits_->stepsProgress();
    const SubSideBarMerge::Progress merge
        = subSideBar_ ? subSideBar_->dataSource()->mergeProgress() : SubSideBarMerge::Progress {};
    QStringList what;
    if (steps.total > 0)
        what.append(localized(QStringLiteral("the change of the documents")));
    if (merge.total > 0)
        what.append(localized(QStringLiteral("the merge of tags")));
    return {what.join(localized(QStringLiteral(" and "))), qint64(steps.done + merge.done),
        qint64(steps.total + merge.total)};
}

void MainWindowController::onApplicationWillExit()
{
    SideBarDataSource *library = librarySideBar_->dataSource();
    // The library side bar is told of the exit before the sort and view-size settings are saved.
    library->appWillExit();
    QWDataSourceSortManager::shareDataSourceSortManager().saveSettingToDisk();
    QWViewSizeManager::viewSizeManager().saveSettingToDisk();
    MainWindowState::ExitState state;
    // An empty map is stored when the library has no last selection.
    state.lastSelectedInfo = library->lastSelectedInfo().value_or(QVariantMap());
    if (const QWNode *selected = library->selectedNode())
        state.selectedNodeType = selected->nodeType();
    const QList<int> leftWidths = leftSplitView_->sizes();
    state.leftSideBarExpand = bLeftSideBarExpand_;
    // A closed side bar is stored at the width it opens at again.
    state.leftSideBarWidth = bLeftSideBarExpand_ && !leftWidths.isEmpty()
        ? leftWidths.first()
        : std::max(leftSplitView_->lastValue(), leftSplitView_->minValue());
    const QList<int> subWidths = subSideBarSplitView_->sizes();
    // Stores 0 when the split view reports no sizes.
    state.subSideBarWidth = subWidths.isEmpty() ? 0 : subWidths.first();
    state.maximized = window_->isMaximized();
    MainWindowState::saveOnExit(state);
}
