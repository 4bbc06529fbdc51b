#pragma once

#include <QPointer>

#include <functional>

class INAppStoreWindow;
class QLabel;
class QToolButton;
class QWCollectionView;
class QWidget;

// The main window's themed look: the bars' and panes' backgrounds, the tool
// bar buttons' images and the menu bar's colours over the title bar.
class WindowChrome {
public:
    // The parts of the window that wear the theme.
    struct Window {
        INAppStoreWindow *window = nullptr;
        // Sits in the title bar; may be null.
        QPointer<QWidget> menuBar;
        // Drawn views (QWCoustomDrawBGView), each with a background of its own.
        QWidget *centerView = nullptr;
        QWidget *centerViewToolBar = nullptr;
        QWidget *centerViewBottomToolBar = nullptr;
        QWidget *leftBottomToolBar = nullptr;
        QWidget *subSideBarView = nullptr;
        // The documents lie on the centre view's tiles.
        QWCollectionView *collectionView = nullptr;
        QToolButton *showHideSideBar = nullptr;
        QToolButton *showHideInspector = nullptr;
        QToolButton *viewMode = nullptr;
        // Their text reads on the bars they sit in.
        QLabel *centreTitle = nullptr;
        QLabel *itemCount = nullptr;
        std::function<bool()> sideBarOpen;
    };

    // Draws the window in the current theme.
    explicit WindowChrome(Window window);

    // Again on every change of theme.
    void applyTheme();
    // The side-bar button pictures whether the side bar is open.
    void applySideBarButtonImage();
    // The view button pictures the display mode in force.
    void applyViewModeImage();

private:
    void setBackgrounds();

    Window window_;
};
