#pragma once

#include "database/NodeKind.h"
#include "import/ImportRequest.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// How a request to add files is completed from the side bars' selections
// and which import it becomes. Free of widgets, so that every combination
// can be tried without a window.
namespace importrequest {

enum class Operation { Flat, FolderStructure, Ask };

// A side-bar node as the road holds it: opaque, since only the side that
// wires the road to the side bars knows the node's type, and weak, since the
// node may be gone by the time the batch is saved.
using NodeHandle = std::weak_ptr<void>;

// The library side bar's selected node and its type.
struct LibrarySelection {
    NodeHandle node;
    int type = 0;
};

// The second side bar's selected row: its type, its record's object
// identifier (null for none) and the free name for a new folder under it.
struct SubSelection {
    int type = 0;
    QVariant record;
    QString newSubFolderName;
};

// "LastSelectNode" as a completed request carries it: a weak handle, so
// that a queued batch does not keep a removed node alive.
QVariant nodeHandle(const NodeHandle &node);
// The node of a handle (or of a sender's own node), null once it is gone.
std::shared_ptr<void> nodeFromHandle(const QVariant &handle);

// Fills in what the sender left out: the node to select again, and under
// Collections the target folder or collection of the second side bar.
ImportRequest completeRequest(ImportRequest request, const LibrarySelection &library, const SubSelection &subSideBar);

// The import the completed request becomes; Ask when the user must choose.
Operation chooseOperation(const ImportRequest &request, bool keepAsk, bool hierarchical, bool hasFolder);

// The paths of a drag's URL list that name local files, in order; empty
// when the drag carries no file names.
QStringList localPaths(const QList<QUrl> &urls);

// Whether the hint window follows a saved batch.
bool shouldShowHint(const QStringList &lostFiles, bool showImportedHint);

} // namespace importrequest
