#include "dialogs/LibraryExport.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "dialogs/ExportFiles.h"
#include "logger/Logger.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>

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

// How many documents each node holds, trashed ones too: one statement
// instead of reading every node's documents before the copying reads them
// again.
QHash<ObjectID, qint64> documentsPerNode(ManagedObjectContext &context)
{
    const GroupedCountResult counted = context.countForFetchRequestGroupedBy(
        FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo")), QStringLiteral("node"));
    if (!counted.ok())
        LogMessage(kLogTag, 0, QStringLiteral("The documents could not be counted: %@"), counted.error);
    QHash<ObjectID, qint64> counts;
    for (const GroupCount &group : counted.groups)
        if (group.value.canConvert<ObjectID>())
            counts.insert(group.value.value<ObjectID>(), group.count);
    return counts;
}

int openRoot(const QString &root, QString *error)
{
    const int fd = ::open(root.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && error)
        *error = QStringLiteral("%1 cannot be opened").arg(root);
    return fd;
}

// Takes away a folder tree that holds nothing but folders, each folder
// after those inside it. Folders are only ever removed empty, so a file
// found, or one put there meanwhile, keeps the tree.
bool removeIfOnlyFolders(const QString &root)
{
    QStringList folders {root};
    QDirIterator entries(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        if (!entries.fileInfo().isDir() || entries.fileInfo().isSymLink())
            return false;
        folders.append(entries.filePath());
    }
    // The walk lists a folder before what it holds.
    return std::all_of(folders.crbegin(), folders.crend(), [](const QString &folder) { return QDir().rmdir(folder); });
}

} // namespace

// What the copying needs of a document, read as plain values: the copying
// of a large library neither builds nor keeps a record per document.
struct LibraryExport::DocumentToCopy {
    QString title;
    QString extension;
    QString source;
    bool trashed = false;
};

// The documents of the nodes `nodes`, in the store's order, by node. One
// statement for many nodes: a statement per node cost more than copying
// the node's documents.
QHash<ObjectID, std::vector<LibraryExport::DocumentToCopy>> LibraryExport::documentsOf(
    ManagedObjectContext &context, const QVariantList &nodes)
{
    static const QString kNode = QStringLiteral("node");
    static const QString kTitle = QStringLiteral("title");
    static const QString kExtension = QStringLiteral("pathExtension");
    static const QString kPath = QStringLiteral("path");
    static const QString kIndexed = QStringLiteral("isIndex");
    static const QString kTrashed = QStringLiteral("isTrash");
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo"));
    request.predicate = Predicate::parse(QStringLiteral("node IN %@"), {QVariant(nodes)}).predicate;
    request.resultType = FetchResultType::Dictionary;
    request.propertiesToFetch = {kNode, kTitle, kExtension, kPath, kIndexed, kTrashed};
    const FetchResult found = context.executeFetchRequest(request);
    if (!found.ok())
        LogMessage(kLogTag, 0, QStringLiteral("The documents of some folders could not be read: %@"), found.error);
    QHash<ObjectID, std::vector<DocumentToCopy>> documents;
    for (const QVariantMap &row : found.dictionaries) {
        const QString path = row.value(kPath).toString();
        documents[row.value(kNode).value<ObjectID>()].push_back(
            {row.value(kTitle).toString(), row.value(kExtension).toString(),
                row.value(kIndexed).toBool() ? path : DBHelper::CombinFileAbsoluteByString(path),
                row.value(kTrashed).toBool()});
    }
    return documents;
}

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
    const QHash<ObjectID, qint64> counts = documentsPerNode(context);
    for (const Folder &folder : folders_)
        total_ += counts.value(folder.node);
    outcome.countingMicroseconds = phase.nsecsElapsed() / 1000;
    if (progress)
        progress({0, total_, {}});
    phase.restart();
    copyDocuments(context, path, progress, outcome);
    outcome.copyingMicroseconds = phase.nsecsElapsed() / 1000;
    outcome.cancelled = isCancelled();
    if (!outcome.cancelled)
        findLeftOut(context, outcome);
    // An export that wrote no document leaves no empty folders behind.
    if (!outcome.cancelled && outcome.exported == 0)
        outcome.rootRemoved = removeIfOnlyFolders(root_);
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

