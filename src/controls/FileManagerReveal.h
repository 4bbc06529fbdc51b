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
// manager nor the desktop could show them, as the desktop's opener tells by
// its exit, so that the user is told.
bool revealInFileManager(const QStringList &paths, std::function<void()> failed);
// What the user is told when `failed` was called: one file, one folder or
// several items named as such.
QString revealFailedText(const QStringList &paths);
