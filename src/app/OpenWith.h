#pragma once

#include "platform/fileinfo/Applications.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A program's desktop entry as Open With offers and starts it.
struct DesktopEntry {
    QString path;
    // The desktop-file identifier: the entry's file name.
    QString id;
    QString name;
    QString exec;
    // The icon's theme name or file.
    QString icon;

    // Nothing for an entry that cannot be read or has no name or command.
    static std::optional<DesktopEntry> read(const QString &path);
    // The program and its arguments for each start that opens `files`: one
    // start for all of them when the command takes a list, else one a file.
    // Field codes become whole arguments, never text for a shell. Nothing
    // when the command line is broken.
    std::optional<QList<QStringList>> commandsForFiles(const QStringList &files) const;
};

// One entry of the Open With submenu.
struct OpenWithEntry {
    QString title;
    // The desktop entry the item starts.
    QString applicationPath;
    QString icon;
    bool isDefault = false;
};

// The Open With submenu for the selected files, in selection order: the
// default program (when every file shares it), then the programs that open
// every file, by name; a name that two programs share is told apart by the
// desktop identifier. Entries that cannot be read are left out.
struct OpenWithList {
    QList<OpenWithEntry> entries;
    // A separator follows the default entry.
    bool separatorAfterDefault = false;
    // Nothing offered and not exactly one file: a disabled "None" stands in.
    bool showsNone = false;
};

using ApplicationsLookup = std::function<platform::fileinfo::ApplicationsForType(const QString &path)>;
OpenWithList openWithList(
    const QStringList &paths, const ApplicationsLookup &lookup = &platform::fileinfo::applicationsForFile);
// The files of a large selection as openWithList needs them: the first of
// each extension (compared in lower case) in selection order, or the last
// file when all share one; `extensionAt` and `pathAt` read the i-th of
// `count` selected files, the path only where needed.
QStringList openWithRepresentatives(qsizetype count, const std::function<QString(qsizetype)> &extensionAt,
    const std::function<QString(qsizetype)> &pathAt);
// The same as openWithList for a selection of `count` files given by their
// representatives.
OpenWithList openWithList(const QStringList &representatives, qsizetype count,
    const ApplicationsLookup &lookup = &platform::fileinfo::applicationsForFile);

// Starts the program of the desktop entry with the files, detached and
// without a shell. False, with the reason, when nothing could be started.
bool openWithApplication(const QString &entryPath, const QStringList &files, QString *error = nullptr);
