#pragma once

#include "browserdata/QWItemData.h"
#include "support/Categories.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

// Makes the browser's thumbnails on worker threads it owns: one queue under
// one mutex and one condition, newest request first, hand-over on the main
// queue. Held thumbnails are bounded in bytes; the least recently drawn one
// goes first and its record turns stale, to load again when shown. Every
// operation except the workers' own is for the main thread. The byte bound
// counts the pages kept for reuse too. A document without a thumbnail keeps
// the first real preview made for it, recorded as the import records one.
class QWThumbnailLoader {
public:
    // Makes a preview of a document at a size (the helper process by
    // default). A kind icon standing in for a preview is shown but never
    // stored as the thumbnail, so that a helper that failed once (a crash,
    // an overrun) gets another chance when the record loads again.
    using PreviewMaker = std::function<FilePreview(const QString &filePath, QSize size)>;

    static constexpr qint64 kDefaultByteLimit = qint64(256) * 1024 * 1024;
    static constexpr int kPreviewSide = 512;
    static constexpr int kSharedWorkerLimit = 4;
    // The part of the byte limit that dropped thumbnails' pages may take
    // while they wait to be reused: one in so many bytes.
    static constexpr qint64 kSpareShare = 8;
    static const QString kDidLoadNotification;

    struct Options {
        int workers = 1;
        qint64 byteLimit = kDefaultByteLimit;
        PreviewMaker previewMaker;
    };

    explicit QWThumbnailLoader(Options options);
    QWThumbnailLoader();
    ~QWThumbnailLoader();
    QWThumbnailLoader(const QWThumbnailLoader &) = delete;
    QWThumbnailLoader &operator=(const QWThumbnailLoader &) = delete;

    // The loader the item views share.
    static QWThumbnailLoader &shared();
    // Ends the shared loader's workers once each has stored the thumbnail in
    // hand; the application object's end, or a program ending without it.
    static void stopShared();
    // Tells the shared loader's workers to end after the thumbnail in hand,
    // without waiting for them: the program's end tells them first and
    // waits last, its other work done meanwhile. Nothing queued is made after.
    static void askSharedToStop();
    // stopShared for a program that ends right after: the workers end as
    // there, and the thumbnails held are left to the process's end rather
    // than freed one by one.
    static void stopSharedForExit();

    // Queues the record's thumbnail for an item of `frameSize` with a
    // thumbnail area of `frameImageSize`, unless it is loading or needs none.
    void addResourceToQueue(const QWItemDataPtr &record, QSizeF frameSize, QSizeF frameImageSize, bool isListView);
    // Takes a record out of the queue before its turn; it turns stale.
    void removeResourceFromQueue(const QWItemDataPtr &record);
    // Empties the queue; the records that waited turn stale.
    void clearImageQueue();
    // Marks a record's thumbnail as the most recently drawn.
    void noteDrawn(const QWItemData &record);

    int queuedCount() const;
    // What the held thumbnails cost: each in whole pages of its own.
    qint64 heldBytes() const;
    static qint64 heldCost(const QImage &thumbnail);

private:
    void askToStop();
    // Tells the workers to end and waits for them.
    void endWorkers();

    struct State;
    std::shared_ptr<State> state_;
};
