#pragma once

#include "metadata/BackupOwner.h"
#include "platform/foundation/Dispatch.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// Which library document each file is, as the library last said, which
// paths each document's file had before, and which backup files name each
// document: kept on disk beside the backups, so that a restore after a
// restart still knows a document's file whatever an editor did to it and
// finds the document's backups whatever name they were made under. Changes
// are appended to a journal, each on a line of its own; a library's opening
// writes it again whole, and so does a document's leaving where nothing of
// the document may stay in it. The journal is read on the ties' own queue,
// never on the interface thread: there, until the read ends, the ties know
// nothing, and what is told is kept for the read to take in.
class DocumentTies {
public:
    // A library document's file: its path, the document (its URI) and the
    // file's identity when the tie was made.
    struct Tie {
        QString path;
        QString document;
        FileIdentity identity;
    };

    // The document the file at `path` is; empty for none.
    QString documentOf(const QString &path);
    // The path of the document's file; empty when the library named none.
    QString pathOf(const QString &document);
    // Whether the document left the library (its backups are nobody's).
    bool hasLeft(const QString &document);
    // Whether a backup naming `document` (empty for none) may go to the file
    // at `path`, whether or not the library knows that file: never one of a
    // document that left, of another library than the one open, or of a
    // document the library has at another path.
    bool mayGiveTo(const QString &document, const QString &path);
    // The backup files that named the document when written.
    QStringList backupsOf(const QString &document);
    bool hasBackups(const QString &document);

    // The file at `path` is the document, which has no other file.
    void tie(const QString &path, const QString &document);
    void moved(const QString &from, const QString &to);
    // The library `store` (its store identifier) begins to read its
    // documents for replaceAll: what is told from now until then is newer
    // than that read and is kept over it, and only that library's ties
    // decide meanwhile.
    void beginReplace(const QString &store);
    // The documents of the library being opened that left it without its
    // telling (a copy of the library opened, which hands their keys out
    // again), with those that left before: every document the journal or
    // `backups` knows that the library, holding `documents`, no longer has.
    QSet<QString> documentsGoneFrom(const QSet<QString> &documents, const QHash<QString, QSet<QString>> &backups);
    // All ties at once, as the library knows them when it opens, with the
    // backup files that name each document and the documents gone from it.
    void replaceAll(
        const QList<Tie> &ties, const QHash<QString, QSet<QString>> &backups, const QSet<QString> &gone = {});
    // The documents left the library: their files and backups are no
    // longer theirs. Appended, so that a departure costs a line; `forget`
    // writes the journal again whole without their paths and backup names,
    // for documents whose names must go.
    void documentsLeft(const QSet<QString> &documents, bool forget = false);
    void backupWritten(const QString &document, const QString &backupFile);
    void backupRemoved(const QString &backupFile);
    // Every path the document's file has had in the library, its present
    // one first, but those another document of the library holds now (their
    // names are that document's too). Waits for the journal's read: never
    // on the interface thread.
    QStringList pathsKnownOf(const QString &document);

    // Starts the journal's read on the ties' own queue, unless it is read
    // or being read; the library's opening starts it, and so does the
    // first use.
    void startReading();
    // Whether the ties answer on this thread from what the journal says: once
    // it is read, and on any thread but the interface thread, which never
    // waits for the read (there the ties know nothing until it ends).
    bool answersHere();
    // Runs `block` on the ties' own queue once the journal is read.
    void afterReading(std::function<void()> block);
    // Called on the thread that reads the journal, before each read (for
    // the tests, which hold the read to ask the ties meanwhile).
    void setBeforeReading(std::function<void()> hook);
    // Forgets what was read, as a restart does: the next call reads the
    // journal again. Waits for a read under way, and what follows it.
    void unload();

    DocumentTies();
    ~DocumentTies();
    DocumentTies(const DocumentTies &) = delete;
    DocumentTies &operator=(const DocumentTies &) = delete;

private:
    // What the journal says, as read and as told since.
    struct Known {
        QHash<QString, Tie> byPath;
        QHash<QString, QString> pathByDocument;
        QSet<QString> left;
        QHash<QString, QSet<QString>> backups;
        // The paths each document's file had before its present one.
        QHash<QString, QSet<QString>> earlierPaths;

        void replay(const QStringList &entry);
        void tie(const Tie &tie);
        void markLeft(const QString &document);
        void untiePath(const QString &path);
        void untieDocument(const QString &document);
    };
    enum class Reading { None, Running, Done };

    void readIfNeeded();
    bool answers(std::unique_lock<std::mutex> &lock);
    void waitForRead(std::unique_lock<std::mutex> &lock);
    void read(const QString &path, quint64 generation);
    bool takeInRead(Known read, quint64 generation);
    void tieKnown(const Tie &tie);
    bool isOfOpenStore(const QString &document) const;
    void untieOtherStores();
    void append(const QStringList &entry);
    void writeLine(const QStringList &entry);
    void noteMeanwhile(const QStringList &entry);
    void rewrite();

    std::mutex mutex_;
    std::condition_variable readEnded_;
    platform::dispatch::QueuePtr queue_;
    platform::dispatch::QueuePtr afterReadQueue_;
    QList<std::function<void()>> afterRead_;
    QString loadedFrom_;
    Reading reading_ = Reading::None;
    // Which read is the one under way: a read of a journal no longer the
    // ties' (another home) is dropped.
    quint64 generation_ = 0;
    // Once the journal's torn end is mended, lines go beyond what the read
    // reads; what was told before waits in `unwritten_` until then.
    bool appendable_ = false;
    QList<QStringList> unwritten_;
    // What was told on the interface thread while the journal was read,
    // taken in over what the read finds.
    QList<QStringList> toldWhileReading_;
    std::function<void()> beforeReading_;
    Known known_;
    bool replacing_ = false;
    QString openStore_;
    QList<QStringList> toldMeanwhile_;
};
