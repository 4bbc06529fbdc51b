/*
 * Does the same completion over a typed ImportRequest, with opaque node handles and node kinds
 * deciding where files go; completeRequest works on its own copy of the request and returns it.
 */
#include "importing/RequestCompletion.h"

#include "database/NodeKind.h"
#include "import/ImportKeys.h"

#include <QUrl>

namespace importrequest {

QVariant nodeHandle(const NodeHandle &node)
{
    return node.expired() ? QVariant() : QVariant::fromValue(node);
}

std::shared_ptr<void> nodeFromHandle(const QVariant &handle)
{
    // Reads either a strong pointer or a weak handle; any other type, or a handle whose node is
    // gone, gives null.
    if (handle.metaType() == QMetaType::fromType<std::shared_ptr<void>>())
        return handle.value<std::shared_ptr<void>>();
    if (handle.metaType() == QMetaType::fromType<NodeHandle>())
        return handle.value<NodeHandle>().lock();
    return nullptr;
}

ImportRequest completeRequest(ImportRequest request, const LibrarySelection &library, const SubSelection &subSideBar)
{
    if (request.lastSelectNode) {
        // A sender's own node is held weakly too.
        const std::shared_ptr<void> given = nodeFromHandle(*request.lastSelectNode);
        // An unreadable or dead node leaves the field set but invalid, so the library selection
        // below never replaces it.
        request.lastSelectNode = given ? nodeHandle(given) : QVariant();
    } else if (!library.node.expired()) {
        request.lastSelectNode = nodeHandle(library.node);
    }
    // The second side bar picks the target only when the sender named none and the library node's
    // kind shows the folder tree.
    if (request.dbNode || request.importToDocument || !NodeKind::of(library.type).showsFolderTree())
        return request;
    // Imports go into the user's folder that files dropped on its row would
    // go into; a smart folder selects, and holds nothing.
    const NodeKind &target = NodeKind::of(subSideBar.type);
    if (!target.isUserFolder || !target.accepts(NodeDropsFilesInSecondSideBar))
        return request;
    if (subSideBar.record.isValid())
        request.dbNode = subSideBar.record;
    // A name the sender gave is kept; a target kind that gathers only folders receives the side
    // bar's free name.
    if (target.gathersOnlyFolders && !request.newFolderName)
        request.newFolderName = subSideBar.newSubFolderName;
    return request;
}

Operation chooseOperation(const ImportRequest &request, bool keepAsk, bool hierarchical, bool hasFolder)
{
    if (request.newTags)
        return Operation::Flat;
    if (keepAsk)
        return hasFolder ? Operation::Ask : Operation::Flat;
    return hierarchical ? Operation::FolderStructure : Operation::Flat;
}

QStringList localPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool shouldShowHint(const QStringList &lostFiles, bool showImportedHint)
{
    return !lostFiles.isEmpty() || showImportedHint;
}

} // namespace importrequest
