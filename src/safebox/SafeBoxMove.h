#pragma once

#include "browserdata/QWItemData.h"
#include "platform/objectstore/ObjectID.h"
#include "safebox/SafeBoxFileWorker.h"
#include "safebox/SafeBoxMoveJournal.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

// A move of library documents into the open SafeBox on a SafeBox worker (or
// the finishing of one a killed run left): the documents about to leave are
// journaled before the first copy, and once the worker is done, those whose
// originals went leave the library (records, thumbnails, content-index
// entries, tag backups, log lines) whatever has become of the sheet or the
// window that began the move. The quit waits for the moves under way. Main
// thread only.
class SafeBoxMove : public std::enable_shared_from_this<SafeBoxMove> {
public:
    // One library document to move, as its record tells it.
    struct Document {
        platform::objectstore::ObjectID record;
        // Its file (or package).
        QString path;
        QString thumbnail;
        // Its entry in the content index; 0 or less for none.
        qint64 indexID = 0;
        // The texts that name it in the program's log, and the titles its
        // lines speak of it by.
        QStringList logNames;
        QStringList logTitles;
    };
    static Document documentOf(const QWItemDataPtr &item);

    // The documents of the library in `libraryFolder`, which keeps the journal.
    SafeBoxMove(QList<Document> documents, const QString &libraryFolder);
    // The moves a killed run left with their originals still in the
    // library, as the journal kept them, to be finished in the open SafeBox.
    static std::shared_ptr<SafeBoxMove> resuming(
        const QList<SafeBoxMoveJournal::Entry> &entries, const QString &libraryFolder);

    QStringList paths() const;
    // Moves the documents on `worker`; `completed` follows on the main queue
    // once the documents that went have left the library, unless its own
    // owner has gone by then.
    void start(const std::shared_ptr<SafeBoxFileWorker> &worker, SafeBoxFileWorker::ProgressBlock progress,
        SafeBoxFileWorker::CompletedBlock completed);
    // A resuming move's finishing on `worker` (SafeBoxFileWorker::finishMoves),
    // followed as start's.
    void finish(const std::shared_ptr<SafeBoxFileWorker> &worker, SafeBoxFileWorker::CompletedBlock completed);
    // What the user reads of a resuming move's result.
    static QString noticeOfFinished(const SafeBoxFileWorker::Result &result);

    // Whether a move is copying, or has yet to take its documents out of
    // the library.
    static bool isAnyRunning();
    // How far the moves under way have come: documents copied of all.
    struct Progress {
        qint64 done = 0;
        qint64 total = 0;
    };
    static Progress progress();
    // Stops every move after the item in hand, as the end of the run does;
    // the sources of the items copied still go, each move finishes in the
    // library, and the documents that stayed there are journaled for the
    // next start to name.
    static void stopAll();
    // Runs `block` on `receiver`'s thread once no move is running (soon
    // when none is); dropped when `receiver` is gone by then.
    static void whenNoneRunning(QObject *receiver, std::function<void()> block);

private:
    static Document documentOf(const SafeBoxMoveJournal::Entry &entry);
    // On the work's thread, before the first copy, and as each copy is
    // named. The entries noted carry the documents' earlier names too, which
    // the interface thread cannot wait to learn.
    QString noteLeaving(const QList<int> &items, const QList<FileMetaBackup::LeavingFile> &files);
    void noteCopy(int item, const QString &copyName);
    void begin(const std::shared_ptr<SafeBoxFileWorker> &worker);
    SafeBoxFileWorker::CompletedBlock whenDone(SafeBoxFileWorker::CompletedBlock completed);
    void leaveLibrary(const SafeBoxFileWorker::Result &result);
    void ended();

    const QList<Document> documents_;
    // What names this move's entries in the journal.
    const QString move_;
    SafeBoxMoveJournal journal_;
    std::shared_ptr<SafeBoxFileWorker> worker_;
    // The entries journaled, by item; written on the work's thread before
    // its result is queued (or, resuming, before the work), read on the main
    // thread after.
    QMap<int, SafeBoxMoveJournal::Entry> noted_;
    // Main thread only.
    bool stoppedByTheEnd_ = false;
    // The documents copied so far, as the worker last told; main thread only.
    int handled_ = 0;
};
