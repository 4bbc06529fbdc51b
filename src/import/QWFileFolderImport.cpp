/*
 * Imports dropped folders as a tree of folder nodes, in stages run from main. First the import
 * filter walks the dropped paths into a tree, and its files are flattened into one ordered list
 * for an ImportFilePipeline. Next, createNewFolderContent walks the tree again in the same order
 * and asks the pipeline for each file by a running index. Last, startSave writes the imported tree
 * to the database in one background save. A pause state checked before each file can end the walk
 * early, either to save what was taken or to roll it back by removing the copies made.
 */
#include "import/QWFileFolderImport.h"

#include "database/LibraryNotices.h"
#include "import/GivenTagFiles.h"
#include "import/ImportFilePipeline.h"
#include "import/ImportKeys.h"
#include "import/ImportState.h"
#include "import/ImportSupport.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Bundle.h"

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ObjectID;

namespace {

// The files of a dropped tree in the order the import takes them: a
// folder's own files, then its sub-folders.
void collectFiles(const QWFileSysytemItem &item, QStringList &paths)
{
    // Depth first: for a folder holding a.txt and a sub-folder S that holds b.txt, the list is
    // a.txt then b.txt, the order createNewFolderContent uses.
    for (const QVariant &path : item.items())
        paths.append(path.toString());
    for (const QWFileSysytemItemPtr &child : item.children())
        collectFiles(*child, paths);
}

} // namespace

// The paths option lists what was dropped; the cmd option, read as a boolean, asks for the sources
// to be removed after a successful save.
QWFileFolderImport::QWFileFolderImport(const QVariantMap &options, std::function<void()> completionBlock)
    : options_(options)
    , filePaths_(options.value(importkey::paths).toStringList())
    , isDeleteSourceFile_(options.value(importkey::cmd).toBool())
{
    if (completionBlock)
        setCompletionBlock(std::move(completionBlock));
}

QWFileFolderImport::~QWFileFolderImport() = default;

void QWFileFolderImport::postNotificationByOptions(const QVariantMap &status)
{
    importsupport::postStatus(status);
}

void QWFileFolderImport::main()
{
    postNotificationByOptions({{importkey::status, importkey::importStart}});
    importsupport::settle();
    // Waits out a pause before the walk; the state returned here is not acted on, because mayGoOn
    // reads it again before the first file.
    ImportState::waitWhilePaused();
    const QWFileSysytemItemPtr dropped = fileImportFilter_.fileSystemItemByPaths(filePaths_);
    QStringList files;
    collectFiles(*dropped, files);
    currentIndex_ = 0;
    // The pipeline's list and the tree must stay in step: currentIndex_ indexes this list while
    // the tree is walked, so collectFiles and createNewFolderContent must visit files in the same
    // order.
    pipeline_ = std::make_unique<ImportFilePipeline>(files, options_.value(importkey::newTags).toStringList());
    rootFileSystemItem_ = createNewFolderContent(*dropped);
    // The pipeline lives only for the walk and is dropped before the save starts.
    pipeline_.reset();
    startSave();
    importsupport::releaseFreedMemory();
}

bool QWFileFolderImport::mayGoOn()
{
    // Once a stop is seen, every later check answers false without waiting again, so a stop met
    // inside a sub-folder also ends the walk of the rest of the tree.
    if (stopTaking_)
        return false;
    const int state = ImportState::waitWhilePaused();
    if (state == ImportState::RollBack)
        isNeedDelete_ = true;
    // SaveNow ends the walk but keeps what was taken, which startSave then saves; RollBack also
    // marks the copies for removal.
    stopTaking_ = state == ImportState::RollBack || state == ImportState::SaveNow;
    return !stopTaking_;
}

QWFileSysytemItemPtr QWFileFolderImport::createNewFolderContent(const QWFileSysytemItem &dropped)
{
    auto imported = std::make_shared<QWFileSysytemItem>(dropped.path());
    imported->setTitle(dropped.title());
    // The loop only counts the folder's files: each file comes from the pipeline at currentIndex_,
    // which advances whether or not the file was imported, so a refused file still uses up its
    // slot.
    for (qsizetype left = dropped.items().size(); left > 0; --left) {
        if (!mayGoOn())
            return imported;
        if (const std::optional<ImportRecord> record = pipeline_->importFile(currentIndex_, fileImportFilter_))
            imported->addItemByObj(*record);
        ++currentIndex_;
    }
    // Checked again after a folder's files so that a stop met on its last file does not descend
    // into the sub-folders; the partial tree is returned as it is.
    if (!mayGoOn())
        return imported;
    for (const QWFileSysytemItemPtr &child : dropped.children())
        imported->addChildren(createNewFolderContent(*child));
    return imported;
}

QVariantMap QWFileFolderImport::finishedStatus(bool rolledBack) const
{
    QVariantMap status {{importkey::status, importkey::saveDataBaseFinished}};
    if (options_.contains(importkey::lastSelectNode))
        status.insert(importkey::lastSelectNode, options_.value(importkey::lastSelectNode));
    // A rollback reports only the end and the node to select, with no counts and no lost files.
    if (rolledBack)
        return status;
    if (newNode_.isValid())
        status.insert(importkey::newNode, newNode_);
    if (options_.contains(importkey::dbNode))
        status.insert(importkey::dbNode, options_.value(importkey::dbNode));
    if (options_.contains(importkey::doNewFolderAction))
        status.insert(importkey::doNewFolderAction, true);
    status.insert(importkey::successCount, successCount_);
    QStringList lost = fileImportFilter_.notSupportFiles();
    QStringList reasons = fileImportFilter_.notSupportReasons();
    // A refusal of the tags turns every dropped path into a lost one, with one reason per path so
    // that lostFileReasons stays aligned with lostFiles: two dropped folders add two paths and two
    // copies of refusal_.
    if (!refusal_.isEmpty()) {
        lost += filePaths_;
        for (qsizetype refused = 0; refused < filePaths_.size(); ++refused)
            reasons.append(refusal_);
    }
    status.insert(importkey::lostFiles, lost);
    status.insert(importkey::lostFileReasons, reasons);
    status.insert(importkey::renamedFiles, fileImportFilter_.renamedFiles());
    status.insert(importkey::renamedNames, fileImportFilter_.renamedNames());
    status.insert(importkey::fileSystemItem, QVariant::fromValue(rootFileSystemItem_));
    return status;
}

