#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class AppMenuController;
class DocumentSections;
class DocumentViewDataSource;
class MAAttachedWindow;
class QLabel;
class QToolButton;
class QWButtonGroups;
class QWHorizontalStretchButton;
class QWThemeObject;
class QWidget;
class SideBarDataSource;
class ToolBarFade;

// The main window's tool bar buttons beyond those of its shell: grouping and
// Recent order over the documents, the library button that stands for a
// closed side bar, the view options pop-over and the side bar's add menu.
class WindowToolBar : public QObject {
public:
    // What the buttons need of the window they sit in.
    struct Window {
        // The bar over the documents and the one under the side bar.
        QWidget *topBar = nullptr;
        QWidget *sideBarBottomBar = nullptr;
        SideBarDataSource *library = nullptr;
        // The shell's view button opens the view options; with the centre
        // title it makes room for a tile's documents.
        QToolButton *viewMode = nullptr;
        QLabel *centreTitle = nullptr;
        // Its commands fill the add menu; may be null.
        QPointer<AppMenuController> menuBar;
        // Regrouped by the buttons.
        DocumentSections *sections = nullptr;
        DocumentViewDataSource *documentView = nullptr;
        std::function<bool()> sideBarOpen;
        // Whether Back is to show, in the library button's place.
        std::function<bool()> backShown;
    };

    WindowToolBar(Window window, QObject *parent);

    // The buttons a node's kind asks for.
    void showButtonsForNode(int nodeType);
    // The buttons over a tile's documents, Back among them: they fade in
    // while the library button and the centre title fade out.
    void showTileDocumentsButtons(QWidget *back);
    // The library button shows while the side bar is closed.
    void placeLibraryNav();
    // The library button wears the pressed picture of the node's own icon;
    // the kind's icon is looked up again, so that it follows a change of theme.
    void showLibraryNavIcon(int nodeType, QWThemeObject *nodeIcon);
    // The grouping button of the sort settings in force.
    void selectGrouping(int groupType);

    // Opens the view options pop-over under the view button.
    void onBtnViewModeClick();
    // A grouping button ({"Tag": the grouping}) regroups the shown documents.
    void onGroupButtonsClick(const QVariantMap &clicked);
    // A Recent order button ({"Tag": 0 imported, 1 opened, 2 modified})
    // keeps that order and shows Recent in it.
    void onGroupRecentButtonsClick(const QVariantMap &clicked);

private:
    void makeGroupButtons();
    void makeLibraryNav();
    void makeAddButton();

    Window window_;
    QPointer<QWButtonGroups> groups_;
    QPointer<QWButtonGroups> recent_;
    QPointer<QWHorizontalStretchButton> libraryNav_;
    QPointer<MAAttachedWindow> viewSettingPopover_;
    ToolBarFade *fade_ = nullptr;
};
