#include "platform/fileinfo/Applications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace platform::fileinfo {

namespace {

constexpr qint64 kMaxEntryFileBytes = 1024 * 1024;

using Group = QHash<QString, QString>;
using KeyFile = QHash<QString, Group>;

// Reads the "[Group]" / "key=value" files of the desktop-entry format.
KeyFile readKeyFile(const QString &path)
{
    KeyFile groups;
    QFile file(path);
    if (file.size() > kMaxEntryFileBytes || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    QString group;
    for (const QByteArray &rawLine : file.read(kMaxEntryFileBytes).split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && !groups[group].contains(line.left(equals).trimmed()))
            groups[group].insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const Group &group, const QString &key)
{
    return group.value(key).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The "applications" folders, most important first.
QStringList applicationFolders()
{
    QStringList folders;
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders.append(QDir(data).filePath(QStringLiteral("applications")));
    return folders;
}

// Every mime-apps list in the order in which they win.
QStringList mimeAppsLists()
{
    QStringList desktops;
    for (const QString &desktop :
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(desktop.toLower() + QStringLiteral("-mimeapps.list"));
    desktops.append(QStringLiteral("mimeapps.list"));
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders.append(applicationFolders());
    QStringList lists;
    for (const QString &folder : folders) {
        for (const QString &name : desktops)
            lists.append(QDir(folder).filePath(name));
    }
    return lists;
}

// Desktop-file identifiers ("org.example.App.desktop", sub-folders joined
// by "-") mapped to the first installed file of that name.
QHash<QString, QString> installedEntries()
{
    QHash<QString, QString> entries;
    for (const QString &folder : applicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (!entries.contains(id))
                entries.insert(id, path);
        }
    }
    return entries;
}

bool isUsableEntry(const QString &path)
{
    const Group entry = readKeyFile(path).value(QStringLiteral("Desktop Entry"));
    return entry.value(QStringLiteral("Type")) == QLatin1String("Application")
        && entry.value(QStringLiteral("Hidden")) != QLatin1String("true");
}

QStringList typeAndAncestors(const QString &mimeType)
{
    QStringList types {mimeType};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid())
        types.append(type.allAncestors());
    return types;
}

struct Associations {
    QStringList defaults;
    QStringList added;
    QStringList removed;
};

Associations associationsFor(const QStringList &types)
{
    Associations found;
    for (const QString &list : mimeAppsLists()) {
        const KeyFile file = readKeyFile(list);
        for (const QString &type : types) {
            found.defaults += listValue(file.value(QStringLiteral("Default Applications")), type);
            found.added += listValue(file.value(QStringLiteral("Added Associations")), type);
            found.removed += listValue(file.value(QStringLiteral("Removed Associations")), type);
        }
    }
    return found;
}

QStringList entriesDeclaring(const QStringList &types, const QHash<QString, QString> &installed)
{
    QStringList ids;
    for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
        const Group entry = readKeyFile(it.value()).value(QStringLiteral("Desktop Entry"));
        const QStringList declared = listValue(entry, QStringLiteral("MimeType"));
        if (std::any_of(types.begin(), types.end(), [&](const QString &type) { return declared.contains(type); }))
            ids.append(it.key());
    }
    ids.sort();
    return ids;
}

} // namespace

ApplicationsForType applicationsForMimeType(const QString &mimeType)
{
    const QStringList types = typeAndAncestors(mimeType);
    const QHash<QString, QString> installed = installedEntries();
    const Associations associations = associationsFor(types);
    auto usable = [&](const QString &id) {
        return installed.contains(id) && !associations.removed.contains(id) && isUsableEntry(installed.value(id));
    };
    ApplicationsForType result;
    for (const QString &id : associations.defaults) {
        if (usable(id)) {
            result.defaultApplication = installed.value(id);
            break;
        }
    }
    if (result.defaultApplication.isEmpty())
        return result;
    for (const QString &id : associations.added + entriesDeclaring(types, installed)) {
        const QString path = installed.value(id);
        if (usable(id) && path != result.defaultApplication && !result.otherApplications.contains(path))
            result.otherApplications.append(path);
    }
    return result;
}

ApplicationsForType applicationsForFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    return applicationsForMimeType(QMimeDatabase().mimeTypeForFile(path).name());
}

QString defaultMailHandler()
{
    return applicationsForMimeType(QStringLiteral("x-scheme-handler/mailto")).defaultApplication;
}

} // namespace platform::fileinfo
