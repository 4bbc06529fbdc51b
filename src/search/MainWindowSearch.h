#pragma once

#include "search/QWSearchTextEditor.h"
#include "search/SearchResultViewController.h"
#include "search/SearchRun.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class DBNode;
class QWNode;
class SideBarDataSource;
class SubSideBarDataSource;

// The main window's search side: the field in the title bar, its
// suggestion pop-over, and the run of its tokens over the library. Both
// side bars' node changes end search mode and the searches under way.
class MainWindowSearch : public QObject, public QWSearchTextEditorDelegate {
    Q_OBJECT
public:
    // What the search needs of the window it sits in.
    struct Window {
        // The window the suggestions pop up over, and its title bar, which
        // holds the field.
        QWidget *window = nullptr;
        QWidget *titleBar = nullptr;
        SideBarDataSource *librarySideBar = nullptr;
        SubSideBarDataSource *subSideBar = nullptr;
        // Shows a library side-bar node's documents.
        std::function<void(const QWNode &)> showNode;
        // Lists again the documents shown, for the search run to filter.
        std::function<void()> refill;
        // The width of the side bar while it is open; none while folded.
        std::function<std::optional<int>()> openSideBarWidth;
        // The menus in the title bar, which the field never covers; may be null.
        std::function<const QWidget *()> menus;
    };

    MainWindowSearch(Window window, QObject *parent);
    ~MainWindowSearch() override;

    QWSearchTextEditor *searchTextEditor() const { return searchTextEditor_; }
    SearchRun &run() { return *run_; }
    bool searchTextEditoring() const { return run_->searchTextEditoring(); }

    // A node change in the library side bar (`emptyAlways` false) or the
    // second side bar (true).
    void onNodeChange(bool emptyAlways);
    // Puts the keyboard into the field (the Find command).
    void menuSearchClick();
    // Lists a smart folder with content rules by the content search.
    void searchSmartFolder(const std::shared_ptr<DBNode> &smartFolder);
    // The field's frame in the title bar.
    QRect searchEditorRect() const;
    void createSearchResultPopver();
    void destroySearchResultPopver();
    SearchResultViewController *searchResultVC() const { return searchResultVC_; }
    // A suggestion was clicked: it becomes the token being typed.
    void onSearchResultValueChange(const QString &value);

    // QWSearchTextEditorDelegate
    void onSearchTextEditorSearchClick(QWSearchTextEditor *editor) override;
    QString onSearchTextEditorPartValueChange(const QString &text) override;
    QString onSearchTextEditorKeyUpAndDown(int key) override;
    QString onSearchTextEditorConfirmDataType() override;
    void onSearchTextEditorDidChange(QWSearchTextEditor *editor) override;
    void onSearchTextEditorDone() override;
    void onSearchTextEditorWillStart() override;
    void onSearchTextEditorWillEnd() override;
    void onSearchTextEditorExit() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeField();

    Window window_;
    std::unique_ptr<SearchRun> run_;
    QPointer<QWSearchTextEditor> searchTextEditor_;
    QPointer<SearchResultViewController> searchResultVC_;
};
