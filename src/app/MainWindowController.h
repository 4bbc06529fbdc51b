#pragma once

#include "app/MainWindowState.h"
#include "documents/DocumentSections.h"

#include "controls/INAppStoreWindow.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class AppMenuController;
class BoardTiles;
class DialogCommands;
class DocumentCommands;
class DocumentEdits;
class DocumentMenus;
class ZoomStep;
class DocumentViewDataSource;
class DocumentViewHookup;
class PropertyViewController;
class NextPaintGate;
class NodeDocumentsRoad;
class ImportCoordinator;
class LibrarySideBarHookup;
class MainWindowDialogs;
class MainWindowSearch;
class MainWindowSafeBox;
class MenuCommands;
class QMenu;
class QToolButton;
class QWCollectionView;
class QWFileImportQueue;
class QWNavButton;
class QWSplitView;
class SideBarImportBridge;
class SideBarLoadWait;
class SubSideBarHookup;
class SortReactions;
class WindowChrome;
class SelectionPanelHost;
class WindowToolBar;
class QWNode;
struct NodeContent;

// The main window itself: it holds the menu bar, so closing it is a request
// to quit, which it hands on instead of closing.
class MainWindow : public INAppStoreWindow {
    Q_OBJECT
public:
    using INAppStoreWindow::INAppStoreWindow;

signals:
    // The window was closed and put away; the program goes on.
    void closed();
    void fullScreenChanged(bool fullScreen);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
};

