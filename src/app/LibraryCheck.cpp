/*
 * Checks a library folder before anything is made in it and returns the first problem as readable
 * text, or an empty string when the folder will do. The checks run in order: no name, a missing
 * folder whose parent is unusable, a file in place of a folder, missing permissions, then a
 * library.db that the database engine rejects. failureMessage wraps any reason into the sentence
 * the user sees.
 */
#include "app/LibraryCheck.h"

#include "database/DataBaseEngine.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace LibraryCheck {

QString problemWithLibraryFolder(const QString &folder)
{
    if (folder.isEmpty())
        return QStringLiteral("no library folder is set");
    const QFileInfo info(folder);
    // A missing folder passes as soon as its parent exists and can be written and entered, since
    // the folder can then be made there.
    if (!info.exists()) {
        const QFileInfo parent(info.absolutePath());
        if (!parent.isDir())
            return QStringLiteral("the folder that should hold it, \"%1\", does not exist").arg(parent.filePath());
        if (access(QFile::encodeName(parent.filePath()).constData(), W_OK | X_OK) != 0)
            return QStringLiteral("it cannot be created in \"%1\", which is read-only").arg(parent.filePath());
        return QString();
    }
    if (!info.isDir())
        return QStringLiteral("it is a file, not a folder");
    // The folder needs read, write and search permission, checked with access().
    if (access(QFile::encodeName(folder).constData(), R_OK | W_OK | X_OK) != 0)
        return QStringLiteral("the folder is read-only or cannot be read");
    // Only a library.db that is present is tested, so a new empty folder passes.
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("library.db")))
        && !DataBaseEngine::isValidDatabase(folder))
        return QStringLiteral("it holds a \"library.db\" that is not a Paperloft 2 library, which is left as it is. "
                              "Choose another library when Paperloft 2 asks at its next start, or move that file "
                              "out of the folder");
    return QString();
}

QString failureMessage(const QString &folder, const QString &reason)
{
    // The reason follows a colon and is closed with a full stop, so reasons are written without a
    // final one.
    return QStringLiteral("Paperloft 2 cannot open its library \"%1\": %2.").arg(folder, reason);
}

} // namespace LibraryCheck
