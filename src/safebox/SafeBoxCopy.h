#pragma once

#include "import/LibraryCopy.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ctime>
#include <vector>

// Copies documents into the open SafeBox so that a copy cut short never
// shows as a document: each one is written under a hidden temporary name and
// takes its free name by a rename that replaces nothing, once it is whole.
namespace safeboxcopy {

// One entry of a source as its copy began: the item itself (an empty
// `relativePath`), or a file, folder or link inside a package.
struct SourceEntry {
    QString relativePath;
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0;
    qint64 size = 0;
    timespec modified {};
    timespec changed {};
    QByteArray linkTarget;
    // Changed last within the clock's tick in which its copy began: a later
    // change in that tick may leave its times as they were, so its content
    // is compared with the copy instead.
    bool fresh = false;
};
using SourceState = std::vector<SourceEntry>;

struct Outcome {
    // The name the copy took in the SafeBox folder.
    QString name;
    // Why it failed, in the user's words ("its file could not be read
    // (...)", "it changed while it was being copied"); empty when it did not.
    QString error;
    // The system's error number behind `error`; 0 when there is none.
    int errorNumber = 0;
    // What the source was as its copy began (copyUnnamed's outcome only).
    SourceState source;
    bool ok() const { return error.isEmpty(); }
};

// Whether a copy is on the disk before it counts as made: a move deletes
// the original after it, which a power cut must not find first.
enum class Flush { Cached, ToDisk };

// Copies the file or document package at `sourcePath` into the folder held
// open as `folder`, with its permissions, extended attributes and times (the
// links a package holds copied as links), under the first name `nameRule` gives that is free ("folder" of the rule is
// "").
Outcome copyInto(int folder, const QString &sourcePath, const librarycopy::NameRule &nameRule);
// copyInto in two steps, so that several copies may be written at once and
// still take their names in order: the whole copy under its hidden name
// (the outcome's `name`), then its free name; or the hidden copy discarded.
Outcome copyUnnamed(int folder, const QString &sourcePath, Flush flush = Flush::Cached);
Outcome nameCopy(int folder, const QString &unnamed, const QString &sourcePath, const librarycopy::NameRule &nameRule);
void discardCopy(int folder, const QString &unnamed);
// Why the original at `sourcePath` is no longer the `source` its copy,
// named `copyName` in `folder`, was made of (in words for the user); empty
// when it still is: the same files with the same identities, sizes and
// times, and the same bytes where times cannot tell.
QString changeSinceCopy(const QString &sourcePath, const SourceState &source, int folder, const QString &copyName);
// What the original at `sourcePath` is now, for changeSinceCopy to tell
// later whether it is still that; empty when it is gone.
SourceState stateOf(const QString &sourcePath);
// Whether the copy named `copyName` in `folder` holds what the original at
// `sourcePath` holds: the same bytes, and for a package the same entries
// with the same links.
bool sameContent(const QString &sourcePath, int folder, const QString &copyName);
// The names of the folder's entries, hidden ones too.
QStringList namesIn(int folder);
// Puts the folder's entries, the names copies took in it, on the disk.
Outcome flushFolder(int folder);
// Removes what copies cut short left in the folder held open as `folder`.
void removeUnfinishedCopies(int folder);

} // namespace safeboxcopy
