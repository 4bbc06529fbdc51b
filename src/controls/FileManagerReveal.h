#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Shows a file or folder in the desktop's file manager: selected in its
// folder through the file manager's D-Bus service, or, where there is none,
// the folder itself opened by the desktop. Never through a shell. Returns at
// once; false when the path is empty or does not exist.
bool revealInFileManager(const QString &path);
// Shows several files or folders in one call; those that do not exist are
// left out. False when none exists.
bool revealInFileManager(const QStringList &paths);
// The same; `failed` is called later on this thread when neither a file
// manager nor the desktop could show them, so that the user is told: as
// soon as the desktop is found to name no program for folders, else as
// the desktop's opener tells by its exit.
bool revealInFileManager(const QStringList &paths, std::function<void()> failed);
// The way every Reveal of the program takes: the paths shown as above, with
// the busy pointer over the program while the file manager or the desktop is
// asked (a desktop without a file manager may take seconds to say so), the
// interface going on meanwhile. `tell` hears, in words for the user, that
// none of the paths is there or that nothing could show them. Nothing is
// done, or told, for no path.
void revealInFileManagerOrTell(const QStringList &paths, std::function<void(const QString &message)> tell);
// What the user is told when none of the paths is there (a folder moved or a
// disk taken away), naming them.
QString revealMissingText(const QStringList &paths);
// What the user is told when `failed` was called: one file, one folder or
// several items named as such.
QString revealFailedText(const QStringList &paths);
