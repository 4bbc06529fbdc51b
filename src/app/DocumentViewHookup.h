#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

class DocumentViewDataSource;
class ListViewDataSource;
class MainWindowSearch;
class QuickLookHandler;
class QWCollectionView;
class SearchTitleOverlay;
class SideBarDataSource;
class SubSideBarDataSource;
class ZoomStep;

// The main window's document view wired into the window around it: Quick
// Look on its selection, the outline list of its sections, the answers the
// view asks of the window and the pinch that zooms its items.
class DocumentViewHookup : public QObject {
public:
    // What the document view needs of the window.
    struct Window {
        // The window Quick Look and the pinch belong to, and the pane the
        // type-to-find text shows over.
        QWidget *window = nullptr;
        QWidget *centerView = nullptr;
        QWCollectionView *collectionView = nullptr;
        DocumentViewDataSource *documentView = nullptr;
        ZoomStep *zoomStep = nullptr;
        SideBarDataSource *librarySideBar = nullptr;
        SubSideBarDataSource *subSideBar = nullptr;
        MainWindowSearch *search = nullptr;
        // The button back from a tile's documents to the tiles.
        std::function<bool()> backButtonVisible;
        std::function<void()> onBackButtonClick;
        std::function<void(bool expand)> setSideBarExpanded;
        // The shown documents read again by the window's reload road,
        // narrowed by the type-to-find text.
        std::function<void()> showWithTypedText;
    };

    DocumentViewHookup(Window window, QObject *parent);
    ~DocumentViewHookup() override;

    // The shown sections as the outline list's rows, and that list's model.
    QVariantList onListViewDataSource() const;
    ListViewDataSource *listViewDataSource() const { return listViewDataSource_; }
    // Shows the text typed to find a title over the documents, made on the
    // first call, until the filter ends.
    void showSearchTitleWindow();

private:
    void initQuickLook();
    void initHost();
    void observeMagnify();
    // A pinch on the trackpad (its magnification) zooms the items.
    static void onMouseMagnify(ZoomStep *zoomStep, const QVariant &magnification);

    Window window_;
    QPointer<QuickLookHandler> quickLook_;
    ListViewDataSource *listViewDataSource_ = nullptr;
    // The type-to-find overlay, made on the first key.
    QPointer<SearchTitleOverlay> searchTitle_;
};
