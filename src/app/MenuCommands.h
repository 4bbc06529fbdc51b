#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class AppMenuController;
class DocumentCommands;
class QMenu;
class QWCollectionView;
class QWNode;
class SideBarDataSource;
class SubSideBarDataSource;
class ZoomStep;

// The menu bar's commands as the main window answers them: the document
// commands go to its DocumentCommands, the windows' commands to their hooks,
// and the View menu's commands (and those of the view-options button) are
// answered here. Without a menu bar only the View commands' answers work.
class MenuCommands : public QObject {
public:
    // What the commands need of the window.
    struct Window {
        // The menu bar; may be null.
        QPointer<AppMenuController> menus;
        DocumentCommands *documentCommands = nullptr;
        ZoomStep *zoomStep = nullptr;
        // The view-options button's menu, with the View menu's mode and sort items.
        QMenu *viewModeMenu = nullptr;
        QWCollectionView *collectionView = nullptr;
        SideBarDataSource *librarySideBar = nullptr;
        SubSideBarDataSource *subSideBar = nullptr;
        // The window that goes to full screen and back.
        QWidget *window = nullptr;
        std::function<void()> toggleSideBar;
        std::function<void()> toggleInspector;
        // Bring the menus and buttons in step with the display mode or the
        // sort order in force.
        std::function<void()> displayModeChanged;
        std::function<void()> sortingChanged;
    };

    MenuCommands(Window window, QObject *parent);

    // Shows or hides the items' titles, ratings or tags (tags 1 to 3).
    void menuViewSettingClick(int tag);
    void menuSwitchViewModeClick(int displayMode);
    void menuSectionSortClick(int tag);
    void menuPopupMenuItemFileSortClick(int tag);
    // Shows the library's Documents, Tags or Collections row by the View
    // menu's tag of it; other tags do nothing.
    void menuSwitchNodeClick(int tag);
    // Each shows the tree of the second side bar it makes a row in
    // (Collections or Tags) and makes it there.
    void menuAddFolder();
    void menuAddFolderToRoot();
    void menuAddCollection();
    void menuAddTag();
    void menuAddTagGroup();

    // Each runs the window or panel its hook stands for; nothing while the
    // hook is unset.
    void menuPreferencesClick();
    void menuAddSource();
    void menuScanClick();
    void menuQuickLook();
    // Switches between the icon grid (tag 1) and the list (tag 2).
    void memuViewModeClick(int tag);
    void menuShowHideSideBarClick();
    // Opens or closes the inspector on the selection.
    void menuShowInfo();
    void menuEnterFullScreenCliek();
    // The feedback and problem-report mails to the maker.
    void menuFeedBackClick();
    void menuReportBugClick();
    // Open the maker's pages in the desktop's browser.
    void menuFAQClick();
    void menuShowHelpClick();

private:
    void connectMenuCommands(AppMenuController &menus);
    void connectViewCommands(AppMenuController &menus);
    void connectSortItems(QMenu *sortBy, QMenu *orderBy);
    // Shows the second side bar's tree of `nodeType` and makes a row there.
    void addInSecondSideBar(int nodeType, QWNode *(SubSideBarDataSource::*add)());

    Window window_;
};
