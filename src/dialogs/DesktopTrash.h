#pragma once

#include <QString>

#include <sys/types.h>

// The desktop's Trash in the user's data folder, shared with the desktop's
// file managers, set up once for a run of many moves. A file on the Trash's
// own file system is renamed into it beside an info file naming where it
// came from and when; a file elsewhere goes through Qt's move, which finds
// that file system's own Trash.
class DesktopTrash {
public:
    // Finds the Trash and makes its folders when they are missing.
    DesktopTrash();

    // False when the Trash cannot take files (a file where its folder
    // belongs, a read-only folder): then nothing is moved.
    bool isUsable() const { return usable_; }
    // Moves one file, folder or link (never what a link points to); true
    // also when there was nothing left to move.
    bool moveToTrash(const QString &path) const;

private:
    enum class Move { Done, Failed, Elsewhere };
    Move moveIntoHomeTrash(const QString &path) const;
    bool moveThroughQt(const QString &path) const;

    QString files_;
    QString info_;
    dev_t device_ = 0;
    bool usable_ = false;
};
