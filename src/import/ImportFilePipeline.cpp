#include "import/ImportFilePipeline.h"

#include "import/ImportState.h"
#include "import/ImportSupport.h"
#include "import/QWFileImportFilter.h"
#include "import/QWLibraryFileManager.h"
#include "logger/Logger.h"

namespace {

const QString kLogTag = QStringLiteral("Import");

ImportRecord recordOf(const PreparedFile &file, const QString &relativePath)
{
    return ImportRecord {
        {QStringLiteral("Path"), relativePath},
        {QStringLiteral("Thumb"), QWLibraryFileManager::defaultManager().addThumbData(relativePath, file.thumbnail)},
        {QStringLiteral("Tags"), file.tags},
        {QStringLiteral("Original"), file.path},
        {QStringLiteral("Rate"), file.rate},
        {QStringLiteral("Authors"), file.authors},
        {QStringLiteral("comment"), file.comment},
        {QStringLiteral("FinderLabel"), file.label},
        {QStringLiteral("IsIndex"), false},
    };
}

} // namespace

ImportFilePipeline::ImportFilePipeline(QStringList paths, QStringList newTags)
    : readAhead_(std::move(paths), std::move(newTags))
{
}

std::optional<ImportRecord> ImportFilePipeline::importFile(int index, QWFileImportFilter &filter)
{
    const PreparedFile file = readAhead_.take(index);
    importsupport::postStatus({{QStringLiteral("Status"), QStringLiteral("Progress")},
        {QStringLiteral("CurrIndex"), index + 1}, {QStringLiteral("Count"), count()},
        {QStringLiteral("Name"), file.path}, {QStringLiteral("Image"), file.preview}});
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    const LibraryCopyResult copy = library.copyIntoFolder(file.path, library.toDayFolder());
    std::optional<ImportRecord> record;
    if (copy.ok()) {
        record = recordOf(file, copy.relativePath);
    } else {
        LogMessage(kLogTag, 0, QStringLiteral("%@ is not imported: %@"), file.path, copy.error);
        filter.addNotSupportFile(file.path);
    }
    ImportState::afterFile(index);
    return record;
}
