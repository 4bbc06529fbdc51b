/*
 * Runs one import as a queued operation. main() posts the start stage, waits out a pause and has
 * the filter turn the dropped paths into a flat list of importable files: it walks folders when
 * the first real folder is one to walk, and otherwise filters the dropped files themselves.
 * importFiles() then feeds each file to the pipeline and collects one ImportRecord per success,
 * checking the shared ImportState before every file. startSave() writes all records in one
 * background save and posts the finished status. The filter gathers refused and renamed paths
 * along the way, and finishedStatus() reports them together with any sources that the tags'
 * journal refused.
 */
#include "import/QWFileImport.h"

#include "database/ImportRecordKeys.h"
#include "database/LibraryNotices.h"
#include "import/GivenTagFiles.h"
#include "import/ImportFilePipeline.h"
#include "import/ImportKeys.h"
#include "import/ImportState.h"
#include "import/ImportSupport.h"
#include "import/QWLibraryFileManager.h"

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ObjectID;

namespace {

// A status holding only the stage name; finishedStatus() adds its own keys to it.
QVariantMap stage(const QString &name)
{
    return {{importkey::status, name}};
}

// The options handed back unchanged in the finished status.
void copyOptions(const QVariantMap &options, QVariantMap &status)
{
    // Only these two keys are copied, and only when present, so an absent option stays absent in
    // the status.
    for (const QString &key : {importkey::lastSelectNode, importkey::dbNode}) {
        if (options.contains(key))
            status.insert(key, options.value(key));
    }
}

} // namespace

// The cmd option, read as a bool, decides whether the sources are removed after a successful save.
QWFileImport::QWFileImport(const QVariantMap &options, std::function<void()> completionBlock)
    : options_(options)
    , filePaths_(options.value(importkey::paths).toStringList())
    , isDeleteSourceFile_(options.value(importkey::cmd).toBool())
{
    // An empty function is not installed; QWFileImportQueue::addOperation replaces the completion
    // block in any case.
    if (completionBlock)
        setCompletionBlock(std::move(completionBlock));
}

void QWFileImport::postNotificationByOptions(const QVariantMap &status)
{
    importsupport::postStatus(status);
}

void QWFileImport::main()
{
    postNotificationByOptions(stage(importkey::importStart));
    // An import queued behind a paused one waits for the user's answer
    // rather than ending without a finished stage.
    ImportState::waitWhilePaused();
    hasFolder_ = fileImportFilter_.isExistFolder(filePaths_);
    importDataList_ = hasFolder_ ? fileImportFilter_.fileListByFolders(filePaths_)
                                 : fileImportFilter_.deleteNoSupportFormatFiles(filePaths_);
    // The roll-back result is not used here: after a roll-back insertRecords_ is empty, so
    // startSave() only closes the journal and posts the finished status.
    importFiles();
    // Returns the state to Run after a SaveNow or RollBack has ended the loop, so that the command
    // does not stay set once this import has moved past it.
    ImportState::set(ImportState::Run);
    postNotificationByOptions(stage(importkey::saveDataBaseStart));
    importsupport::settle();
    startSave();
    // The records are saved and reported: nothing reads them any more.
    insertRecords_.clear();
    importDataList_.clear();
    importsupport::releaseFreedMemory();
}

bool QWFileImport::importFiles()
{
    // The pipeline gets the new tags option, which startSave() also reads to decide whether tag
    // files are owed.
    ImportFilePipeline pipeline(importDataList_, options_.value(importkey::newTags).toStringList());
    for (int index = 0; index < pipeline.count(); ++index) {
        // Checked before each file: SaveNow keeps the records made so far and goes on to save
        // them, while RollBack deletes every copy made and leaves nothing to save.
        const int state = ImportState::waitWhilePaused();
        if (state == ImportState::SaveNow)
            return false;
        if (state == ImportState::RollBack) {
            postNotificationByOptions(stage(importkey::deleteImported));
            deleteImported();
            return true;
        }
        // A file that yields no record is skipped, and the loop moves to the next index.
        if (const std::optional<ImportRecord> record = pipeline.importFile(index, fileImportFilter_))
            insertRecords_.append(*record);
    }
    return false;
}

// The copies go, and their sources are listed as not imported, with why.
void QWFileImport::refuseImported(const QString &reason)
{
    // One reason covers every refused source; finishedStatus() repeats it once per file.
    refusal_ = reason;
    // The original paths must be read here, because deleteImported() clears the records.
    for (const ImportRecord &record : std::as_const(insertRecords_))
        refusedFiles_.append(record.value(importrecord::keyOriginal).toString());
    deleteImported();
}

