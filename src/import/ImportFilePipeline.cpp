/*
 * Takes one gathered file through the import step. It waits for the file's prepared data, posts
 * its status and copies it into today's folder. It then builds the record to insert, or lists the
 * refusal in the filter, and finally advances the import's progress and calls
 * ImportState::afterFile.
 */
#include "import/ImportFilePipeline.h"

#include "database/ImportRecordKeys.h"
#include "import/ImportKeys.h"
#include "import/ImportState.h"
#include "import/ImportSupport.h"
#include "import/QWFileImportFilter.h"
#include "import/QWLibraryFileManager.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <QFileInfo>

namespace {

const QString kLogTag = QStringLiteral("Import");

// Why a file that was walked was still not copied: a file handed in that is
// gone by now is said to be so.
QString copyRefusal(const QString &path, const QString &error)
{
    // QFileInfo::exists follows links, so a link whose target is gone is not called missing; its
    // message carries the copy error instead.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return platform::localized(QStringLiteral("The file is no longer there."));
    return platform::format(platform::localized(QStringLiteral("It could not be copied into the library: %@")), error);
}

ImportRecord recordOf(const PreparedFile &file, const QString &relativePath)
{
    // A thumbnail is written only when there are encoded bytes; a file shown by its kind icon gets
    // an empty thumb field.
    return ImportRecord {
        {importrecord::keyPath, relativePath},
        {importrecord::keyThumb,
            file.thumbnail.isEmpty()
                ? QString()
                : QWLibraryFileManager::defaultManager().addThumbData(relativePath, file.thumbnail)},
        {importrecord::keyTags, file.tags},
        {importrecord::keyOriginal, file.path},
        {importrecord::keyRate, file.rate},
        {importrecord::keyAuthors, file.authors},
        {importrecord::keyComment, file.comment},
        {importrecord::keyFinderLabel, file.label},
        {importrecord::keyIsIndex, false},
    };
}

} // namespace

ImportFilePipeline::ImportFilePipeline(QStringList paths, QStringList newTags)
    : readAhead_(std::move(paths), std::move(newTags))
{
}

std::optional<ImportRecord> ImportFilePipeline::importFile(int index, QWFileImportFilter &filter)
{
    // Progress shows the index before the file is done: the fourth of ten files shows {3, 10}
    // while it is awaited and copied, and {4, 10} after.
    ImportState::setProgress({index, count()});
    const PreparedFile file = readAhead_.take(index);
    // currIndex is one-based for display, unlike the progress pair.
    importsupport::postStatus({{importkey::status, importkey::progress}, {importkey::currIndex, index + 1},
        {importkey::count, count()}, {importkey::name, file.path}, {importkey::image, file.preview}});
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    const LibraryCopyResult copy = library.importIntoFolder(file.path, library.toDayFolder());
    std::optional<ImportRecord> record;
    if (copy.ok()) {
        record = recordOf(file, copy.relativePath);
        // The document's title comes from the copy's name: one that differs
        // from the file's own is told in the import's report.
        const QString copyName = QFileInfo(copy.relativePath).fileName();
        // Only file names are compared, so a copy that keeps its name is not listed, whatever its
        // folder.
        if (copyName != QFileInfo(file.path).fileName())
            filter.addRenamedFile(file.path, copyName);
    } else {
        LogMessage(kLogTag, 0, QStringLiteral("%@ is not imported: %@"), file.path, copy.error);
        filter.addNotSupportFile(file.path, copyRefusal(file.path, copy.error));
    }
    ImportState::setProgress({index + 1, count()});
    ImportState::afterFile(index);
    return record;
}
