/*
 * Creates a zip archive with minizip, adding each member as a deflated entry in list order.
 */
#include "zipfixture/ZipFixture.h"

#include <QFile>

#include <zip.h>

bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &members)
{
    zipFile archive = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!archive)
        return false;
    bool ok = true;
    for (const auto &[name, content] : members) {
        zip_fileinfo info {};
        // After the first failing member, ok short-circuits and later members are skipped, yet
        // zipClose still runs; the result is true only when both succeed.
        ok = ok
            && zipOpenNewFileInZip64(archive, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0)
                == ZIP_OK
            && zipWriteInFileInZip(archive, content.constData(), unsigned(content.size())) == ZIP_OK
            && zipCloseFileInZip(archive) == ZIP_OK;
    }
    return zipClose(archive, nullptr) == ZIP_OK && ok;
}
