#include "import/ImportJournal.h"

#include "database/DataBaseEngine.h"
#include "import/QWLibraryFileManager.h"
#include "logger/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using platform::objectstore::FetchResult;
using platform::objectstore::FetchResultType;
using platform::objectstore::Predicate;

namespace {

const QString kLogTag = QStringLiteral("Import");
const QString kJournalName = QStringLiteral("/.import-journal");
const QString kCopiesFolder = QStringLiteral("/Documents/");
// Paths looked up in one statement.
constexpr qsizetype kLookupBatch = 500;

// Only a copy's own place is ever removed: an entry of a damaged journal
// that names anything else is left alone.
bool isCopyPath(const QString &relativePath)
{
    return relativePath.startsWith(kCopiesFolder) && relativePath.size() > kCopiesFolder.size()
        && QDir::cleanPath(relativePath) == relativePath;
}

// The entries that have a document record, or an error.
QSet<QString> recordedPaths(const QStringList &paths, QString *error)
{
    QSet<QString> recorded;
    for (qsizetype start = 0; start < paths.size(); start += kLookupBatch) {
        const FetchResult found = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
            Predicate::parse(QStringLiteral("path IN %@"), {QVariant(paths.mid(start, kLookupBatch))}),
            FetchResultType::Dictionary);
        if (!found.ok()) {
            *error = found.error;
            return {};
        }
        for (const QVariantMap &record : found.dictionaries)
            recorded.insert(record.value(QStringLiteral("path")).toString());
    }
    return recorded;
}

// Whether there was a copy to remove.
bool removeCopy(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Removes the thumbnails at `paths`, all in one folder, with the temporary
// files a kill may have left beside them before they were renamed into place.
void removeThumbnails(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QSet<QString> names;
    for (const QString &path : paths)
        names.insert(QFileInfo(path).fileName());
    const QDir folder = QFileInfo(paths.front()).dir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (names.contains(name.section(QLatin1Char('.'), 0, 0)))
            QFile::remove(folder.filePath(name));
    }
}

} // namespace

ImportJournal::ImportJournal(const QString &libraryFolder)
    : journal_(libraryFolder + kJournalName)
{
}

QString ImportJournal::willCopy(const QString &relativePath)
{
    QString error;
    return journal_.append({relativePath}, &error) ? QString() : error;
}

// Not once a copy: waiting for the disk before every copy made an import
// two and a half times slower. A kill loses no written entry; on a power
// loss the file system's ordered journaling puts an entry on the disk no
// later than the copy made after it.
void ImportJournal::copiesMade()
{
    QString error;
    if (!journal_.sync(&error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

void ImportJournal::importEnded(bool settled)
{
    std::lock_guard lock(mutex_);
    hasUnsettled_ = hasUnsettled_ || !settled;
    QString error;
    if (!hasUnsettled_ && !journal_.clear(&error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

int ImportJournal::removeUnsavedCopies(QString *error)
{
    std::lock_guard lock(mutex_);
    QString failure;
    QStringList entries = platform::LineJournal::read(journal_.path(), &failure);
    entries.removeDuplicates();
    const QSet<QString> recorded = failure.isEmpty() ? recordedPaths(entries, &failure) : QSet<QString>();
    if (!failure.isEmpty()) {
        if (error)
            *error = QStringLiteral("the copies of an interrupted import are kept: %1").arg(failure);
        return -1;
    }
    const QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    int removed = 0;
    QStringList thumbnails;
    for (const QString &entry : std::as_const(entries)) {
        if (recorded.contains(entry) || !isCopyPath(entry))
            continue;
        thumbnails.append(library.thumbnailPathFor(entry));
        removed += removeCopy(library.absolutePath(entry)) ? 1 : 0;
    }
    removeThumbnails(thumbnails);
    if (removed > 0)
        LogMessage(kLogTag, 1, QStringLiteral("%@ copies an interrupted import left without records are removed"),
            QString::number(removed));
    if (!journal_.clear(&failure) && error)
        *error = failure;
    hasUnsettled_ = false;
    return removed;
}
