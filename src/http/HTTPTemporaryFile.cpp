#include "http/HTTPTemporaryFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace httptemporary {

QString newPath()
{
    return QDir::temp().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

bool openPrivately(QFile &file, QIODevice::OpenMode mode)
{
    return file.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool remove(const QString &path, QWErrorPtr *error)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (file.remove())
        return true;
    if (error)
        *error = makeRequestError(QWFileManagementError, QStringLiteral("Failed to delete file at path '%1'").arg(path),
            makeError(QStringLiteral("QWFileErrorDomain"), int(file.error()), file.errorString()));
    return false;
}

} // namespace httptemporary
