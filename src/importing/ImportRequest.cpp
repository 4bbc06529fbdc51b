/*
 * Completes an import request held as an option map from the side bars' selections and picks the
 * import it becomes, with no widget involved: completeOptions runs first, then chooseOperation
 * reads its result together with the settings.
 */
#include "importing/ImportRequest.h"

#include "import/ImportKeys.h"

#include <QUrl>

namespace importrequest {

QVariant nodeHandle(const std::weak_ptr<QWNode> &node)
{
    return node.expired() ? QVariant() : QVariant::fromValue(node);
}

QWNodePtr nodeFromHandle(const QVariant &handle)
{
    // Reads either a strong or a weak node; a variant of any other type, or a weak handle whose
    // node is gone, gives null.
    if (handle.metaType() == QMetaType::fromType<QWNodePtr>())
        return handle.value<QWNodePtr>();
    if (handle.metaType() == QMetaType::fromType<std::weak_ptr<QWNode>>())
        return handle.value<std::weak_ptr<QWNode>>().lock();
    return nullptr;
}

QVariantMap completeOptions(const QVariantMap &options, const LibrarySelection &library, const SubSelection &subSideBar)
{
    QVariantMap completed = options;
    if (completed.contains(importkey::lastSelectNode)) {
        // A sender's own node is held weakly too.
        const QWNodePtr given = nodeFromHandle(completed.value(importkey::lastSelectNode));
        // The key stays even when the node is gone, now holding an invalid variant, so the library
        // selection below never replaces it.
        completed.insert(importkey::lastSelectNode, given ? nodeHandle(given) : QVariant());
    } else if (!library.node.expired()) {
        completed.insert(importkey::lastSelectNode, nodeHandle(library.node));
    }
    const bool toDocuments = completed.value(kBoolImportToDocument).toBool();
    // A request that names its target, goes into a document, or comes from a library node other
    // than Collections ends completion here.
    if (completed.contains(importkey::dbNode) || toDocuments || library.type != QWNodeTypeCollections)
        return completed;
    if (subSideBar.type != QWNodeTypeFolder && subSideBar.type != QWNodeTypeCollection)
        return completed;
    if (subSideBar.record.isValid())
        completed.insert(importkey::dbNode, subSideBar.record);
    if (subSideBar.type == QWNodeTypeCollection && !completed.contains(importkey::newFolderName))
        completed.insert(importkey::newFolderName, subSideBar.newSubFolderName);
    return completed;
}

Operation chooseOperation(const QVariantMap &options, bool keepAsk, bool hierarchical, bool hasFolder)
{
    // New tags always import flat; otherwise asking yields Ask only when folders are present, and
    // without asking the hierarchical setting decides.
    if (options.contains(importkey::newTags))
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
