#include "dialogs/MergedDocument.h"

#include "contentindex/QWIndexManager.h"
#include "database/DataBaseEngine.h"
#include "database/EarlierEdits.h"
#include "database/ImportRecordKeys.h"
#include "database/LibraryNotices.h"
#include "import/GivenTagFiles.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/Categories.h"

#include <QFile>
#include <QImage>

using namespace platform::objectstore;

namespace mergeddocument {

Placed placeInLibrary(const QString &mergedPath)
{
    Placed placed;
    const QImage preview = imageWithPreviewOfFileAtPathOfSizeAsIcon(mergedPath, QSize(512, 512), false);
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    placed.relativePath = library.moveFile(mergedPath);
    if (placed.relativePath.isEmpty()) {
        QFile::remove(mergedPath);
        placed.error = QStringLiteral("the merged file could not be moved into the library");
        return placed;
    }
    placed.absolutePath = library.absolutePath(placed.relativePath);
    if (!preview.isNull())
        placed.thumbPath = library.addThumbByFile(placed.relativePath, preview);
    return placed;
}

void discard(const Placed &placed)
{
    if (!placed.absolutePath.isEmpty())
        QFile::remove(placed.absolutePath);
    if (!placed.thumbPath.isEmpty())
        QFile::remove(QWLibraryFileManager::defaultManager().absolutePath(placed.thumbPath));
}

ObjectID insertRecord(const Placed &placed, const ObjectID &node, const QStringList &tagNames, QString *error)
{
    ObjectID inserted;
    QStringList tags = tagNames;
    tags.removeDuplicates();
    ImportRecord record {{importrecord::keyPath, placed.relativePath}, {importrecord::keyOriginal, placed.absolutePath},
        {importrecord::keyTags, tags}, {importrecord::keyComment, QString()}, {importrecord::keyIsIndex, false}};
    if (!placed.thumbPath.isEmpty())
        record.insert(importrecord::keyThumb, placed.thumbPath);
    std::vector<ObjectID> newTags;
    QString saveError = QStringLiteral("no library is open");
    // The new file carries its tags as an imported one does: journaled as
    // owed them before the record is stored, written once it is.
    auto files = std::make_unique<GivenTagFiles>(!tags.isEmpty());
    bool saved = false;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        const EarlierEdits earlier(context);
        auto recent = recordCast<DBRecent>(context.insertNewObjectForEntityForName(QStringLiteral("DBRecent")));
        recent->setDate(QDateTime::currentDateTimeUtc());
        recent->setType(0);
        const auto folder = node.isNull() ? nullptr : recordCast<DBNode>(context.existingObjectWithID(node));
        const auto documents
            = DataBaseEngine::dataBaseEngine().insertRecords({record}, folder.get(), recent.get(), newTags, &context);
        if (!documents.empty() && !files->owe(documents)) {
            saveError = files->refusal();
        } else if (!documents.empty()) {
            saveError.clear();
            saved = QWContextHelper::saveWithErrorHandler(context, [&](const QString &reason) { saveError = reason; });
        }
        // A record not stored is taken back whole: left in the context, the
        // next save of any other edit would store it without its file being
        // owed its tags.
        if (saved)
            inserted = documents.front()->objectID();
        else
            earlier.keepOnly(context);
    });
    files->handOver(saved);
    // The writer is let go off the interface thread, which never waits for a file.
    platform::dispatch::async(
        platform::dispatch::globalQueue(), [files = std::shared_ptr<GivenTagFiles>(std::move(files))] {});
    if (inserted.isNull()) {
        platform::setError(error, saveError);
        return inserted;
    }
    librarynotice::postNewTags(newTags);
    // The side bars count the new document, its folder and its tags.
    platform::NotificationCenter::defaultCenter().post(
        librarynotice::kRefreshItemCountNotification, QStringLiteral("Tag,Collection"));
    QWIndexManager::indexManager().buildNeedIndexItem();
    return inserted;
}

} // namespace mergeddocument
