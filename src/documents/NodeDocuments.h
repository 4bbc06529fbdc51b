#pragma once

#include "browserdata/QWBrowserItem.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWSectionData.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/NodeKind.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the document view reads of a side-bar node: its type, the record it
// stands for and its children, in the side bar's order.
struct NodeContent {
    int nodeType = 0;
    QString title;
    std::shared_ptr<DBNode> dbNode; // a folder or smart folder
    std::shared_ptr<DBTag> tag; // a tag
    std::shared_ptr<DBIndexFolder> indexFolder; // a watched folder or document source
    QString folderPath; // a sub-folder of a watched folder
    bool boolShowWarning = false; // the watched folder's path is missing
    QList<NodeContent> children;
};

// Which documents a selected side-bar node shows, and how: a list grouped
// into sections, one of the boards, or another view that fills itself.
class NodeDocuments {
public:
    using Show = NodeShow;

    // What the view shows for a node.
    struct Plan {
        Show show = Show::List;
        QList<QWBrowserItemPtr> items;
        // The item view type the list is shown in (0 plain list, 1 grouped).
        ItemViewType itemViewType = ItemViewType::Documents;
        // An empty library shows its placeholder on the Documents node.
        bool showNoDocumentView = false;
        // A watched folder whose path is missing: the sheet's message.
        QString warning;
        // The items already in sections, grouped as the current setting
        // groups them (the Documents node's records read ahead).
        std::optional<QList<QWSectionDataPtr>> sections;
        // The items already in a set, when they were read ahead.
        std::optional<QWItemSet> itemSet;
        // A smart folder whose rules ask for document content: run once the
        // empty list shows; the content search fills the view later.
        std::function<void()> search;
    };

    // A smart folder's documents, or the content search that brings them.
    struct SmartFolderDocuments {
        QList<QWBrowserItemPtr> items;
        std::function<void()> search;
    };
    // How a smart folder's rules become documents. The module of the rules
    // sits above this one and sets it; until then smart folders list nothing.
    using SmartFolderLister = std::function<SmartFolderDocuments(const std::shared_ptr<DBNode> &smartFolder)>;
    static void setSmartFolderLister(SmartFolderLister lister);

    static Plan planForNode(const NodeContent &node);

    // Starts reading the records of the Documents node on another thread,
    // for the next plan of that node to take instead of reading them then.
    // The start calls it as soon as the library is open, so that reading a
    // large library overlaps building and painting the window. Main thread.
    static void readDocumentsAhead();

    // The documents of a folder node and all its descendants, depth first.
    static QList<QWBrowserItemPtr> allFileInfosByNode(const NodeContent &node);
    // The documents directly in each folder of a watched-folder subtree.
    static QList<QWBrowserItemPtr> allFileInfosByIndexNode(const NodeContent &node);
    // The documents of a watched folder at `path` or anywhere below it:
    // "/x/Docs" lists "/x/Docs/a" but not "/x/Docs2/a" nor "/x/docs/a".
    static QList<QWBrowserItemPtr> documentsBelowFolder(const QString &path);
    // The sheet's message for a watched folder whose path cannot be used.
    static QString missingFolderMessage(const QString &path);

private:
    // The documents of a node shown as a list, each kind its own way.
    static void fillList(Plan &plan, const NodeContent &node, const DataBaseEngine::RecordsReadAhead &ahead);
    static QString indexPathOf(const NodeContent &node);
};
