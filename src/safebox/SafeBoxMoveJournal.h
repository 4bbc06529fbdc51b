#pragma once

#include "metadata/FileMetaBackup.h"

#include <QList>
#include <QString>
#include <QStringList>

// The library documents a move into the SafeBox is taking out of the library,
// journaled in the library folder and put on its disk before the first
// original goes, so that whatever ends the run (a quit, a kill, a power cut)
// each of them ends whole in the library or gone from it whole. The move
// forgets its entries once it has finished in the library; the next start
// finishes what a run left: a document whose original went loses its record,
// thumbnail, tag backups and log lines (its content-index entry goes with
// the index's first pass, which drops the entries no record holds), and one
// whose original is still there stays as it is. Safe to use from any thread.
class SafeBoxMoveJournal {
public:
    // One document leaving.
    struct Entry {
        // Its file (or package) in the library, that file's identity and the
        // document's record, as its URI.
        FileMetaBackup::LeavingFile file;
        QString thumbnail;
        // The texts that name it in the program's log, and the titles its
        // lines speak of it by.
        QStringList logNames;
        QStringList logTitles;

        // Whether its original has gone: nothing at its path any more, or
        // another file.
        bool originalGone() const;
    };

    // What the first half of a start's finishing read, and which of those
    // documents' originals it found gone.
    struct Interrupted {
        QList<Entry> read;
        QList<Entry> gone;
    };

    // The journal kept in the library folder `libraryFolder`.
    explicit SafeBoxMoveJournal(const QString &libraryFolder);

    // Before any of these originals goes: their entries written and on the
    // disk; false with the reason, when none of them may go.
    bool noteLeaving(const QList<Entry> &entries, QString *error = nullptr);
    // Entries whose leaving is finished (or whose documents stayed) go; an
    // entry noted since for the same document stays.
    bool forget(const QList<Entry> &entries, QString *error = nullptr);
    QList<Entry> entries(QString *error = nullptr) const;

    // Where a package is put aside in its own folder before what it holds
    // is removed, so that a package cut short never stays at its place.
    static QString asidePath(const QString &original, quint64 inode);

    // What a killed run's moves left, in two halves. On the main thread: the
    // records and thumbnails of the documents whose originals went; what is
    // left for the rest of the work, nothing when it is to wait for the next
    // start.
    Interrupted finishInLibrary();
    // Off the interface thread (it reads every tag backup): those documents'
    // backups, log lines and the rest of a package put aside; then every
    // entry read goes.
    void finishOffThread(const Interrupted &interrupted);
    // At the start, before any move: both halves, the second on a worker.
    static void finishInterruptedMoves();

private:
    QString path_;
};

namespace safeboxmove {

// Off the interface thread, for documents whose originals went: their lines
// go from the program's log and what is left of a package put aside goes;
// true when nothing of them is left there.
bool finishLeaving(const QList<SafeBoxMoveJournal::Entry> &gone);

} // namespace safeboxmove
