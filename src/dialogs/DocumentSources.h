#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

// The document sources the preferences offer: folders of cloud-storage
// services that the library watches in place, and the state of each as the
// library's watched folders record it.
namespace documentsources {

// One source a row stands for.
struct Source {
    QString type;
    QString title;
    // Where the service keeps its folder; empty when it has none.
    QString defaultFolder;
    QString iconName;
    // A container of the iCloud list rather than a cloud drive.
    bool isCloudContainer = false;
};

// The six cloud drives, in row order, with their folders under `home`.
std::vector<Source> cloudDrives(const QString &home);
// The entries of the bundle's iCloud list, their folders under `home`'s
// Library folder; none when the list is missing or damaged.
std::vector<Source> cloudContainers(const QString &home);
// The title a cloud drive's type shows: "Unknown" for any other type.
QString titleOfType(const QString &type);

// The paths of the live watched folders of the type, in store order; for
// a container only those at its own folder.
QStringList connectedFolders(const Source &source);
// Whether a live watched folder has exactly this path (compared as paths:
// case-sensitive, "*" and "?" plain characters, a trailing "/" ignored).
bool isFolderWatched(const QString &path);
// How many live watched folders are iCloud containers.
int connectedContainerCount();

// The request that makes the side bar watch the folder.
void postAddIndexFolder(const Source &source, const QString &folder);
// The request that makes the side bar drop the folder.
void postRemoveIndexFolder(const QString &folder);

// What a row shows of a folder: the user's home folder written "~", any
// other folder whole.
QString shortenedFolder(const QString &folder);
QIcon bundleIcon(const QString &name, const QString &fallbackThemeIcon);

} // namespace documentsources
