#include "import/ImportSupport.h"

#include "database/QWCoreDataAction.h"
#include "import/ImportState.h"
#include "import/QWLibraryFileManager.h"
#include "logger/Logger.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ObjectID;

namespace importsupport {

void postStatus(const QVariantMap &status)
{
    platform::NotificationCenter::defaultCenter().postOnMainQueue(QStringLiteral("FileImportNotification"), status);
}

void postNewTags(const std::vector<ObjectID> &tags)
{
    if (tags.empty())
        return;
    QVariantList identifiers;
    for (const ObjectID &tag : tags)
        identifiers.append(QVariant::fromValue(tag));
    platform::NotificationCenter::defaultCenter().postOnMainQueue(QStringLiteral("NewTagNotification"), identifiers);
}

DBNode *targetNode(const QVariantMap &options, ManagedObjectContext &context)
{
    const QVariant node = options.value(QStringLiteral("DBNode"));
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
    if (!node)
        return nullptr;
    node->setTitle(title);
    node->setType(DBNode::Folder);
    node->setParent(parent);
    return node;
}

namespace {

void removePath(const QString &path)
{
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

void removeImportedFiles(const ImportRecord &record)
{
    if (!record.value(QStringLiteral("IsIndex")).toBool())
        removeLibraryPath(record.value(QStringLiteral("Path")).toString());
    removeLibraryPath(record.value(QStringLiteral("Thumb")).toString());
}

void removeSource(const ImportRecord &record)
{
    removePath(record.value(QStringLiteral("Original")).toString());
}

void settle()
{
    std::this_thread::sleep_for(ImportState::settleDelay());
}

} // namespace importsupport
