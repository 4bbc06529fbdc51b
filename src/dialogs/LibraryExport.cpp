#include "dialogs/LibraryExport.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "dialogs/ExportFiles.h"
#include "logger/Logger.h"
#include "platform/objectstore/ManagedObjectContext.h"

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
    makeFolders(context, path);
    total_ = 0;
    for (const Folder &folder : folders_)
        if (auto node = recordCast<DBNode>(context.objectWithID(folder.node)))
            total_ += qint64(node->files().size());
    if (progress)
        progress({0, total_, {}});
    copyDocuments(context, path, progress, outcome);
    outcome.cancelled = isCancelled();
    return outcome;
}

// Top-level collections and folders get folders of their own, under free
// names; a child shares the folder of a same-titled sibling. The walk keeps
// its own stack, so a deep tree cannot exhaust the thread's, and a node is
// given a folder once, so links that loop end.
void LibraryExport::makeFolders(ManagedObjectContext &context, ExportFiles::FolderPath &path)
{
    struct Pending {
        DBNode *node;
        int depth;
    };
    QSet<ObjectID> visited;
    for (const ManagedObjectPtr &object : topLevelNodes(context)) {
        auto *top = dynamic_cast<DBNode *>(object.get());
        if (!top || visited.contains(top->objectID()))
            continue;
        path.leaveTo(0);
        QString error;
        const QByteArray name
            = ExportFiles::makeFreeFolder(path.current(), ExportNames::folderName(top->title()), &error);
        if (isCancelled())
            return;
        if (name.isEmpty() || !path.enter(name, &error)) {
            LogMessage(kLogTag, 0, QStringLiteral("No folder for \"%@\": %@"), top->title(), error);
            continue;
        }
        visited.insert(top->objectID());
        folders_.push_back({top->objectID(), 1, name});
        std::vector<Pending> pending;
        const auto pushChildren = [&pending](DBNode *node, int depth) {
            std::vector<DBNode *> children = node->children();
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                pending.push_back({*child, depth + 1});
        };
        pushChildren(top, 1);
        while (!pending.empty()) {
            const Pending next = pending.back();
            pending.pop_back();
            if (next.node->isTrash() || next.node->type() == DBNode::SmartFolder
                || visited.contains(next.node->objectID()))
                continue;
            visited.insert(next.node->objectID());
            path.leaveTo(next.depth - 1);
            const QByteArray childName = ExportNames::variant(ExportNames::folderName(next.node->title()), 1);
            const int parent = path.current(&error);
            if (parent < 0 || !ExportFiles::makeOrTakeFolder(parent, childName, &error)
                || !path.enter(childName, &error)) {
                LogMessage(kLogTag, 0, QStringLiteral("No folder for \"%@\": %@"), next.node->title(), error);
                continue;
            }
            folders_.push_back({next.node->objectID(), next.depth, childName});
            pushChildren(next.node, next.depth);
        }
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
        const std::vector<DBFileInfo *> files = node->files();
        path.leaveTo(folder.depth - 1);
        QString error;
        if (!path.enter(folder.name, &error)) {
            total_ -= qint64(files.size());
            continue;
        }
        if (isCancelled())
            return;
        for (DBFileInfo *file : files) {
            if (file->isTrash()) {
                --total_;
                continue;
            }
            if (isCancelled())
                return;
            ++done;
            if (progress)
                progress({done, total_, file->title()});
            const ExportFiles::CopyResult result = ExportFiles::copyFile(DBHelper::CombinFileAbsolutePath(file),
                path.current(), ExportNames::fileName(file->title(), file->pathExtension()), cancelledFlag(), &error);
            if (result == ExportFiles::CopyResult::Copied)
                ++outcome.exported;
        }
    }
}
