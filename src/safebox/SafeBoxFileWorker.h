#pragma once

#include "metadata/FileMetaBackup.h"
#include "safebox/SafeBoxCopy.h"
#include "safebox/SafeBoxMoveJournal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The work behind the SafeBox's copy, move and remove sheets: takes paths,
// reports a status line and progress on the main queue, stops between items
// when cancelled and hands back what it handled. Copies are written through
// the attached image's folder held open, so none can land on the bare mount
// point.
class SafeBoxFileWorker : public std::enable_shared_from_this<SafeBoxFileWorker> {
public:
    enum class Mode { Copy, Move, Remove };

    // One item to remove: the SafeBox file and its thumbnail.
    struct Removal {
        QString filePath;
        QString thumbPath;
    };

    struct Result {
        // Indexes of the items handled, in order. For a move these are the
        // sources that left the library: the caller drops their records,
        // thumbnails and index entries.
        QList<int> handled;
        // Indexes of a move's items copied into the SafeBox whose originals
        // stayed where they were (changed during the move, or not
        // removable), in order: they have not moved, and `error` says why.
        // Their copies stay in the SafeBox, as a copy would leave them.
        QList<int> stayed;
        // The copy stopped before an item that did not fit.
        bool spaceRanOut = false;
        // Why the work stopped short or left documents out, naming each
        // document not copied (but after a cancel or when the room ran out)
        // and each that stayed, with the reason (for the user, never for the
        // log); empty when it did not.
        QString error;
        // Indexes of the items a copy left out, in order: those that failed
        // and those after a stop.
        QList<int> notCopied;
    };

    using ProgressBlock = std::function<void(const QString &status, int handled, int total)>;
    using CompletedBlock = std::function<void(const Result &result)>;
    // Called on the work's thread before a move's first copy is made, with
    // its items and their files: empty once their leaving is noted where a
    // later start finds it, else why none of them may be moved.
    using NoteLeaving
        = std::function<QString(const QList<int> &items, const QList<FileMetaBackup::LeavingFile> &files)>;
    // Called on the work's thread with the name each copy of a move took in
    // the SafeBox, as soon as it took it.
    using NoteCopy = std::function<void(int item, const QString &copyName)>;

    // Made with std::make_shared: the work keeps it alive until it ends.
    SafeBoxFileWorker(const QString &safeBoxPath, const QString &safeBoxFolder);

    // Copies (or moves) the files and packages at `sourcePaths` into the
    // SafeBox folder, a clash named "<name> copy.<extension>", then
    // "<name> copy 2.<extension>" and on.
    void copyFiles(const QStringList &sourcePaths, bool move, ProgressBlock progress, CompletedBlock completed);
    // The move of copyFiles for library documents: `documents` names each
    // source's document (its record's URI, as its backups know it), and
    // `noteLeaving` comes before the first copy, `noteCopy` after each.
    void moveDocuments(const QStringList &sourcePaths, const QStringList &documents, NoteLeaving noteLeaving,
        NoteCopy noteCopy, ProgressBlock progress, CompletedBlock completed);
    // Finishes the moves a killed run left with their originals still in
    // the library: an original goes once its copy in the SafeBox (the one
    // the move named, else the first of the names a copy of it takes) holds
    // the same content and it is still the file journaled. Handled are the
    // originals that went; stayed, those whose copies differ, that could
    // not go, or that were deleted or moved elsewhere meanwhile (their
    // records stay), each named in `error` with what became of it; not
    // copied, those with no copy.
    void finishMoves(const QList<SafeBoxMoveJournal::Entry> &entries, ProgressBlock progress, CompletedBlock completed);
    void removeFiles(const QList<Removal> &items, ProgressBlock progress, CompletedBlock completed);
    // Stops after the item in hand.
    void cancel();
    // Called on the work's thread with each original of a move, once it is
    // copied and just before it is checked and removed: where a test
    // changes it meanwhile.
    void setBeforeOriginalGoes(std::function<void(const QString &original)> hook);
    // Called on the work's thread with each item of a move once its copy
    // has its name and the name is noted: where a test cuts the copying
    // short.
    void setAfterCopyNoted(std::function<void(int item)> hook);

private:
    // A move's copy, as named in the SafeBox, and the source it was made of.
    struct MovedCopy {
        int index;
        QString name;
        safeboxcopy::SourceState source;
    };

    // What a move of library documents adds to a move of files.
    struct Leaving {
        QStringList documents;
        NoteLeaving note;
        NoteCopy noteCopy;
    };

    Result copyAll(const QStringList &sourcePaths, bool move, const ProgressBlock &progress, const Leaving &leaving);
    Result removeAll(const QList<Removal> &items, const ProgressBlock &progress);
    Result finishAll(const QList<SafeBoxMoveJournal::Entry> &entries, const ProgressBlock &progress);
    // Why none of the items may be moved; empty once their leaving is noted.
    static QString noteLeaving(const QStringList &sourcePaths, const Leaving &leaving);
    void removeOriginals(int folder, const QStringList &sourcePaths, const std::vector<MovedCopy> &copies,
        const Leaving &leaving, Result &result) const;
    void run(std::function<Result()> work, CompletedBlock completed);
    bool isAttached() const;
    quint64 freeBytes() const;
    QString stopReason(int errorNumber) const;

    const QString safeBoxPath_;
    const QString safeBoxFolder_;
    std::atomic<bool> bCancel_ {false};
    std::function<void(const QString &original)> beforeOriginalGoes_;
    std::function<void(int item)> afterCopyNoted_;
};
