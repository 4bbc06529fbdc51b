/*
 * Decides the name an uploaded file is kept under and moves the received file to it.
 * usableUploadName keeps only the last path segment and replaces characters that could disturb how
 * the name is shown. keepUploadedFile then renames the file within its folder, adding a number to
 * the name until the rename no longer finds the name taken.
 */
#include "sharing/UploadedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>

namespace sharing {

namespace {

// Characters that end or bend a line, steer a terminal or reverse the text
// around them wherever a name is shown.
bool isUnsafeInName(QChar character)
{
    const QChar::Category category = character.category();
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

QString numbered(const QString &base, int number)
{
    // Number 1 is the plain name, so a first upload keeps exactly the name the sender gave.
    if (number == 1)
        return base;
    const QFileInfo info(base);
    const QString suffix = info.completeSuffix();
    // The suffix is everything after the first dot, so "report.pdf" with 2 gives "report 2.pdf"
    // and "a.tar.gz" gives "a 2.tar.gz".
    const QString stem = suffix.isEmpty() ? base : base.left(base.size() - suffix.size() - 1);
    return suffix.isEmpty() ? QStringLiteral("%1 %2").arg(stem).arg(number)
                            : QStringLiteral("%1 %2.%3").arg(stem).arg(number).arg(suffix);
}

} // namespace

QString usableUploadName(const QString &name)
{
    // Only the text after the last slash survives, so "../../x.txt" becomes "x.txt"; a name ending
    // in "/" leaves nothing and is refused below.
    QString base = name.section(QLatin1Char('/'), -1).trimmed();
    base.remove(QChar(0));
    for (QChar &character : base)
        if (isUnsafeInName(character))
            character = QLatin1Char('_');
    // "." and ".." would name the folder itself or its parent rather than a file in it.
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    return base;
}

QString keepUploadedFile(const QString &receivedPath, const QVariantMap &info, QString *error)
{
    const QString base = usableUploadName(info.value(QStringLiteral("Name")).toString());
    if (base.isEmpty()) {
        *error = QStringLiteral("the upload names no usable file name");
        return {};
    }
    const QDir folder = QFileInfo(receivedPath).absoluteDir();
    const QByteArray from = QFile::encodeName(receivedPath);
    for (int number = 1; number <= 1000; ++number) {
        const QString target = folder.filePath(numbered(base, number));
        // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of overwriting, in one step,
        // so a file appearing between tries is never replaced.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(target).constData(), RENAME_NOREPLACE)
            == 0)
            return target;
        // Any failure other than a taken name ends the search, since another number would not
        // help.
        if (errno != EEXIST) {
            *error = QStringLiteral("cannot rename %1: %2").arg(receivedPath, QString::fromLocal8Bit(strerror(errno)));
            return {};
        }
    }
    *error = QStringLiteral("too many files named %1").arg(base);
    return {};
}

} // namespace sharing
