#pragma once

#include "metadata/BackupOwner.h"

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
// under. Changes are appended to a journal; a library's opening and a
// document's leaving write it again whole, so that nothing of a document
// that left stays in it.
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
    // The backup files that named the document when written.
    QStringList backupsOf(const QString &document);
    bool hasBackups(const QString &document);

    // The file at `path` is the document, which has no other file.
    void tie(const QString &path, const QString &document);
    void moved(const QString &from, const QString &to);
    // The library begins to read its documents for replaceAll: what is told
    // from now until then is newer than that read and is kept over it.
    void beginReplace();
    // All ties at once, as the library knows them when it opens, with the
    // backup files that name each document.
    void replaceAll(const QList<Tie> &ties, const QHash<QString, QSet<QString>> &backups);
    // The documents left the library: their files and backups are no
    // longer theirs, and the journal forgets their paths and backup names.
    void documentsLeft(const QSet<QString> &documents);
    void backupWritten(const QString &document, const QString &backupFile);
    void backupRemoved(const QString &backupFile);
    // Forgets what was read, as a restart does: the next call reads the
    // journal again.
    void unload();

private:
    void loadIfNeeded();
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
    QList<QStringList> toldMeanwhile_;
};
