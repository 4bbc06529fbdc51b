#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

// The changes a user makes to documents, one small value each; which one a
// DocumentChange holds is the kind of change.
namespace documentchange {

// Stars, 0 to 5.
struct Rating {
    int stars = 0;
};

// The colour label, the documents' flag: 0 for none, else 1 to 7.
struct Label {
    int label = 0;
};

// A new title. `path` is the file's new absolute path when the rename moved
// the file (a watched-folder document), else empty: a library document's
// file keeps its name.
struct Title {
    QString title;
    QString path;
};

// The description, as the user left it.
struct Description {
    QString text;
};

// One of the dates the record keeps of its file; whoever changes the file's
// own date does so first, and only a successful change comes here.
struct Date {
    enum class Which { Created, Modified, LastOpened };
    Which which = Which::Created;
    QDateTime date;
};

// What the document's file says of itself when read again: its size and
// its last modification, changed outside the program.
struct FileState {
    qint64 size = 0;
    QDateTime modified;
};

// Exactly these tags, named as typed: a name takes the document's own tag
// of that name, else the library's, else a new tag.
struct Tags {
    QStringList names;
};

// Names taken from and given to each document, which keeps its other
// tags: what several documents shared before the user edited the shared
// names. Names match as typed names do (case and diacritics ignored); an
// added name new to the library is made.
struct TagDifference {
    QStringList removed;
    QStringList added;
};

// Into the Trash, or back out of it; a document whose file is gone is not
// put back, but stays in the Trash marked so (FileGone).
struct Trash {
    bool trashed = true;
};

// Whether the document's file is gone: a document of the library's Trash
// whose file went outside the program shows so, and stays there when put
// back, until its file is there again.
struct FileGone {
    bool gone = true;
};

// Emptied from the Trash, or the files moved into the SafeBox: the records
// stay (or go) in the Trash, flagged for the purge at the next start and
// never shown again.
struct Deleted { };

// These tags of the library added to those the documents carry.
struct AddedTags {
    std::vector<platform::objectstore::ObjectID> tags;
};

// Exactly these authors, named as typed, found or made as tags are.
struct Authors {
    QStringList names;
};

// Authors taken from and given to each document, which keeps its others.
struct AuthorDifference {
    QStringList removed;
    QStringList added;
};

// The collection or folder the documents are filed under; a null
// identifier files them under none.
struct Collection {
    platform::objectstore::ObjectID node;
};

} // namespace documentchange

using DocumentChange = std::variant<documentchange::Rating, documentchange::Label, documentchange::Title,
    documentchange::Description, documentchange::Date, documentchange::Tags, documentchange::TagDifference,
    documentchange::AddedTags, documentchange::Authors, documentchange::AuthorDifference, documentchange::Collection,
    documentchange::Trash, documentchange::FileGone, documentchange::Deleted, documentchange::FileState>;
