/*
 * Checks a typed name and applies it to a browser item. SafeBox items and indexed records rename
 * the file on disk without replacing an existing one, while other records only take a new title.
 * Each path ends in a Result, and recordChange turns it into a change record that holds the new
 * path only when the file moved.
 */
#include "browser/ItemRename.h"

#include "browserdata/QWItemData.h"
#include "database/DBRecords.h"
#include "metadata/FileMetaBackup.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace itemrename {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ItemRename", text);
}

bool isLineEndOrNul(QChar c)
{
    // This also catches the Unicode line and paragraph separators, which trimmed() keeps inside a
    // name.
    return c == QChar(0) || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

Result moveTo(QWItemData &item, const QString &newPath, const QString &name)
{
    QString error;
    // Only Moved goes on to update the item's path; a taken name or a failure leaves the item as
    // it was.
    switch (moveWithoutReplacing(item.filePath(), newPath, &error)) {
    case MoveResult::Exists:
        return {Outcome::NameTaken, name, {}};
    case MoveResult::Failed:
        return {Outcome::Failed, name, error};
    case MoveResult::Moved:
        break;
    }
    item.setFilePath(newPath);
    return {Outcome::FileRenamed, name, {}};
}

} // namespace

NameCheck checkName(const QString &typed, const QString &extension)
{
    // Line ends inside the text are refused, not folded into the name.
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return {name, tr("A name cannot be empty.")};
    if (std::any_of(name.cbegin(), name.cend(), isLineEndOrNul))
        return {name, tr("A name cannot hold line breaks.")};
    if (name.contains(u'/'))
        return {name, tr("A name cannot hold \"/\".")};
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return {name, tr("\"%1\" cannot be used as a name.").arg(name)};
    // The extension counts toward the byte limit because the file on disk is the name plus "."
    // plus the extension.
    const QString fileName = extension.isEmpty() ? name : name + u'.' + extension;
    if (fileName.toUtf8().size() > kMaxNameBytes) {
        // The limit is in bytes; told in characters of the plain alphabet,
        // which take one byte each.
        const qsizetype room = kMaxNameBytes - (fileName.toUtf8().size() - name.toUtf8().size());
        return {name,
            tr("The name is too long: it can hold at most %1 characters, fewer with accented letters or symbols. "
               "Please choose a shorter name.")
                .arg(room)};
    }
    return {name, {}};
}

MoveResult moveWithoutReplacing(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // RENAME_NOREPLACE makes the existence test and the move one step, so a file that appears in
    // the meantime is never overwritten.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return MoveResult::Moved;
    const int code = errno;
    if (code == EEXIST)
        return MoveResult::Exists;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    return MoveResult::Failed;
}

Result renameItem(QWItemData &item, const QString &typed)
{
    if (item.isSafeBoxItem()) {
        // SafeBox names are checked with no extension, since the typed text is the whole file
        // name.
        const NameCheck check = checkName(typed);
        if (!check.ok())
            return {Outcome::Unchanged, check.name, check.error};
        // The name is compared to the file name, not the title, because the file name is what the
        // move would change.
        if (check.name == QFileInfo(item.filePath()).fileName())
            return {Outcome::Unchanged, check.name, {}};
        Result result = moveTo(item, folderOf(item.filePath()) + u'/' + check.name, check.name);
        if (result.outcome == Outcome::FileRenamed)
            item.setTitle(check.name);
        return result;
    }
    DBFileInfo *record = item.data().get();
    // An item without a record has nothing to rename, so the typed text comes back unchanged.
    if (!record)
        return {Outcome::Unchanged, typed, {}};
    const NameCheck check = checkName(typed, record->isIndex() ? record->pathExtension() : QString());
    if (!check.ok())
        return {Outcome::Unchanged, check.name, check.error};
    if (check.name == item.title())
        return {Outcome::Unchanged, check.name, {}};
    if (!record->isIndex()) {
        item.setTitle(check.name);
        return {Outcome::TitleChanged, check.name, {}};
    }
    const QString oldPath = item.filePath();
    QString newPath = folderOf(oldPath) + u'/' + check.name;
    // An empty extension adds no trailing dot: "notes" stays "notes", while "a" with "pdf" becomes
    // "a.pdf".
    if (!record->pathExtension().isEmpty())
        newPath += u'.' + record->pathExtension();
    Result result = moveTo(item, newPath, check.name);
    if (result.outcome == Outcome::FileRenamed) {
        item.setTitle(check.name);
        // Its backups go with it, so that they stay the document's.
        FileMetaBackup::fileRenamed(oldPath, newPath);
    }
    return result;
}

documentchange::Title recordChange(const QWItemData &item, const Result &result)
{
    return {result.name, result.outcome == Outcome::FileRenamed ? item.filePath() : QString()};
}

} // namespace itemrename
