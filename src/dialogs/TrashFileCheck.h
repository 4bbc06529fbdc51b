#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class DocumentEdits;

// Finds the documents of the library's Trash whose file is gone (deleted
// outside the program, or left so by an older version), which Put Back
// leaves in the Trash and Empty Trash removes as it removes the others:
// marks them so, and takes the mark off those whose file is back. A record
// is never deleted for its file being gone.
class TrashFileCheck {
public:
    // What a look at the Trash found.
    struct Found {
        // Documents whose file is gone, not marked so yet, with their titles.
        std::vector<platform::objectstore::ObjectID> gone;
        QStringList goneTitles;
        // Documents marked so whose file is back.
        std::vector<platform::objectstore::ObjectID> back;
    };
    // What the check came to: the titles of the documents newly found
    // without their file, and why the marks could not be saved.
    struct Outcome {
        QStringList goneTitles;
        QString error;
    };

    // Reads the Trash as last saved and looks for each document's file; not
    // on the main thread, whose context it leaves alone.
    static Found find();
    // Main thread: marks what `found` holds through `edits`.
    static Outcome mark(DocumentEdits &edits, const Found &found);
    // Main thread: finds on a worker, then marks through `edits` and tells
    // `done` while `receiver` lives; `edits` must outlive `receiver`.
    static void check(DocumentEdits &edits, QObject *receiver, std::function<void(const Outcome &outcome)> done);

    // What the start says of the documents it found without their file;
    // empty when there were none.
    static QString startWords(const Outcome &outcome);
    // What a Put Back says of the documents it left in the Trash.
    static QString putBackWords(const QStringList &titles);
};
