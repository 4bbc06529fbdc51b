#pragma once

#include "metadata/BackupOwner.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// Which library document each file is, as the library last said, and which
// backup files name each document: kept on disk beside the backups, so that
// a restore after a restart still knows a document's file whatever an editor
// did to it and finds the document's backups whatever name they were made
// under. Changes are appended to a journal, each on a line of its own; a
// library's opening writes it again whole, and so does a document's leaving
// where nothing of the document may stay in it.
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
    // Forgets what was read, as a restart does: the next call reads the
    // journal again.
    void unload();

private:
    void loadIfNeeded();
    void mendTornEnd(QFile &journal, qint64 wholeLines, const QByteArray &lastLine);
    void markLeft(const QString &document);
    bool isOfOpenStore(const QString &document) const;
    void untieOtherStores();
    void replay(const QStringList &entry);
    void append(const QStringList &entry);
    void noteMeanwhile(const QStringList &entry);
    void rewrite();
    void untiePath(const QString &path);
    void untieDocument(const QString &document);
    void tieLoaded(const Tie &tie);

    std::recursive_mutex mutex_;
    QString loadedFrom_;
    QHash<QString, Tie> byPath_;
    QHash<QString, QString> pathByDocument_;
    QSet<QString> left_;
    QHash<QString, QSet<QString>> backups_;
    bool replacing_ = false;
    QString openStore_;
    QList<QStringList> toldMeanwhile_;
};
