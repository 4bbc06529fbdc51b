#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <vector>

// The journal of a Move to Trash or a Put Back made in steps: its documents
// and where they go, on the disk beside the library before the first step
// is saved, so that the next start finishes a change a kill cut off between
// its steps. Main thread only.
class TrashChangeJournal {
public:
    using ObjectIDs = std::vector<platform::objectstore::ObjectID>;

    // Empty when the change is journaled; else why not.
    static QString begin(const ObjectIDs &documents, bool trashed);
    // The change is saved whole: nothing is left to finish.
    static void settle();

    // The documents of the unfinished changes, by where they go; a document
    // named twice goes where the later change sent it.
    struct Left {
        ObjectIDs trashed;
        ObjectIDs putBack;
        bool isEmpty() const { return trashed.empty() && putBack.empty(); }
    };
    static Left read();

    // The journal of the library at `libraryFolder`.
    static QString path(const QString &libraryFolder);
};