// The controller of the one main window: builds its panes, bars and split
// views, restores its frame and last state, keeps its buttons and menus in
// step with the settings, and saves its state when the program ends.
// The document view answers through its own data source; imports are
// coordinated by the window's import coordinator.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr double kSideBarMinimum = 120;
    static constexpr double kSideBarMaximum = 400;
    static constexpr double kInspectorWidth = 280;
    // The documents' column keeps room for a status line such as "888 of
    // 888 selected" beside the thumbnail slider, whatever the side bars and
    // the inspector take; the side bars' default widths and the inspector
    // leave it exactly this much in the smallest window.
    static constexpr int kCenterMinimum = 316;
    explicit MainWindowController(AppMenuController *menuController, QObject *parent = nullptr);
    ~MainWindowController() override;

    MainWindow *window() const { return window_; }
    QWFileImportQueue &fileImportQueue() const { return *fileImportQueue_; }

    bool bLeftSideBarExpand() const { return bLeftSideBarExpand_; }
    void setBLeftSideBarExpand(bool expand);
    bool bRightPropertyViewExpand() const { return bRightPropertyViewExpand_; }
    void setBRightPropertyViewExpand(bool expand);
    void onRightButtonAction();

    QWSplitView *leftSplitView() const { return leftSplitView_; }
    QWSplitView *subSideBarSplitView() const { return subSideBarSplitView_; }
    QWSplitView *rightSplitView() const { return rightSplitView_; }
    QWidget *centerView() const { return centerView_; }
    QWidget *centerViewToolBar() const { return centerViewToolBar_; }
    // The SafeBox's panel, list, sheets and lock (MainWindowSafeBox.cpp).
    MainWindowSafeBox *safeBox() const { return safeBox_; }
    QWCollectionView *collectionView() const { return collectionView_; }
    QWidget *rightView() const { return rightView_; }
    PropertyViewController *propertyViewController() const { return propertyViewController_; }
    QWidget *sideBarView() const { return sideBarView_; }
    QWidget *subSideBarView() const { return subSideBarView_; }
    QMenu *btnViewModeMenu() const { return btnViewModeMenu_; }
    QLabel *labCenterTitle() const { return labCenterTitle_; }
    QLabel *labItemCount() const { return labItemCount_; }
    DocumentViewDataSource *documentViewDataSource() const { return documentViewDataSource_; }
    ImportCoordinator *importCoordinator() const { return importCoordinator_; }
    LibrarySideBarHookup *librarySideBar() const { return librarySideBar_; }
    SubSideBarHookup *subSideBar() const { return subSideBar_; }
    // Where every change the user makes to documents in this window goes.
    DocumentEdits &documentEdits() const { return *documentEdits_; }
    // The commands on the selected documents, their menus and the item zoom.
    DocumentCommands *documentCommands() const { return documentCommands_; }
    DocumentMenus *documentMenus() const { return documentMenus_; }
    ZoomStep *zoomStep() const { return zoomStep_; }
    // The export, welcome and rate commands, the placeholder and the slider.
    MainWindowDialogs *dialogs() const { return dialogs_; }
    QWidget *centerViewBottomToolBar() const { return centerViewBottomToolBar_; }
    // The menu bar's commands, the View menu's answered there.
    MenuCommands *menuCommands() const { return menuCommands_; }
    // The buttons over the documents and under the side bar.
    WindowToolBar *toolBar() const { return toolBar_; }
    // The boards' tiles and Back.
    BoardTiles *boardTiles() const { return tiles_; }
    // Shows each side-bar node's documents and remembers each node's view.
    NodeDocumentsRoad *nodeDocumentsRoad() const { return nodeDocumentsRoad_; }
    // The panel of actions on several selected documents.
    SelectionPanelHost *selectionPanelHost() const { return selectionPanelHost_; }
    // True once the state of the last run has been restored.
    bool isRestored() const { return restored_; }

    // Reactions to the sort and display settings.
    void onDataSourceSortingChange();
    void onDisplayModeChange();
    void onQWThemeChangeNotification();
    void onShowSideBarItemCountChange();
    void onUpdateLabCenterTitle(const QString &title);
    void onQWSplitViewToogledChange(QObject *splitView);

    // Shows a selected side-bar node's documents.
    void onSideBarNodeChange(const NodeContent &node);
    void onSideBarNodeChange(const QWNode &node);
    // Selects a library node and shows its documents, anew when it already
    // was the selected one.
    void showLibraryNode(QWNode *node);
    DocumentSections &documentSections() { return documentSections_; }
    // Quick Look, the outline list and the answers the document view asks.
    DocumentViewHookup *documentViewHookup() const { return documentViewHookup_; }
    // The search field and its run.
    MainWindowSearch *search() const { return search_; }
    // Regroups the shown documents and redraws the document view.
    void refillFromShownDocuments();
    // True while a selection's documents wait for the window's next paint.
    bool hasDocumentsToShow() const;

    // At the start, once the library is open: the documents of the Trash
    // whose file is gone are looked for off the interface thread and marked,
    // and the user is told of them in the one alert that also tells what the
    // start finished of the last run's work.
    void checkTrashAtStart();

    // Saves what the window keeps when the program ends.
    void onApplicationWillExit();
    // Whether a change of the library the user began is still moving in
    // slices: a change of tags in steps, a tag merge.
    bool isChangingLibrary() const;
    // Lets those changes go on at a quit's pace, bigger slices still
    // painting their progress between them, or back at the window's own.
    void setQuitPace(bool atQuitPace);
    // Finishes them at once, before the window goes.
    void finishLibraryChanges();
    // What those changes are, in words, and their documents done of all.
    struct LibraryChangeProgress {
        QString what;
        qint64 done = 0;
        qint64 total = 0;
    };
    LibraryChangeProgress libraryChangeProgress() const;
    // The window's frame as AppSettings::mainWindowFrame() stores it.
    QString storedWindowFrame() const;

signals:
    void restoredLastState();
    // A selection's documents are in the document view.
    void nodeDocumentsShown();
    // The empty-library placeholder is to be shown or taken away.
    void noDocumentViewChange(bool shown);

