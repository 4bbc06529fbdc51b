/*
 * Judges and carries out drops on the side bar. validateDrop() decides whether a drop is taken.
 * Document drags are taken only from this process, and only onto the SafeBox row or back from the
 * trash. Dropped files must be local, readable, not links and supported, and land on a row that
 * takes files or on the whole view. acceptDrop() checks again, then emits moveDataToSafeBox or
 * puckback or posts an import. The model's canDropOnNode() and dropOnNode() use the same pair
 * without a drag source, so they refuse document drags.
 */
#include "database/DataBaseEngine.h"
#include "import/ImportRequest.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "sidebar/SideBarDataSource.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMimeData>

#include <algorithm>

namespace {

const QString kDragResourceItemsToNode = QStringLiteral("DragResourceItemsToNode");
const QString kFileInfoURIs = QStringLiteral("FileInfoURIs");
const QString kUriList = QStringLiteral("text/uri-list");

// The dropped files that can be taken: local, still there, readable, and
// not links (a link's target is not what the user saw in the drag).
QStringList droppedLocalPaths(const QMimeData &data)
{
    QStringList paths;
    for (const QUrl &url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // Skipped entries vanish without notice, so a drop whose every URL fails here reads as an
        // empty list and is refused.
        if (path.contains(QChar::ReplacementCharacter) || info.isSymLink() || !info.exists() || !info.isReadable())
            continue;
        paths.append(path);
    }
    return paths;
}

// The dragged documents' identifiers that name a document of this library.
QStringList draggedDocumentURIs(const QMimeData &data)
{
    // The identifiers come as a property list; an unreadable one gives an empty list, which
    // acceptDrop() treats as a refused drop.
    const auto read = platform::plist::read(data.data(kFileInfoURIs));
    QStringList uris;
    if (!read.ok())
        return uris;
    auto context = DataBaseEngine::dataBaseEngine().context();
    for (const QVariant &value : read.value.toList()) {
        const QString uri = value.toString();
        const auto id = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
        // An identifier is kept only when it resolves to a live record of the current context;
        // unknown or deleted documents are dropped from the list.
        if (id.isNull() || !context)
            continue;
        auto record = recordCast<DBFileInfo>(context->existingObjectWithID(id));
        if (record && !record->isDeleted())
            uris.append(uri);
    }
    return uris;
}

} // namespace

SideBarDropRequest SideBarDropRequest::fromEvent(const QDropEvent &event)
{
    SideBarDropRequest request;
    request.mimeData = event.mimeData();
    request.action = event.dropAction();
    request.modifiers = event.modifiers();
    // Only a drag of this process has a source object.
    request.fromThisProcess = event.source() != nullptr;
    return request;
}

bool SideBarDataSource::safeBoxIsOpen() const
{
    // No provider, or a provider returning an empty path, both mean closed.
    return safeBoxDisk_ && !safeBoxDisk_().isEmpty();
}

qsizetype SideBarDataSource::countInsideOpenSafeBox(const QStringList &paths) const
{
    const QString disk = safeBoxDisk_ ? safeBoxDisk_() : QString();
    if (disk.isEmpty())
        return 0;
    // For example, three dropped paths of which two lie under the mounted folder give 2.
    return std::count_if(paths.cbegin(), paths.cend(),
        [&disk](const QString &path) { return platform::paths::isInsideFolder(path, disk); });
}

bool SideBarDataSource::acceptDropFileByNode(const QWNode *node) const
{
    return node && NodeKind::of(node->nodeType()).accepts(NodeDropsFiles);
}

QStringList SideBarDataSource::dropMimeTypes() const
{
    return {kUriList, kDragResourceItemsToNode, kFileInfoURIs};
}

