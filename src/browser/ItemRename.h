#pragma once

#include "database/DocumentChange.h"

#include <QString>

class QWItemData;

// Renaming a document in place: the checks a typed name must pass and a
// file move that never replaces another file.
namespace itemrename {

// A typed name trimmed of blanks and line ends, or the reason it is refused.
struct NameCheck {
    QString name;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The longest file name, in bytes of its UTF-8 form, a Linux file system takes.
constexpr int kMaxNameBytes = 255;

// Refuses a name that is empty once trimmed, holds "/", NUL or a line end,
// is "." or "..", or with `extension` appended is longer than a file name
// may be.
NameCheck checkName(const QString &typed, const QString &extension = {});

enum class MoveResult { Moved, Exists, Failed };

// Moves `from` to `to` only when nothing exists at `to`, atomically: a file
// created there meanwhile is never replaced. `error` gets the reason of a
// failure.
MoveResult moveWithoutReplacing(const QString &from, const QString &to, QString *error = nullptr);

enum class Outcome {
    Unchanged, // the same name, or a refused one: nothing changed
    TitleChanged, // a library document: only its title
    FileRenamed, // the file moved and the record follows it
    NameTaken, // another item has that name: nothing changed
    Failed, // the move failed: nothing changed
};

struct Result {
    Outcome outcome = Outcome::Unchanged;
    QString name; // the checked name
    QString error; // why a name was refused or a move failed
};

// Applies a typed name to an item: a SafeBox file and a watched-folder
// document are moved in their own folder (a SafeBox file's typed text is
// its whole file name, since its title already carries the extension), a
// library document only changes its title. The item shows the new name;
// its database record changes through recordChange.
Result renameItem(QWItemData &item, const QString &typed);

// What the database record of a library or watched-folder document takes
// from a rename that changed it: the new title, and the file's new path
// when the file moved.
documentchange::Title recordChange(const QWItemData &item, const Result &result);

} // namespace itemrename
