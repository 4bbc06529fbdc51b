#pragma once

#include "platform/helper/HelperProcess.h"
#include "platform/helper/Wire.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::helper {

// How long one request may take and how a caller may call it off.
struct RequestOptions {
    int timeoutMs = 15000;
    const std::atomic_bool *cancel = nullptr;
    // The file the request reads, registered as the program's own read
    // (platform/foundation/OwnReads.h); the calls below that take a path
    // fill it in.
    QString readsPath;
};

// A helper reply after its status byte, or why there is none. `answered`
// tells a helper that refused the request from one that gave no reply.
struct HelperReply {
    QByteArray body;
    QString error;
    bool answered = false;
    // No reply came within the request's time.
    bool overran = false;
    bool ok() const { return error.isEmpty(); }
};

// A preview made by the helper; `image` is null and `error` says why when
// there is none.
struct PreviewResult {
    QImage image;
    QString error;
};

// Authors and title read from a document by the helper.
struct MetadataResult {
    QStringList authors;
    QString title;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// What an import learns from the helper about a file in one request: the
// preview, its thumbnail encoded when the helper made one (empty otherwise),
// and the metadata.
struct PreviewAndMetadataResult {
    PreviewResult preview;
    QByteArray thumbnail;
    MetadataResult metadata;
};

// The text of a document, read by the helper for the content index.
// `unsupported` is set, without an error, when the document's kind has no
// text the helper can read.
struct TextResult {
    QString text;
    QString error;
    bool unsupported = false;
    bool ok() const { return error.isEmpty(); }
};

// The application's way into paperloft2-helper, the process that reads
// documents the user did not write. Thread-safe: up to `maxProcesses`
// requests run at once, each on its own helper process, started on demand
// and restarted after a crash or an overrun. A failed request answers an
// error value; nothing a document contains can stop or hang the caller.
class HelperClient {
public:
    explicit HelperClient(QString executablePath = defaultExecutablePath(), int maxProcesses = defaultPoolSize());
    ~HelperClient();
    HelperClient(const HelperClient &) = delete;
    HelperClient &operator=(const HelperClient &) = delete;

    // The process-wide client.
    static HelperClient &shared();
    // $PAPERLOFT_HELPER, else paperloft2-helper beside the running program,
    // else the one in the build's bin folder.
    static QString defaultExecutablePath();
    static int defaultPoolSize();

    // Sends a request built with WireWriter (type first) and answers the
    // reply's fields after an Ok status, or the error.
    HelperReply request(const WireWriter &request, const RequestOptions &options = {});

    // A preview of the file that fits in `size`, keeping its proportions.
    PreviewResult preview(const QString &path, const QSize &size, const RequestOptions &options = {});
    MetadataResult metadata(const QString &path, const RequestOptions &options = {});
    // `preview` and `metadata` in one request. When the helper gives no
    // reply (it died or overran its time on the preview) the metadata is
    // asked on its own, so that it is not lost with the preview.
    PreviewAndMetadataResult previewAndMetadata(
        const QString &path, const QSize &size, const RequestOptions &options = {});
    // The text of the file, at most kMaxTextBytes of it.
    TextResult text(const QString &path, const RequestOptions &options = {});

    // Starts every helper that is not running and not in use, all at once
    // and on a thread of the client's own, so that they are up before the
    // requests of a batch that is about to come. Returns at once. Until one
    // of them is ready, requests wait for the first one that is, in the
    // order they came, rather than each for a helper of its own.
    void startAhead();

    // Ends every helper at once, as the program's end does, without waiting
    // for them: the requests under way are called off and answer an error at
    // once, later ones fail, and idle helpers are told to leave. The
    // destructor reaps what is left of them.
    void endAll();

    // The helpers running now, for diagnostics.
    QList<qint64> processIds() const;

private:
    // Like `request`, with the status byte left in front of the fields, so
    // that a preview's pixels stay where the helper aligned them.
    HelperReply requestWholeBody(const WireWriter &request, const RequestOptions &options);
    ExchangeResult exchangeReading(HelperProcess &process, const WireWriter &request, const RequestOptions &options);

    // A helper and who uses it: a request (`busy`), or the thread that
    // starts helpers ahead until this one is ready (`starting`).
    struct Slot {
        std::unique_ptr<HelperProcess> process;
        bool busy = false;
        bool starting = false;
    };
    Slot *acquire();
    Slot *freeSlot() const;
    void release(Slot *slot);
    void startStoppedHelpers(const std::vector<Slot *> &stopped);
    void awaitReadiness(std::vector<Slot *> starting);
    void finishStarting(Slot *slot);
    void stopStartingAhead();

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Slot>> slots_;
    // Requests take helpers in the order they asked for one.
    quint64 nextTicket_ = 0;
    quint64 servedTicket_ = 0;
    std::thread starter_;
    bool startingAhead_ = false;
    bool stopping_ = false;
    // Set by endAll(), before it calls off the requests under way; a request
    // about to begin its exchange looks at it after forgetting older
    // call-offs.
    std::atomic_bool ended_ = false;
    // When the helpers endAll() told to leave are killed (monotonic
    // milliseconds); 0 before.
    qint64 endDeadline_ = 0;
};

} // namespace platform::helper