private:
    // The panels over the document view and the answers the view asks of the
    // window around it.
    void initPanels();
    void initDocumentViewHookup();
    void initSideBarReactions();
    // The search field in the title bar, wired to the side bars, the Find
    // command and the smart folders that search the content.
    void initSearch();
    void initSafeBox();
    // A mouse-down outside the open pop-overs closes the search suggestions
    // and the SafeBox settings.
    void onMonitorResignWindowResign();
    // A tile of a board opens its documents; Back returns to the tiles.
    void initTiles();
    // The panel of actions on several selected documents.
    void initSelectionPanel();
    // The tool bars' buttons beyond the shell's.
    void initPanelToolBar();
    // The themed nav button the window makes with its tool bars; it is in
    // no view, so never shown.
    std::unique_ptr<QWNavButton> navButton_;

    void windowDidLoad();
    // The selections of both side bars show their documents.
    void initNodeDocumentsRoad();
    void initTagChangeFollower();
    void showLibraryNavIcon(const QWNode &node);
    void initWindow();
    void initPanes();
    void initSplitViews();
    void initWindowUI();
    void initToolBarUI();
    void initCollectionView();
    // The item views' choices go to the document edits.
    void connectDocumentEdits();
    // Shows the start's words in one alert, once its look at the Trash is
    // in.
    void tellStartWords();
    // The commands that open the dialogs' windows and sheets.
    void initDialogCommands();
    // The document commands, their menus and the menu bar's commands.
    void initDocumentCommands();
    void initMenuCommands();
    void initPropertyView();
    // The Scan command opens one more scanner window.
    void initScanner();
    void registerObservers();
    void restoreFrame();
    void restoreLastState();
    void adjustLeftViewPosition();
    void adjustRightViewPosition();
    // The bars' themed backgrounds, the buttons' theme images and the menu
    // bar's colours over the title bar; again on every theme change.
    void initChrome();

    QPointer<AppMenuController> menuController_;
    MainWindow *window_ = nullptr;
    std::unique_ptr<QWFileImportQueue> fileImportQueue_;
    // Shared with the second side bar, whose merge writes files through it.
    std::shared_ptr<DocumentEdits> documentEdits_;
    SideBarLoadWait *sideBarLoadWait_ = nullptr;
    LibrarySideBarHookup *librarySideBar_ = nullptr;
    SubSideBarHookup *subSideBar_ = nullptr;
    DocumentSections documentSections_;
    std::unique_ptr<SortReactions> sortReactions_;
    std::unique_ptr<WindowChrome> chrome_;
    BoardTiles *tiles_ = nullptr;
    WindowToolBar *toolBar_ = nullptr;
    SelectionPanelHost *selectionPanelHost_ = nullptr;

    bool bLeftSideBarExpand_ = true;
    bool bRightPropertyViewExpand_ = false;
    bool restored_ = false;
    // What the start has to tell, not shown yet.
    QStringList startWords_;
    bool trashCheckUnderWay_ = false;

    QWSplitView *leftSplitView_ = nullptr;
    QWSplitView *subSideBarSplitView_ = nullptr;
    QWSplitView *rightSplitView_ = nullptr;
    QWidget *sideBarView_ = nullptr;
    QWidget *subSideBarView_ = nullptr;
    QWidget *centerView_ = nullptr;
    QWCollectionView *collectionView_ = nullptr;
    QWidget *rightView_ = nullptr;
    PropertyViewController *propertyViewController_ = nullptr;
    QWidget *centerViewToolBar_ = nullptr;
    QWidget *centerViewBottomToolBar_ = nullptr;
    QWidget *leftBottomToolBar_ = nullptr;
    QToolButton *btnShowHideSideBar_ = nullptr;
    QToolButton *btnShowHidePropertyView_ = nullptr;
    QToolButton *btnViewMode_ = nullptr;
    QMenu *btnViewModeMenu_ = nullptr;
    QLabel *labItemCount_ = nullptr;
    QLabel *labCenterTitle_ = nullptr;
    DocumentViewDataSource *documentViewDataSource_ = nullptr;
    NextPaintGate *nextPaintGate_ = nullptr;
    NodeDocumentsRoad *nodeDocumentsRoad_ = nullptr;
    ImportCoordinator *importCoordinator_ = nullptr;
    std::unique_ptr<SideBarImportBridge> sideBarImportBridge_;
    DocumentCommands *documentCommands_ = nullptr;
    DocumentMenus *documentMenus_ = nullptr;
    ZoomStep *zoomStep_ = nullptr;
    MainWindowSearch *search_ = nullptr;
    MainWindowSafeBox *safeBox_ = nullptr;
    MainWindowDialogs *dialogs_ = nullptr;
    // Goes before the window, and its command hooks with it.
    std::unique_ptr<DialogCommands> dialogCommands_;
    DocumentViewHookup *documentViewHookup_ = nullptr;
    MenuCommands *menuCommands_ = nullptr;
};
