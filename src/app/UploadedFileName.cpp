/*
 * Turns a file name a device gave into a bare name, then finds a path for it in a folder where
 * nothing lies yet. It keeps the name as given, or puts a number between the stem and the
 * extension and counts it up until the path is free.
 */
#include "app/UploadedFileName.h"

#include <QDir>
#include <QFileInfo>

namespace UploadedFileName {

QString safeBaseName(const QString &name)
{
    // Both kinds of separator are cut, so "a\\b/c.txt" leaves "c.txt" and "..\\x" leaves "x".
    QString base = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1).trimmed();
    for (const QChar c : base)
        if (c.category() == QChar::Other_Control)
            return QString();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return QString();
    return base;
}

QString freePathInFolder(const QString &folder, const QString &name)
{
    const QString base = safeBaseName(name);
    if (base.isEmpty())
        return QString();
    const QDir dir(folder);
    QString candidate = dir.filePath(base);
    const QFileInfo parts(base);
    // A leading-dot name such as ".hidden" has an empty complete base name, so the whole name is
    // the stem, there is no suffix, and ".hidden 2" follows.
    const QString stem = parts.completeBaseName().isEmpty() ? base : parts.completeBaseName();
    const QString suffix = parts.completeBaseName().isEmpty() || parts.suffix().isEmpty()
        ? QString()
        : QLatin1Char('.') + parts.completeSuffix();
    // A symlink whose target is gone makes exists() false, so isSymLink() is checked too, which
    // keeps a dangling link from being taken as free.
    for (int number = 2; QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink(); ++number)
        candidate = dir.filePath(QStringLiteral("%1 %2%3").arg(stem, QString::number(number), suffix));
    return candidate;
}

} // namespace UploadedFileName
