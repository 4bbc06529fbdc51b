#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <vector>

namespace platform::objectstore {
class ManagedObjectContext;
}

class DBNode;

namespace ExportFiles {
class FolderPath;
}

// How far an export has come: documents done of the current total (which
// shrinks as trashed documents are met), and the title being copied.
struct ExportProgress {
    qint64 done = 0;
    qint64 total = 0;
    QString title;
};

// What an export came to.
struct ExportOutcome {
    qint64 exported = 0;
    // Documents that were to be copied and are not: their file could not be
    // read or written, or their folder could not be made or went away.
    qint64 notExported = 0;
    // Documents of the library, out of the Trash, that no exported
    // collection or folder holds, so the export has no place for them: how
    // many, and the titles of the first kMaxLeftOutTitles in title order.
    // Not looked for after a cancel.
    static constexpr int kMaxLeftOutTitles = 200;
    qint64 leftOut = 0;
    QStringList leftOutTitles;
    bool cancelled = false;
    // Nothing was exported, and the export's folder was taken away again.
    bool rootRemoved = false;
    // How long each phase took: making the folders, counting, copying.
    qint64 foldersMicroseconds = 0;
    qint64 countingMicroseconds = 0;
    qint64 copyingMicroseconds = 0;
};

// Writes the library's tree of collections and folders, with copies of
// their documents, into a new folder on disk. The library is only read.
class LibraryExport {
public:
    static inline const QString kRootName = QStringLiteral("Document Export");
    using ProgressHandler = std::function<void(const ExportProgress &progress)>;

    // Makes the export root in the chosen folder: "Document Export", or its
    // first free numbered variant. Its path; empty, with `error` set, when it
    // could not be made.
    static QString makeExportRoot(const QString &chosenFolder, QString *error = nullptr);

    explicit LibraryExport(QString root);

    const QString &root() const { return root_; }
    // Any thread: the export stops at its next look.
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

    // Reads the records with `context`, on its queue, and writes below the
    // root; `progress` is called on that queue for every document begun.
    ExportOutcome run(platform::objectstore::ManagedObjectContext &context, const ProgressHandler &progress);

private:
    // A library node given a folder, in the order they got one (parents
    // before children).
    struct Folder {
        platform::objectstore::ObjectID node;
        int depth = 0; // levels below the root
        QByteArray name; // empty: the node got no folder
    };

    void makeFolders(platform::objectstore::ManagedObjectContext &context, ExportFiles::FolderPath &path);
    void makeFoldersBelow(DBNode *top, ExportFiles::FolderPath &path, QSet<platform::objectstore::ObjectID> &visited);
    void copyDocuments(platform::objectstore::ManagedObjectContext &context, ExportFiles::FolderPath &path,
        const ProgressHandler &progress, ExportOutcome &outcome);

    struct DocumentToCopy;
    static QHash<platform::objectstore::ObjectID, std::vector<DocumentToCopy>> documentsOf(
        platform::objectstore::ManagedObjectContext &context, const QVariantList &nodes);
    void findLeftOut(platform::objectstore::ManagedObjectContext &context, ExportOutcome &outcome) const;
    void copyFolder(const Folder &folder, std::vector<DocumentToCopy> documents, ExportFiles::FolderPath &path,
        const ProgressHandler &progress, qint64 &done, ExportOutcome &outcome);

    const std::atomic<bool> &cancelledFlag() const { return cancelled_; }

    QString root_;
    std::atomic<bool> cancelled_ {false};
    std::vector<Folder> folders_;
    qint64 total_ = 0;
};
