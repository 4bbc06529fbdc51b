#include "support/GlobalFun.h"

#include "logger/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kEntryGroup = QStringLiteral("[Desktop Entry]");
constexpr qint64 kMaxDirectoryFileBytes = 64 * 1024;

// The ".directory" lines with the Icon key of the entry group set to `icon`.
QStringList withIcon(const QStringList &lines, const QString &icon)
{
    QStringList result;
    bool inEntryGroup = false;
    bool written = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            if (inEntryGroup && !written) {
                result.append(QStringLiteral("Icon=") + icon);
                written = true;
            }
            inEntryGroup = line.trimmed() == kEntryGroup;
        } else if (inEntryGroup && line.section(QLatin1Char('='), 0, 0).trimmed() == QLatin1String("Icon")) {
            continue;
        }
        result.append(line);
    }
    if (!written) {
        if (!inEntryGroup)
            result.append(kEntryGroup);
        result.append(QStringLiteral("Icon=") + icon);
    }
    return result;
}

} // namespace

bool GlobalFun::setIconForDirectory(const QString &iconPath, const QString &folderPath)
{
    if (!QFileInfo(iconPath).isFile()) {
        LogMessage(QStringLiteral("GlobalFun"), 0, QStringLiteral("** Couldn't find the icon file %@."), iconPath);
        return false;
    }
    return setAsCustomIconForDirectory(folderPath, QFileInfo(iconPath).absoluteFilePath());
}

bool GlobalFun::setAsCustomIconForDirectory(const QString &folderPath, const QString &iconPath)
{
    if (!QFileInfo(folderPath).isDir())
        return false;
    const QString directoryFile = QDir(folderPath).filePath(QStringLiteral(".directory"));
    QStringList lines;
    QFile existing(directoryFile);
    if (existing.size() <= kMaxDirectoryFileBytes && existing.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QSaveFile file(directoryFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write((withIcon(lines, iconPath).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file.commit();
}
