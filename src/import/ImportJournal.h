#pragma once

#include "platform/foundation/LineJournal.h"

#include <QString>

#include <mutex>

// The library copies that imports are making and have not yet saved records
// for, journaled in the library folder before each copy is made: the next
// start removes the copies, and their thumbnails, that a killed import left
// without a record. Imports run one at a time; each ends with importEnded.
class ImportJournal {
public:
    // The journal kept in the library folder `libraryFolder`.
    explicit ImportJournal(const QString &libraryFolder);

    // Before a copy is made at the library-relative `relativePath`: empty
    // when it is journaled, else why the copy must not be made.
    QString willCopy(const QString &relativePath);
    // An import made its copies and is about to save their records: the
    // entries go to the disk before the records do.
    void copiesMade();
    // An import ended: its copies are recorded or removed (`settled`), or
    // their records may not be stored (a failed save, whose records the
    // main context may still store), when they are left to the next start.
    void importEnded(bool settled);

    // At the start, before any import: removes every journaled copy, and its
    // thumbnail, that has no record in the open library database, then
    // clears the journal. The number of copies removed, or -1 with the
    // reason when the records cannot be looked up (nothing is removed then).
    int removeUnsavedCopies(QString *error = nullptr);

private:
    platform::LineJournal journal_;
    std::mutex mutex_;
    bool hasUnsettled_ = false; // journaled copies of an import that ended unsettled
};
