/*
 * Describes the cloud sources the preferences list and answers questions about them from the
 * library's live DBIndexFolder records. Cloud drives come from a fixed list, and containers from a
 * plist in the bundle. Adding or dropping a folder is not done here: only a notification is posted
 * for the side bar. Each query runs in its own lookup block and copies the paths out as strings,
 * so nothing returned refers to database objects.
 */
#include "dialogs/DocumentSources.h"

#include "database/DataBaseEngine.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace platform::objectstore;

namespace documentsources {

namespace {

QString withoutTrailingSlash(const QString &path)
{
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

QStringList liveFolderPaths(const QString &condition, const QVariantList &arguments)
{
    QStringList paths;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        // Only the path string leaves the block; the records themselves are not kept.
        for (const ManagedObjectPtr &object : DataBaseEngine::dataBaseEngine().queryRecordByName(
                 QStringLiteral("DBIndexFolder"), Predicate::parse(condition, arguments), std::nullopt, &context))
            paths.append(object->valueForKey(QStringLiteral("path")).toString());
    });
    return paths;
}

} // namespace

std::vector<Source> cloudDrives(const QString &home)
{
    const auto drive = [&](const char *type, const char *title, const char *folder) {
        // The type serves as both the source's type and its icon name.
        return Source {QLatin1String(type), QLatin1String(title), home + QLatin1String(folder), QLatin1String(type)};
    };
    return {drive("DropBox", "Dropbox", "/Dropbox"), drive("GoogleDrive", "Google Drive", "/Google Drive"),
        drive("SkyDrive", "SkyDrive", "/SkyDrive"), drive("Box", "Box", "/Box Documents"),
        drive("SugarSync", "SugarSync", "/Documents/My SugarSync"), drive("Copy", "Copy", "/Copy")};
}

std::vector<Source> cloudContainers(const QString &home)
{
    const QString list = platform::Bundle::mainBundle().pathForResource(
        QStringLiteral("iCloudServiceConfig"), QStringLiteral("plist"));
    // A missing resource gives a null QVariant, whose list is empty, so no sources are returned.
    const QVariant entries = list.isEmpty() ? QVariant() : platform::plist::readFile(list).value;
    std::vector<Source> sources;
    for (const QVariant &entry : entries.toList()) {
        const QVariantMap info = entry.toMap();
        const QString path = info.value(QStringLiteral("Path")).toString();
        const QString name = info.value(QStringLiteral("Name")).toString().simplified();
        // A home-relative path: its tilde becomes the home's Library folder.
        if (name.isEmpty() || !path.startsWith(QLatin1Char('~')) || path.contains(QLatin1String("/../")))
            continue;
        sources.push_back({QStringLiteral("iCloud"), name, home + QStringLiteral("/Library") + path.mid(1),
            info.value(QStringLiteral("IconName")).toString(), true});
    }
    return sources;
}

QString titleOfType(const QString &type)
{
    // Only types and titles are compared, so the home passed does not matter and an empty one will
    // do.
    for (const Source &source : cloudDrives(QString()))
        if (source.type == type)
            return source.title;
    return QStringLiteral("Unknown");
}

QStringList connectedFolders(const Source &source)
{
    // A cloud drive takes every live folder of its type, wherever it lies. All containers share
    // the type "iCloud", so they are filtered by their own folder.
    const QStringList paths = liveFolderPaths(QStringLiteral("type == %@ && isTrash == NO"), {source.type});
    if (!source.isCloudContainer)
        return paths;
    QStringList atItsFolder;
    for (const QString &path : paths)
        if (withoutTrailingSlash(path) == withoutTrailingSlash(source.defaultFolder))
            atItsFolder.append(path);
    return atItsFolder;
}

bool isFolderWatched(const QString &path)
{
    const QString wanted = withoutTrailingSlash(path);
    // Compared in code as exact strings, after one trailing slash is dropped from each side.
    for (const QString &folder : liveFolderPaths(QStringLiteral("isTrash == NO"), {}))
        if (withoutTrailingSlash(folder) == wanted)
            return true;
    return false;
}

int connectedContainerCount()
{
    // Counts every live iCloud record wherever its folder lies, unlike connectedFolders, which
    // keeps only those at a container's own folder.
    return int(liveFolderPaths(QStringLiteral("isTrash == NO && type == %@"), {QStringLiteral("iCloud")}).size());
}

void postAddIndexFolder(const Source &source, const QString &folder)
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
        QVariantMap {{QStringLiteral("Path"), QUrl::fromLocalFile(folder)}, {QStringLiteral("Title"), source.title},
            {QStringLiteral("Type"), source.type}});
}

void postRemoveIndexFolder(const QString &folder)
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("RemoveIndexFolder"), folder);
}

QString shortenedFolder(const QString &folder)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString path = QDir::cleanPath(folder);
    // A home of "/" would turn every path into one under "~".
    if (home == QLatin1String("/") || !platform::paths::isInsideFolder(path, home))
        return folder;
    // With home "/home/u", "/home/u/Dropbox" gives "~/Dropbox". The cleaned path is used here,
    // while a folder outside home is returned as given.
    return QLatin1Char('~') + path.mid(home.size());
}

QIcon bundleIcon(const QString &name, const QString &fallbackThemeIcon)
{
    const QString path
        = name.isEmpty() ? QString() : platform::Bundle::mainBundle().pathForResource(name, QStringLiteral("png"));
    // Falls back to the theme icon when no name is given, when the bundle has no such resource, or
    // when the file is not there.
    if (!path.isEmpty() && QFileInfo::exists(path))
        return QIcon(path);
    return QIcon::fromTheme(fallbackThemeIcon);
}

} // namespace documentsources
