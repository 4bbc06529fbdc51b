#include "platform/fileinfo/Applications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>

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

// An XDG base folder and its fall-back list, most important first; relative
// paths are not allowed there and are skipped.
QStringList baseFolders(
    const char *homeVariable, const QString &homeFallback, const char *listVariable, const QString &listFallback)
{
    QString home = qEnvironmentVariable(homeVariable);
    if (QDir::isRelativePath(home))
        home = QDir::home().filePath(homeFallback);
    QString list = qEnvironmentVariable(listVariable);
    if (list.isEmpty())
        list = listFallback;
    QStringList folders {home};
    for (const QString &folder : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder) && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

// The "applications" folders, most important first.
QStringList applicationFolders()
{
    QStringList folders;
    for (const QString &data : baseFolders("XDG_DATA_HOME", QStringLiteral(".local/share"), "XDG_DATA_DIRS",
             QStringLiteral("/usr/local/share:/usr/share")))
        folders.append(QDir(data).filePath(QStringLiteral("applications")));
    return folders;
}

// One folder that the mime-apps rules read: its lists in the order in which
// they win and, for an applications folder, the folder itself.
struct AssociationFolder {
    QStringList lists;
    QString applications;
};

// The configuration folders, then the applications folders, each with the
// desktop-specific lists before the plain one.
QList<AssociationFolder> associationFolders()
{
    QStringList names;
    for (const QString &desktop :
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        names.append(desktop.toLower() + QStringLiteral("-mimeapps.list"));
    names.append(QStringLiteral("mimeapps.list"));
    auto listsIn = [&](const QString &folder) {
        QStringList lists;
        for (const QString &name : names)
            lists.append(QDir(folder).filePath(name));
        return lists;
    };
    QList<AssociationFolder> folders;
    for (const QString &config :
        baseFolders("XDG_CONFIG_HOME", QStringLiteral(".config"), "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        folders.append({listsIn(config), {}});
    for (const QString &applications : applicationFolders())
        folders.append({listsIn(applications), applications});
    return folders;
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

// The type under its own name and its aliases, then each type it is a
// subclass of, nearest first: a program for a parent opens the child too.
QList<QStringList> typeAndAncestors(const QString &mimeType)
{
    const QMimeDatabase database;
    auto namesOf = [&](const QString &name) {
        const QMimeType type = database.mimeTypeForName(name);
        QStringList names {name};
        if (!type.isValid())
            return names;
        if (!names.contains(type.name()))
            names.append(type.name());
        names.append(type.aliases());
        return names;
    };
    QList<QStringList> types {namesOf(mimeType)};
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (type.isValid()) {
        for (const QString &ancestor : type.allAncestors())
            types.append(namesOf(ancestor));
    }
    return types;
}

// A folder of the mime-apps rules with its lists read.
struct ReadFolder {
    QList<KeyFile> lists;
    QString applications;
};

QList<ReadFolder> readAssociationFolders()
{
    QList<ReadFolder> folders;
    for (const AssociationFolder &folder : associationFolders()) {
        ReadFolder read {{}, folder.applications};
        for (const QString &list : folder.lists)
            read.lists.append(readKeyFile(list));
        folders.append(read);
    }
    return folders;
}

// The programs that the mime-apps rules give a type. The default is the
// first installed one that a list names for the type, else for its nearest
// parent; without one it is the first associated program. The associated
// programs are the added associations and the entries that declare the type
// (through the folder's MIME cache, or the entries themselves where the
// folder has none), less those removed in the same or a more important
// folder; the type's own come before its parents'.
class Associations {
public:
    explicit Associations(const QHash<QString, QString> &installed)
        : installed_(installed)
    {
    }

    ApplicationsForType find(const QList<QStringList> &types) const
    {
        const QList<ReadFolder> folders = readAssociationFolders();
        ApplicationsForType found;
        for (const QStringList &names : types) {
            found.defaultApplication = defaultIn(folders, names);
            if (!found.defaultApplication.isEmpty())
                break;
        }
        for (const QString &path : associated(folders, types)) {
            if (found.defaultApplication.isEmpty())
                found.defaultApplication = path;
            else if (path != found.defaultApplication)
                found.otherApplications.append(path);
        }
        return found;
    }

private:
    static QStringList idsFor(const KeyFile &list, const char *group, const QStringList &names)
    {
        QStringList ids;
        for (const QString &name : names)
            ids += listValue(list.value(QLatin1String(group)), name);
        return ids;
    }

    QString usablePath(const QString &id) const
    {
        const QString path = installed_.value(id);
        return !path.isEmpty() && isUsableEntry(path) ? path : QString();
    }

    QString defaultIn(const QList<ReadFolder> &folders, const QStringList &names) const
    {
        for (const ReadFolder &folder : folders) {
            for (const KeyFile &list : folder.lists) {
                for (const QString &id : idsFor(list, "Default Applications", names)) {
                    const QString path = usablePath(id);
                    if (!path.isEmpty())
                        return path;
                }
            }
        }
        return {};
    }

    QStringList associated(const QList<ReadFolder> &folders, const QList<QStringList> &types) const
    {
        QStringList paths;
        QSet<QString> removed;
        auto add = [&](const QStringList &ids) {
            for (const QString &id : ids) {
                const QString path = removed.contains(id) ? QString() : usablePath(id);
                if (!path.isEmpty() && !paths.contains(path))
                    paths.append(path);
            }
        };
        for (const QStringList &names : types) {
            for (const ReadFolder &folder : folders) {
                for (const KeyFile &list : folder.lists) {
                    for (const QString &id : idsFor(list, "Removed Associations", names))
                        removed.insert(id);
                }
                for (const KeyFile &list : folder.lists)
                    add(idsFor(list, "Added Associations", names));
                if (!folder.applications.isEmpty())
                    add(declaredIn(folder.applications, names));
            }
        }
        return paths;
    }

    // The entries of this folder (not hidden by an entry of the same name in
    // a more important folder) that declare one of the type's names.
    QStringList declaredIn(const QString &folder, const QStringList &names) const
    {
        const QString prefix = QDir(folder).absolutePath() + QLatin1Char('/');
        const QString cachePath = prefix + QStringLiteral("mimeinfo.cache");
        QStringList ids;
        if (QFileInfo::exists(cachePath)) {
            ids = idsFor(readKeyFile(cachePath), "MIME Cache", names);
        } else {
            for (auto it = installed_.cbegin(); it != installed_.cend(); ++it) {
                if (!it.value().startsWith(prefix))
                    continue;
                const QStringList &declared = declaredTypes(it.value());
                if (std::any_of(
                        names.begin(), names.end(), [&](const QString &name) { return declared.contains(name); }))
                    ids.append(it.key());
            }
            ids.sort();
        }
        ids.removeIf([&](const QString &id) { return !installed_.value(id).startsWith(prefix); });
        return ids;
    }

    // Read once a look-up, since every type and parent asks again.
    const QStringList &declaredTypes(const QString &entryPath) const
    {
        auto found = declaredTypes_.constFind(entryPath);
        if (found == declaredTypes_.cend()) {
            found = declaredTypes_.insert(entryPath,
                listValue(readKeyFile(entryPath).value(QStringLiteral("Desktop Entry")), QStringLiteral("MimeType")));
        }
        return found.value();
    }

    const QHash<QString, QString> &installed_;
    mutable QHash<QString, QStringList> declaredTypes_;
};

} // namespace

ApplicationsForType applicationsForMimeType(const QString &mimeType)
{
    if (mimeType.isEmpty())
        return {};
    const QHash<QString, QString> installed = installedEntries();
    return Associations(installed).find(typeAndAncestors(mimeType));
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
