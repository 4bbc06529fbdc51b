#pragma once

#include "search/QWSearchTextEditor.h"
#include "search/SearchResultViewController.h"
#include "search/SearchRun.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class DBNode;
class MainWindowController;

// The main window's search side: the field in the title bar, its
// suggestion pop-over, and the run of its tokens over the library. Both
// side bars' node changes end search mode and the searches under way.
class MainWindowSearch : public QObject, public QWSearchTextEditorDelegate {
    Q_OBJECT
public:
    explicit MainWindowSearch(MainWindowController &window);
    ~MainWindowSearch() override;

    QWSearchTextEditor *searchTextEditor() const { return searchTextEditor_; }
    SearchRun &run() { return *run_; }
    bool searchTextEditoring() const { return run_->searchTextEditoring(); }

    // A node change in the library side bar (`emptyAlways` false) or the
    // second side bar (true).
    void onNodeChange(bool emptyAlways);
    // Puts the keyboard into the field (the Find command).
    void menuSearchClick();
    // The field's frame in the title bar.
    QRect searchEditorRect() const;
    void createSearchResultPopver();
    void destroySearchResultPopver();
    SearchResultViewController *searchResultVC() const { return searchResultVC_; }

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
    // Lists a smart folder with content rules by the content search.
    void searchSmartFolder(const std::shared_ptr<DBNode> &smartFolder);

    MainWindowController &window_;
    std::unique_ptr<SearchRun> run_;
    QPointer<QWSearchTextEditor> searchTextEditor_;
    QPointer<SearchResultViewController> searchResultVC_;
};