void QWFileFolderImport::startSave()
{
    ImportJournal &journal = QWLibraryFileManager::defaultManager().importJournal();
    journal.copiesMade();
    // A rollback removes every copy made for the partial tree and writes nothing to the database.
    if (isNeedDelete_) {
        postNotificationByOptions({{importkey::status, importkey::deleteImported}});
        deleteImported(*rootFileSystemItem_);
        journal.importEnded(true);
        postNotificationByOptions(finishedStatus(true));
        return;
    }
    postNotificationByOptions({{importkey::status, importkey::saveDataBaseStart}});
    std::vector<ObjectID> newTags;
    std::shared_ptr<DBRecent> recent;
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    GivenTagFiles givenTags(!options_.value(importkey::newTags).toStringList().isEmpty());
    const bool saved = QWCoreDataAction::saveDataWithBlockInBackgroundAndStore([&](ManagedObjectContext &context) {
        DBNode *parent = importsupport::targetNode(options_, context);
        const QString newFolderName = options_.value(importkey::newFolderName).toString();
        std::shared_ptr<DBNode> newFolder;
        if (!newFolderName.isEmpty() && options_.contains(importkey::doNewFolderAction)) {
            newFolder = importsupport::createFolderNode(newFolderName, parent, context);
            newNode_ = newFolder ? QVariant::fromValue(newFolder->objectID()) : QVariant();
            parent = newFolder ? newFolder.get() : parent;
        }
        // Files dropped loose at the top level make the root a folder of its own, with a free
        // untitled title under the parent; otherwise each dropped folder becomes a direct child of
        // the parent.
        if (!rootFileSystemItem_->items().isEmpty()) {
            rootFileSystemItem_->setTitle(importsupport::freeUntitledFolderTitle(parent, context));
            saveItem(*rootFileSystemItem_, parent, context, {newTags, recent, documents});
        } else {
            for (const QWFileSysytemItemPtr &child : rootFileSystemItem_->children())
                saveItem(*child, parent, context, {newTags, recent, documents});
        }
        // When the tags cannot be given, the whole save is rolled back and what it set is cleared,
        // so the finished status reports no successes and no new folder.
        if (!givenTags.owe(documents)) {
            context.rollback();
            successCount_ = 0;
            newTags.clear();
            newNode_ = QVariant();
        }
    });
    // The refused records' library copies would be left without documents, so they are removed.
    if (!givenTags.refusal().isEmpty()) {
        refusal_ = givenTags.refusal();
        deleteImported(*rootFileSystemItem_);
    }
    journal.importEnded(saved);
    givenTags.handOver(saved);
    librarynotice::postNewTags(newTags);
    postNotificationByOptions(finishedStatus(false));
    // Sources are removed only after a save that succeeded with no refusal, so they are kept
    // whenever the save failed or was refused.
    if (isDeleteSourceFile_ && saved && refusal_.isEmpty())
        removeSources(*rootFileSystemItem_);
}

void QWFileFolderImport::saveItem(QWFileSysytemItem &item, DBNode *parent, ManagedObjectContext &context, Saved saved)
{
    std::shared_ptr<DBNode> node = importsupport::createFolderNode(item.title(), parent, context);
    // A folder whose node cannot be made is skipped with everything under it, and its records are
    // not inserted.
    if (!node)
        return;
    // The node's ID is kept on the item, which the finished status hands on under fileSystemItem.
    item.setDataObj(QVariant::fromValue(node->objectID()));
    if (!item.items().isEmpty()) {
        // Saved is passed by value but holds references, so the recent record made for the first
        // folder with documents is shared by every later folder of the tree.
        QList<ImportRecord> records;
        for (const QVariant &record : item.items())
            records.append(record.toMap());
        // The whole tree is one batch of added documents, as a flat import is.
        if (!saved.recent)
            saved.recent = importsupport::createRecent(context);
        std::vector<ObjectID> created;
        const auto documents = DataBaseEngine::dataBaseEngine().insertRecords(
            records, node.get(), saved.recent.get(), created, &context);
        // Counts what insertRecords returned rather than the records handed in.
        successCount_ += int(documents.size());
        saved.documents.insert(saved.documents.end(), documents.begin(), documents.end());
        saved.newTags.insert(saved.newTags.end(), created.begin(), created.end());
    }
    for (const QWFileSysytemItemPtr &child : item.children())
        saveItem(*child, node.get(), context, saved);
}

void QWFileFolderImport::deleteImported(const QWFileSysytemItem &item)
{
    // Removes the library copies named by each record, walking the tree depth first.
    for (const QVariant &record : item.items())
        importsupport::removeImportedFiles(record.toMap());
    for (const QWFileSysytemItemPtr &child : item.children())
        deleteImported(*child);
}

void QWFileFolderImport::removeSources(const QWFileSysytemItem &item)
{
    // Only records that reached the tree are touched, so the originals of refused files stay where
    // they are.
    for (const QVariant &record : item.items())
        importsupport::removeSource(record.toMap());
    for (const QWFileSysytemItemPtr &child : item.children())
        removeSources(*child);
}