// Only the tree of collections and folders is exported: a document in
// none of them, or in a smart folder, has no place in it and is named at
// the end instead of being left out without a word.
void LibraryExport::findLeftOut(ManagedObjectContext &context, ExportOutcome &outcome) const
{
    static const QString kTitle = QStringLiteral("title");
    QVariantList exported;
    for (const Folder &folder : folders_)
        exported.append(QVariant::fromValue(folder.node));
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo"));
    request.predicate = exported.isEmpty()
        ? Predicate::parse(QStringLiteral("isTrash == NO")).predicate
        : Predicate::parse(QStringLiteral("isTrash == NO && (node == nil || NOT (node IN %@))"), {QVariant(exported)})
              .predicate;
    QString error;
    const qint64 counted = context.countForFetchRequest(request, &error);
    if (counted < 0) {
        LogMessage(kLogTag, 0, QStringLiteral("The documents outside the folders could not be counted: %@"), error);
        return;
    }
    outcome.leftOut = counted;
    if (outcome.leftOut == 0)
        return;
    request.resultType = FetchResultType::Dictionary;
    request.propertiesToFetch = {kTitle};
    request.sortDescriptors = {SortDescriptor::sortDescriptorWithKey(kTitle)};
    request.fetchLimit = ExportOutcome::kMaxLeftOutTitles;
    const FetchResult found = context.executeFetchRequest(request);
    if (!found.ok())
        LogMessage(kLogTag, 0, QStringLiteral("The documents outside the folders could not be read: %@"), found.error);
    for (const QVariantMap &row : found.dictionaries)
        outcome.leftOutTitles.append(row.value(kTitle).toString());
}

// The folders' documents are read a batch of folders at a time, so what is
// held stays small however large the library is.
void LibraryExport::copyDocuments(ManagedObjectContext &context, ExportFiles::FolderPath &path,
    const ProgressHandler &progress, ExportOutcome &outcome)
{
    constexpr size_t kFoldersPerRead = 64;
    qint64 done = 0;
    for (size_t first = 0; first < folders_.size() && !isCancelled(); first += kFoldersPerRead) {
        const size_t end = std::min(folders_.size(), first + kFoldersPerRead);
        QVariantList nodes;
        for (size_t index = first; index < end; ++index)
            nodes.append(QVariant::fromValue(folders_[index].node));
        QHash<ObjectID, std::vector<DocumentToCopy>> documents = documentsOf(context, nodes);
        for (size_t index = first; index < end && !isCancelled(); ++index)
            copyFolder(folders_[index], documents.take(folders_[index].node), path, progress, done, outcome);
    }
}

void LibraryExport::copyFolder(const Folder &folder, std::vector<DocumentToCopy> documents,
    ExportFiles::FolderPath &path, const ProgressHandler &progress, qint64 &done, ExportOutcome &outcome)
{
    std::erase_if(documents, [this](const DocumentToCopy &document) {
        if (!document.trashed)
            return false;
        --total_;
        return true;
    });
    QString error;
    path.leaveTo(folder.depth - 1);
    if (folder.name.isEmpty() || !path.enter(folder.name, &error)) {
        if (!folder.name.isEmpty())
            LogMessage(
                kLogTag, 0, QStringLiteral("The folder \"%@\" is gone: %@"), QString::fromUtf8(folder.name), error);
        total_ -= qint64(documents.size());
        outcome.notExported += qint64(documents.size());
        return;
    }
    for (const DocumentToCopy &document : documents) {
        if (isCancelled())
            return;
        ++done;
        if (progress)
            progress({done, total_, document.title});
        const ExportFiles::CopyResult result = ExportFiles::copyFile(document.source, path.current(),
            ExportNames::fileName(document.title, document.extension), cancelledFlag(), &error);
        if (result == ExportFiles::CopyResult::Copied) {
            ++outcome.exported;
        } else if (result == ExportFiles::CopyResult::Failed) {
            ++outcome.notExported;
            LogMessage(kLogTag, 0, QStringLiteral("\"%@\" was not exported: %@"), document.title, error);
        }
    }
}