SideBarDropAnswer SideBarDataSource::validateDrop(
    const SideBarDropRequest &request, QWNode *proposed, int childIndex) const
{
    const QMimeData *data = request.mimeData;
    if (!data)
        return {};
    // With no proposed row the kind of QWNodeTypeNone is used, which stands for a drop on the
    // whole view.
    const NodeKind &kind = NodeKind::of(proposed ? proposed->nodeType() : QWNodeTypeNone);
    if (data->hasFormat(kDragResourceItemsToNode)) {
        if (!request.fromThisProcess)
            return {};
        const QWNode *selected = selectedNode();
        // The locked SafeBox takes the drop too, only to say why it keeps
        // nothing: a refused drop never reaches the side bar.
        const bool onSafeBox = kind.accepts(NodeDropsDocumentsIntoSafeBox);
        // Documents go back from the trash only when the selected row lists the trash, that is,
        // when the documents were dragged from the trash list.
        const bool backFromTrash
            = kind.accepts(NodeDropsDocumentsFromTrash) && selected && NodeKind::of(selected->nodeType()).listsTrash;
        if (onSafeBox || backFromTrash)
            return {Qt::CopyAction, proposed, childIndex};
        return {};
    }
    if (!data->hasFormat(kUriList))
        return {};
    const QStringList paths = droppedLocalPaths(*data);
    if (paths.isEmpty())
        return {};
    const QWFileFormatManager &formats = QWFileFormatManager::fileFormatManager();
    // Either a folder among the paths or files of a supported format lets the drop through.
    if (!formats.isExistFolder(paths) && !formats.checkFileIsSupportByFiles(paths))
        return {};
    if (kind.accepts(NodeDropsFiles))
        return {Qt::CopyAction, proposed, -1};
    if (!proposed)
        return {Qt::CopyAction, nullptr, -1};
    return {};
}

bool SideBarDataSource::acceptDrop(const SideBarDropRequest &request, QWNode *target, int childIndex)
{
    // Validating again makes dropOnNode() and the view's drop follow the same rules as the hover,
    // and guarantees the mime data is present.
    if (!validateDrop(request, target, childIndex).accepted())
        return false;
    const QMimeData &data = *request.mimeData;
    if (data.hasFormat(kDragResourceItemsToNode)) {
        if (NodeKind::of(target->nodeType()).accepts(NodeDropsDocumentsIntoSafeBox)) {
            if (!safeBoxIsOpen()) {
                emit noticeRequested(platform::localized(
                    QStringLiteral("The SafeBox is not open. Open it first, then drop the documents on it again.")));
                return false;
            }
            // The paths sent are those of the drag's local URLs that pass droppedLocalPaths().
            emit moveDataToSafeBox(droppedLocalPaths(data));
            return true;
        }
        const QStringList uris = draggedDocumentURIs(data);
        // With no slot connected to puckback, nothing could restore the documents, so the drop is
        // refused rather than silently lost.
        if (uris.isEmpty() || !isSignalConnected(QMetaMethod::fromSignal(&SideBarDataSource::puckback)))
            return false;
        emit puckback(uris);
        return true;
    }
    ImportRequest import;
    import.cmd = request.isMove();
    import.paths = droppedLocalPaths(data);
    if (QWNode *selected = selectedNode())
        import.lastSelectNode = QVariant::fromValue(std::shared_ptr<void>(selected->shared_from_this()));
    import.post();
    // The count picks the message form: one path inside the SafeBox gives the singular text, two
    // or more the plural.
    if (const qsizetype fromSafeBox = countInsideOpenSafeBox(import.paths))
        emit noticeRequested(platform::localizedCount(fromSafeBox,
            QStringLiteral("The document was copied out of the SafeBox: its copy in the library is not encrypted."),
            QStringLiteral(
                "The documents were copied out of the SafeBox: their copies in the library are not encrypted.")));
    return true;
}

bool SideBarDataSource::canDropOnNode(const QMimeData *data, Qt::DropAction action, QWNode *node, int row) const
{
    // The model's questions carry no drag source: internal drags are judged
    // by the view through validateDrop() with its event.
    SideBarDropRequest request;
    request.mimeData = data;
    request.action = action;
    return validateDrop(request, node, row).accepted();
}

bool SideBarDataSource::dropOnNode(const QMimeData *data, Qt::DropAction action, QWNode *node, int row)
{
    SideBarDropRequest request;
    request.mimeData = data;
    request.action = action;
    return acceptDrop(request, node, row);
}
