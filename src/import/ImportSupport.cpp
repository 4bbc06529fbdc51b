/*
 * Helpers shared by the import threads: posting statuses to the main thread with a cap on the
 * backlog, finding or making target folder nodes, making a Recent batch, removing copies,
 * thumbnails and sources, and pausing between stages. postStatus raises a counter before it queues
 * a block and the block lowers it, so the counter is the number of statuses in flight.
 */
#include "import/ImportSupport.h"

#include "database/ImportRecordKeys.h"
#include "database/QWCoreDataAction.h"
#include "import/ImportKeys.h"
#include "import/ImportState.h"
#include "import/QWLibraryFileManager.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/MainThreadRequests.h"
#include "platform/objectstore/Predicate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <malloc.h>

#include <atomic>
#include <thread>

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ObjectID;

namespace importsupport {

namespace {

// Statuses posted and not yet delivered on the main thread. Each "Progress"
// carries a preview of about 1 MiB: a main thread that falls behind would
// otherwise have them pile up as fast as the files are taken.
std::atomic<int> undelivered = 0;

} // namespace

void postStatus(const QVariantMap &status)
{
    ++undelivered;
    // The status map is captured by value, so the queued block does not depend on the caller's
    // map.
    platform::dispatch::async(platform::dispatch::mainQueue(), [status] {
        --undelivered;
        platform::NotificationCenter::defaultCenter().post(importkey::fileImportNotification, status);
    });
    // Runs after what was posted before it, so the import goes on once the
    // main thread has caught up; a main thread waiting for the import runs
    // it at once.
    if (undelivered > kMostUndeliveredStatuses && !platform::dispatch::isMainThread())
        platform::objectstore::MainThreadRequests::shared().runOnMainThread([] {});
}

int undeliveredStatuses()
{
    return undelivered;
}

// Returns null when the option is missing, is not an ObjectID, holds a null identifier, or names
// an object that is not a DBNode; otherwise returns the raw pointer of the object the context
// yields.
DBNode *targetNode(const QVariantMap &options, ManagedObjectContext &context)
{
    const QVariant node = options.value(importkey::dbNode);
    if (!node.canConvert<ObjectID>())
        return nullptr;
    const ObjectID identifier = node.value<ObjectID>();
    if (identifier.isNull())
        return nullptr;
    return dynamic_cast<DBNode *>(context.existingObjectWithID(identifier).get());
}

std::shared_ptr<DBNode> createFolderNode(const QString &title, DBNode *parent, ManagedObjectContext &context)
{
    std::shared_ptr<DBNode> node = DataBaseEngine::dataBaseEngine().createDBNode(&context);
    // Null when the engine cannot create the node, and then no title, type or parent is set.
    if (!node)
        return nullptr;
    node->setTitle(title);
    node->setType(DBNode::Folder);
    node->setParent(parent);
    return node;
}

// Collects the case-folded titles of the folders and collections at that level that are not in the
// trash, then asks firstFreeName for the first candidate that is not among them.
QString freeUntitledFolderTitle(DBNode *parent, ManagedObjectContext &context)
{
    using namespace platform::objectstore;
    QSet<QString> taken;
    // Under a parent, its children are read directly; at the top level there is no node to ask, so
    // the parentless nodes are fetched from the store instead.
    if (parent) {
        for (DBNode *child : parent->children())
            if ((child->type() == DBNode::Collection || child->type() == DBNode::Folder) && !child->isTrash())
                taken.insert(child->title().toCaseFolded());
    } else {
        FetchRequest request = FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBNode"));
        request.predicate
            = Predicate::parse(QStringLiteral("(type == %d || type == %d) && isTrash == NO && parent == nil"),
                {DBNode::Collection, DBNode::Folder})
                  .predicate;
        for (const ManagedObjectPtr &object : context.executeFetchRequest(request).objects)
            if (const auto *node = dynamic_cast<const DBNode *>(object.get()))
                taken.insert(node->title().toCaseFolded());
    }
    // Both the taken titles and each candidate are case-folded, so a title that differs only in
    // case still counts as taken.
    return platform::firstFreeName(
        QStringLiteral("UntitledFolder"), QStringLiteral("AUntitledFolder"),
        [&taken](const QString &candidate) { return taken.contains(candidate.toCaseFolded()); },
        platform::NumberMark::DecimalOnly);
}

namespace {

// Removes a real folder together with everything in it. Anything else, a link to a folder
// included, is removed as a single entry, so a link goes without touching its target.
void removePath(const QString &path)
{
    // An empty path names nothing to remove.
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

// Never the library folder itself: an empty stored path names nothing.
void removeLibraryPath(const QString &relativePath)
{
    if (!relativePath.isEmpty())
        removePath(QWLibraryFileManager::defaultManager().absolutePath(relativePath));
}

std::shared_ptr<DBRecent> createRecent(ManagedObjectContext &context)
{
    // recordCast gives null when the inserted object is not a DBRecent, and that null is returned
    // as it is.
    auto recent = recordCast<DBRecent>(context.insertNewObjectForEntityForName(QStringLiteral("DBRecent")));
    if (recent) {
        recent->setDate(platform::clock::now());
        recent->setType(0);
    }
    return recent;
}

void removeImportedFiles(const ImportRecord &record)
{
    // For a record marked keyIsIndex the stored path is left alone; only the thumbnail below is
    // removed.
    if (!record.value(importrecord::keyIsIndex).toBool())
        removeLibraryPath(record.value(importrecord::keyPath).toString());
    removeLibraryPath(record.value(importrecord::keyThumb).toString());
}

void removeSource(const ImportRecord &record)
{
    // Goes through removePath, so a source folder is removed with all it holds.
    removePath(record.value(importrecord::keyOriginal).toString());
}

void settle()
{
    // Blocks the calling thread; tests shorten the delay through setSettleDelayForTesting.
    std::this_thread::sleep_for(ImportState::settleDelay());
}

void releaseFreedMemory()
{
    // glibc's malloc_trim with 0 keeps no extra padding at the top of the heap when it returns
    // free pages.
    malloc_trim(0);
}

} // namespace importsupport
