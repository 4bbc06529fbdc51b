#include "dialogs/LibraryExport.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "dialogs/ExportFiles.h"
#include "logger/Logger.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

using namespace platform::objectstore;

namespace {

const QString kLogTag = QStringLiteral("Export");

std::vector<ManagedObjectPtr> topLevelNodes(ManagedObjectContext &context)
{
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBNode"));
    request.predicate = Predicate::parse(QStringLiteral("parent == nil && (type == %d || type == %d) && isTrash == NO"),
        {DBNode::Collection, DBNode::Folder})
                            .predicate;
    request.sortDescriptors = {SortDescriptor::sortDescriptorWithKey(QStringLiteral("sortID"))};
    FetchResult result = context.executeFetchRequest(request);
    if (!result.ok())
        LogMessage(kLogTag, 0, QStringLiteral("The library's folders could not be read: %@"), result.error);
    return std::move(result.objects);
}

int openRoot(const QString &root, QString *error)
{
    const int fd = ::open(root.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && error)
        *error = QStringLiteral("%1 cannot be opened").arg(root);
    return fd;
}

} // namespace

QString LibraryExport::makeExportRoot(const QString &chosenFolder, QString *error)
{
    const int folder = openRoot(chosenFolder, error);
    if (folder < 0)
        return {};
    const QByteArray name = ExportFiles::makeFreeFolder(folder, ExportNames::folderName(kRootName), error);
    ::close(folder);
    if (name.isEmpty())
        return {};
    return chosenFolder + QLatin1Char('/') + QString::fromUtf8(name);
}

LibraryExport::LibraryExport(QString root)
    : root_(std::move(root))
{
}

ExportOutcome LibraryExport::run(ManagedObjectContext &context, const ProgressHandler &progress)
{
    ExportOutcome outcome;
    QString error;
    const int root = openRoot(root_, &error);
    if (root < 0) {
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
        return outcome;
    }
    ExportFiles::FolderPath path(root);
    QElapsedTimer phase;
    phase.start();
    makeFolders(context, path);
    outcome.foldersMicroseconds = phase.nsecsElapsed() / 1000;
    phase.restart();
    total_ = 0;
    for (const Folder &folder : folders_)
        if (auto node = recordCast<DBNode>(context.objectWithID(folder.node)))
            total_ += qint64(node->files().size());
    outcome.countingMicroseconds = phase.nsecsElapsed() / 1000;
    if (progress)
        progress({0, total_, {}});
    phase.restart();
    copyDocuments(context, path, progress, outcome);
    outcome.copyingMicroseconds = phase.nsecsElapsed() / 1000;
    outcome.cancelled = isCancelled();
    return outcome;
}

// Top-level collections and folders get folders of their own, under free
// names; a child shares the folder of a same-titled sibling. The walk keeps
// its own stack, so a deep tree cannot exhaust the thread's, and a node is
// given a folder once, so links that loop end. A node whose folder cannot
// be made is still listed, without a name, and so are its descendants:
// their documents count as not exported.
void LibraryExport::makeFolders(ManagedObjectContext &context, ExportFiles::FolderPath &path)
{
    QSet<ObjectID> visited;
    for (const ManagedObjectPtr &object : topLevelNodes(context)) {
        if (isCancelled())
            return;
        auto *top = dynamic_cast<DBNode *>(object.get());
        if (top && !visited.contains(top->objectID()))
            makeFoldersBelow(top, path, visited);
    }
}

void LibraryExport::makeFoldersBelow(DBNode *top, ExportFiles::FolderPath &path, QSet<ObjectID> &visited)
{
    struct Pending {
        DBNode *node;
        int depth;
        bool lost; // an ancestor got no folder
    };
    std::vector<Pending> pending {{top, 1, false}};
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        DBNode *node = next.node;
        if (node->isTrash() || node->type() == DBNode::SmartFolder || visited.contains(node->objectID()))
            continue;
        visited.insert(node->objectID());
        QByteArray name;
        QString error;
        if (!next.lost) {
            path.leaveTo(next.depth - 1);
            const int parent = path.current(&error);
            if (parent >= 0 && next.depth == 1)
                name = ExportFiles::makeFreeFolder(parent, ExportNames::folderName(node->title()), &error);
            else if (parent >= 0) {
                name = ExportNames::variant(ExportNames::folderName(node->title()), 1);
                if (!ExportFiles::makeOrTakeFolder(parent, name, &error))
                    name.clear();
            }
            if (!name.isEmpty() && !path.enter(name, &error))
                name.clear();
            if (name.isEmpty())
                LogMessage(kLogTag, 0, QStringLiteral("No folder for \"%@\": %@"), node->title(), error);
        }
        folders_.push_back({node->objectID(), next.depth, name});
        std::vector<DBNode *> children = node->children();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({*child, next.depth + 1, name.isEmpty()});
    }
}

void LibraryExport::copyDocuments(ManagedObjectContext &context, ExportFiles::FolderPath &path,
    const ProgressHandler &progress, ExportOutcome &outcome)
{
    qint64 done = 0;
    for (const Folder &folder : folders_) {
        auto node = recordCast<DBNode>(context.objectWithID(folder.node));
        if (!node)
            continue;
        std::vector<DBFileInfo *> files = node->files();
        std::erase_if(files, [this](DBFileInfo *file) {
            if (!file->isTrash())
                return false;
            --total_;
            return true;
        });
        QString error;
        path.leaveTo(folder.depth - 1);
        if (folder.name.isEmpty() || !path.enter(folder.name, &error)) {
            if (!folder.name.isEmpty())
                LogMessage(kLogTag, 0, QStringLiteral("The folder of \"%@\" is gone: %@"), node->title(), error);
            total_ -= qint64(files.size());
            outcome.notExported += qint64(files.size());
            continue;
        }
        for (DBFileInfo *file : files) {
            if (isCancelled())
                return;
            ++done;
            if (progress)
                progress({done, total_, file->title()});
            const ExportFiles::CopyResult result = ExportFiles::copyFile(DBHelper::CombinFileAbsolutePath(file),
                path.current(), ExportNames::fileName(file->title(), file->pathExtension()), cancelledFlag(), &error);
            if (result == ExportFiles::CopyResult::Copied) {
                ++outcome.exported;
            } else if (result == ExportFiles::CopyResult::Failed) {
                ++outcome.notExported;
                LogMessage(kLogTag, 0, QStringLiteral("\"%@\" was not exported: %@"), file->title(), error);
            }
        }
    }
}