void QWFileImport::deleteImported()
{
    // Clearing the records means finishedStatus() reports no successes and startSave() removes no
    // sources.
    for (const ImportRecord &record : std::as_const(insertRecords_))
        importsupport::removeImportedFiles(record);
    insertRecords_.clear();
}

QVariantMap QWFileImport::finishedStatus() const
{
    QVariantMap status = stage(importkey::saveDataBaseFinished);
    copyOptions(options_, status);
    if (newNode_.isValid())
        status.insert(importkey::newNode, newNode_);
    if (options_.contains(importkey::doNewFolderAction))
        status.insert(importkey::doNewFolderAction, true);
    // The count and the rename lists are reported only when some records survived the save.
    if (!insertRecords_.isEmpty()) {
        status.insert(importkey::successCount, successCount_);
        status.insert(importkey::renamedFiles, fileImportFilter_.renamedFiles());
        status.insert(importkey::renamedNames, fileImportFilter_.renamedNames());
    }
    // Refused files are reported even when nothing was imported, so that a
    // drop of files that all failed does not pass as a quiet success.
    const QStringList lost = fileImportFilter_.notSupportFiles() + refusedFiles_;
    if (!insertRecords_.isEmpty() || !lost.isEmpty()) {
        // The reasons line up with the lost paths: first the filter's reasons, then refusal_ once
        // per refused source. For example, 2 filter refusals and 3 journal refusals give 5 paths
        // and 5 reasons.
        QStringList reasons = fileImportFilter_.notSupportReasons();
        for (qsizetype refused = 0; refused < refusedFiles_.size(); ++refused)
            reasons.append(refusal_);
        status.insert(importkey::lostFiles, lost);
        status.insert(importkey::lostFileReasons, reasons);
    }
    return status;
}

void QWFileImport::startSave()
{
    // The journal is told that the copies exist before any save; every path below ends it with
    // importEnded().
    ImportJournal &journal = QWLibraryFileManager::defaultManager().importJournal();
    journal.copiesMade();
    // With nothing to save, the journal ends as a success and only the status is posted.
    if (insertRecords_.isEmpty()) {
        journal.importEnded(true);
        postNotificationByOptions(finishedStatus());
        return;
    }
    std::vector<ObjectID> newTags;
    // The flag tells GivenTagFiles whether new tags were requested at all.
    GivenTagFiles givenTags(!options_.value(importkey::newTags).toStringList().isEmpty());
    // The block sets newTags, successCount_ and newNode_ by reference, and the lines after the
    // call read them.
    const bool saved = QWCoreDataAction::saveDataWithBlockInBackgroundAndStore([&](ManagedObjectContext &context) {
        DBNode *target = importsupport::targetNode(options_, context);
        std::shared_ptr<DBNode> folder;
        const QString newFolderName = options_.value(importkey::newFolderName).toString();
        // A new folder is made only when a name was given. The documents then go into it instead
        // of the target, and if its creation fails they go to the target and newNode_ stays
        // invalid.
        if (!newFolderName.isEmpty()) {
            folder = importsupport::createFolderNode(newFolderName, target, context);
            newNode_ = folder ? QVariant::fromValue(folder->objectID()) : QVariant();
        }
        const std::shared_ptr<DBRecent> recent = importsupport::createRecent(context);
        const auto documents = DataBaseEngine::dataBaseEngine().insertRecords(
            insertRecords_, folder ? folder.get() : target, recent.get(), newTags, &context);
        successCount_ = int(documents.size());
        // If the tag files cannot be owed, rolling back the context undoes the inserts, and the
        // counters are cleared so that the status reports nothing imported.
        if (!givenTags.owe(documents)) {
            context.rollback();
            successCount_ = 0;
            newTags.clear();
            newNode_ = QVariant();
        }
    });
    // Runs before finishedStatus() so the refused sources are reported. Because it clears
    // insertRecords_, no source is removed below either.
    if (!givenTags.refusal().isEmpty())
        refuseImported(givenTags.refusal());
    journal.importEnded(saved);
    givenTags.handOver(saved);
    librarynotice::postNewTags(newTags);
    postNotificationByOptions(finishedStatus());
    // Sources are removed only when the cmd option was set and the save succeeded.
    if (isDeleteSourceFile_ && saved) {
        for (const ImportRecord &record : std::as_const(insertRecords_))
            importsupport::removeSource(record);
    }
}
