#pragma once

#include "browserdata/QWItemData.h"
#include "contentindex/QWIndexSearchObject.h"
#include "search/SearchQuery.h"
#include "search/SmartFolderContentSearch.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWNode;

// The main window's search: runs the field's tokens against the library
// (the database half at once, the content half in batches) and the content
// half of a smart folder, and puts what they find into the shared set of
// shown documents. At most one search of each kind is current; a node
// change ends both, so no late batch reaches another node's list.
// Main thread only.
class SearchRun : public QObject {
    Q_OBJECT
public:
    // What the run needs of the window; every member may be left empty.
    struct Host {
        // Whether the library side bar's selection is the Documents node.
        std::function<bool()> isDocumentsNodeSelected;
        // Selects the Documents node's row, which runs the node change.
        std::function<void()> selectDocumentsNode;
        // Runs the node change for the Documents node again.
        std::function<void()> showDocumentsNode;
        // Regroups the shared set of shown documents and redraws the view.
        std::function<void()> refill;
        // Redraws a node's side-bar row (its busy mark changed).
        std::function<void(QWNode *node)> redrawNode;
    };

    explicit SearchRun(Host host, QObject *parent = nullptr);
    ~SearchRun() override;

    // Search mode: the field is in use or shows a search.
    bool searchTextEditoring() const { return searchTextEditoring_; }
    void setSearchTextEditoring(bool editing) { searchTextEditoring_ = editing; }
    // The key of the last run; null after a node change.
    QString globleSearchLastString() const { return lastKey_; }

    // The field's tokens changed: runs the search, unless they ask what the
    // last run asked.
    void onSearchTextEditorDidChange(const QList<SearchValue> &values);
    // Escape in an empty field: back to the Documents node.
    void onSearchTextEditorExit();
    // A side-bar node change: ends both searches, turns a smart folder's
    // busy mark off and forgets the last key.
    void onNodeChange();
    // Lists a smart folder's documents by its rules and its content.
    void doSearchBySmartFolderNode(const std::shared_ptr<QWNode> &node, const SmartFolderContentSearch &search);

    // The content searches under way, for the tests and the status.
    const std::shared_ptr<QWIndexSearchObject> &globleContentSearchObject() const { return contentSearch_; }
    const std::shared_ptr<QWIndexSearchObject> &smartFolderContentSearchObject() const { return smartSearch_; }

signals:
    // A content search has delivered its last batch (also when cancelled).
    void contentSearchFinished();

private:
    void cancelFieldSearch();
    void cancelSmartFolderSearch();
    void setNodeBusy(QWNode *node, bool busy);
    void showRecords(const platform::objectstore::PredicatePtr &predicate, bool replace);
    void refill();
    // The hits that still name a document passing `filter`; a hit naming
    // none is queued for removal from the content index.
    QList<QWBrowserItemPtr> resolveHits(const QVariantList &hits, const platform::objectstore::PredicatePtr &filter);
    void appendHits(const QVariantList &hits, const platform::objectstore::PredicatePtr &filter);

    Host host_;
    bool searchTextEditoring_ = false;
    QString lastKey_;
    std::shared_ptr<QWIndexSearchObject> contentSearch_;
    platform::objectstore::PredicatePtr contentFilter_;
    std::shared_ptr<QWIndexSearchObject> smartSearch_;
    platform::objectstore::PredicatePtr smartFilter_;
    std::weak_ptr<QWNode> smartNode_;
};
