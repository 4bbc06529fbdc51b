#pragma once

#include "database/QWCoreDataAction.h"
#include "metadata/FileMetaBackup.h"

#include <QList>
#include <QString>
#include <QStringList>

// The library documents a move into the SafeBox is taking out of the library,
// journaled in the library folder and put on its disk before the first copy
// is made, so that whatever ends the run (a quit, a kill, a power cut) each
// of them ends whole in the library or gone from it whole, or is named to the
// user. The name each copy takes in the SafeBox joins its entry as soon as it
// is taken. The move forgets its entries once it has finished in the
// library; the next start finishes what a run left: a document whose
// original went loses its record, thumbnail, tag backups and log lines (its
// content-index entry goes with the index's first pass, which drops the
// entries no record holds); one whose place another file holds now is left
// as it is; one whose original is still there waits for the SafeBox's next
// unlock, which finishes its move when its copy there is whole. Safe to use
// from any thread.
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
        // The move that noted it, and the name its copy took in the SafeBox
        // (empty while none has).
        QString move;
        QString copy;
        // The end of the run stopped its move before it was copied or
        // before its original went: it stays in the library, and the next
        // start says so.
        bool stayed = false;

        // What is at its original's place now.
        enum class Original { There, Gone, Another };
        Original original() const;
        // Whether its original has gone: nothing at its path any more, or
        // another file.
        bool originalGone() const;
    };

    // What the first half of a start's finishing read, and what it found of
    // those documents' originals: gone with the move, another file at their
    // place, or still there, waiting for the SafeBox to be unlocked (those
    // never copied stay in the library, unless the unlock finds a copy whose
    // name the end of the run lost); gone though never copied (deleted or
    // moved elsewhere meanwhile: not moved, their records stay); or stopped
    // by the end of the run and staying in the library.
    struct Interrupted {
        QList<Entry> read;
        QList<Entry> gone;
        QList<Entry> replaced;
        QList<Entry> waiting;
        QList<Entry> vanished;
        QList<Entry> stayed;
        // The library's store, whose log the second half empties of the
        // rows the documents gone left there.
        StorePtr store;
    };

    // The journal kept in the library folder `libraryFolder`.
    explicit SafeBoxMoveJournal(const QString &libraryFolder);

    // Before the first copy of these documents is made: their entries
    // written and on the disk; false with the reason, when none of them may
    // be moved.
    bool noteLeaving(const QList<Entry> &entries, QString *error = nullptr);
    // The entry again, once its copy has a name: not waited for on the
    // disk (a kill loses nothing written; a copy whose name a power cut
    // lost is found by the names copies take).
    bool noteCopy(const Entry &entry, QString *error = nullptr);
    // Entries whose leaving is finished (or whose documents stayed) go; an
    // entry another move noted for the same document stays.
    bool forget(const QList<Entry> &entries, QString *error = nullptr);
    // Each document of each move once, as it was last noted.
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
    // backups, what their rows left in the store's log, their log lines and
    // the rest of a package put aside; then every entry read goes, but those
    // waiting for the SafeBox.
    void finishOffThread(const Interrupted &interrupted);
    // At the start, before any move: both halves, the second on a worker.
    static void finishInterruptedMoves();
    // What that start found, once, on the main thread: what the user is to
    // read of it (empty for nothing), and the documents whose moves the
    // SafeBox's next unlock finishes.
    static QString takeStartNotice();
    static QList<Entry> takeWaitingForUnlock();
    // The words for the user about a start's finishing: for each document,
    // what became of it.
    static QString noticeOf(const Interrupted &interrupted);
    // The entries a move stopped by the end of the run left in the library,
    // marked so that the next start names them as staying.
    bool noteStayed(QList<Entry> entries, QString *error = nullptr);

private:
    QString path_;
};

namespace safeboxmove {

// The sentence for `count` documents ("%1" the count): `one`, or `many`.
QString countedSentence(qsizetype count, const char *one, const char *many);
// That the move of `count` documents the end of a run cut short is finished.
QString finishedSentence(qsizetype count);
// A document's thumbnail, when it has one.
void removeThumbnail(const QString &path);

// Off the interface thread, for documents whose originals went: the older
// pages of their deleted rows go from the log of `store` (when given), their
// lines go from the program's log and what is left of a package put aside
// goes; true when nothing of them is left there.
bool finishLeaving(const QList<SafeBoxMoveJournal::Entry> &gone, const StorePtr &store);

} // namespace safeboxmove
