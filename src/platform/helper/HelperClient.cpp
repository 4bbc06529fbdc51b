#include "platform/helper/HelperClient.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/OwnReads.h"
#include "platform/helper/ReplyBufferPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <poll.h>

namespace platform::helper {

namespace {

// The options of a request that reads the file at `path`.
RequestOptions reading(RequestOptions options, const QString &path)
{
    options.readsPath = path;
    return options;
}

const QString kHelperName = QStringLiteral("paperloft2-helper");
// How long helpers started ahead are waited for before requests take them
// as they are, and how often that wait looks whether the client goes away.
constexpr int kReadyWaitMs = 10000;
constexpr int kReadyPollMs = 50;
// A helper whose channel became readable has written its ready frame, or
// has died: reading it takes no longer than this.
constexpr int kReadyReadMs = 1000;

QString replyError(WireReader &reader)
{
    const QString message = reader.string();
    return reader.ok() ? message : QStringLiteral("the helper's reply is malformed");
}

// An image of `pixels`, which lie inside `owner`: drawn on them where they
// are aligned for it, keeping `owner` alive, else copied.
QImage imageOnPixels(const QByteArray &owner, QByteArrayView pixels, int width, int height)
{
    const auto *bits = reinterpret_cast<const uchar *>(pixels.data());
    if (quintptr(bits) % alignof(quint32) != 0) {
        QImage copy(width, height, QImage::Format_ARGB32_Premultiplied);
        // One block copy: a copy byte by byte cost a millisecond a preview.
        std::memcpy(copy.bits(), pixels.data(), size_t(pixels.size()));
        return copy;
    }
    return QImage(
        bits, width, height, width * 4, QImage::Format_ARGB32_Premultiplied,
        [](void *kept) {
            auto *buffer = static_cast<QByteArray *>(kept);
            ReplyBufferPool::shared().giveBack(std::move(*buffer));
            delete buffer;
        },
        new QByteArray(owner));
}

// The size a preview request asks for, within what the helper draws; an
// empty size when there is nothing to ask.
QSize boundedPreviewSize(const QString &path, const QSize &size)
{
    const QSize bounded = size.boundedTo(QSize(kMaxPreviewSide, kMaxPreviewSide));
    if (path.isEmpty() || bounded.width() < 1 || bounded.height() < 1)
        return {};
    return bounded;
}

const QString kEnded = QStringLiteral("the helpers have ended with the program");

const QString kNoPreviewAsked = QStringLiteral("no file or no size for a preview");

// Reads a preview's size and pixels from `reader` over `body`; a size of 0
// by 0 without pixels is no preview when `noneAllowed`. False when the
// fields are malformed or larger than `bounded`.
bool readPixels(WireReader &reader, const QByteArray &body, const QSize &bounded, bool noneAllowed, QImage *image)
{
    const quint32 width = reader.u32();
    const quint32 height = reader.u32();
    for (int pad = 0; pad < kPreviewPixelPadding; ++pad)
        reader.u8();
    const bool none = noneAllowed && width == 0 && height == 0;
    const bool sizeFits
        = width >= 1 && height >= 1 && width <= quint32(bounded.width()) && height <= quint32(bounded.height());
    const QByteArrayView pixels = reader.view(sizeFits ? width * height * 4 : 0);
    if (!reader.ok() || !(none || sizeFits) || pixels.size() != qsizetype(width) * height * 4)
        return false;
    if (sizeFits)
        *image = imageOnPixels(body, pixels, int(width), int(height));
    return true;
}

MetadataResult readMetadata(WireReader &reader)
{
    MetadataResult result;
    result.authors = reader.strings(kMaxMetadataAuthors, kMaxMetadataFieldBytes);
    result.title = reader.string(kMaxMetadataFieldBytes);
    return result;
}

} // namespace

HelperClient::HelperClient(QString executablePath, int maxProcesses)
{
    for (int i = 0; i < std::max(1, maxProcesses); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->process = std::make_unique<HelperProcess>(executablePath);
        slots_.push_back(std::move(slot));
    }
}

HelperClient::~HelperClient()
{
    stopStartingAhead();
    // All at once: one by one, each helper still warming up would add its
    // own grace period to the program's end. Helpers told to leave before
    // have had their grace.
    for (const auto &slot : slots_)
        slot->process->closeChannel();
    const qint64 deadline = endDeadline_ > 0 ? endDeadline_ : HelperProcess::endDeadline();
    for (const auto &slot : slots_)
        slot->process->endBy(deadline);
}

void HelperClient::stopStartingAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    available_.notify_all();
    if (starter_.joinable())
        starter_.join();
}

// The helpers that are not in use are only told to leave: they end while the
// program ends its other work. Those in use are ended by their requests,
// which are called off.
void HelperClient::endAll()
{
    ended_ = true;
    stopStartingAhead();
    std::lock_guard lock(mutex_);
    for (const auto &slot : slots_) {
        if (slot->busy)
            slot->process->callOffExchange();
        else
            slot->process->closeChannel();
    }
    endDeadline_ = HelperProcess::endDeadline();
}

HelperClient &HelperClient::shared()
{
    static HelperClient client;
    return client;
}

QString HelperClient::defaultExecutablePath()
{
    const QString overridden = qEnvironmentVariable("PAPERLOFT_HELPER");
    if (!overridden.isEmpty())
        return overridden;
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kHelperName);
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(PAPERLOFT_HELPER_BUILD_PATH);
}

// One helper per core: previews and text extraction, the bulk of imports and
// indexing, then run on every core.
int HelperClient::defaultPoolSize()
{
    return std::max(1, QThread::idealThreadCount());
}

HelperClient::Slot *HelperClient::acquire()
{
    std::unique_lock lock(mutex_);
    const quint64 ticket = nextTicket_++;
    available_.wait(lock, [&] { return stopping_ || (ticket == servedTicket_ && freeSlot()); });
    if (stopping_)
        return nullptr;
    Slot *slot = freeSlot();
    slot->busy = true;
    ++servedTicket_;
    // The next request in line may find another helper free.
    available_.notify_all();
    return slot;
}

// Called with mutex_ held. A running helper that is not in use saves a
// start. While helpers are being started ahead, the first of them to be
// ready is waited for rather than another one started: each new helper
// would slow the others down while they start.
HelperClient::Slot *HelperClient::freeSlot() const
{
    Slot *stopped = nullptr;
    bool starting = false;
    for (const auto &slot : slots_) {
        if (slot->busy)
            continue;
        if (slot->starting)
            starting = true;
        else if (slot->process->processId() > 0)
            return slot.get();
        else if (!stopped)
            stopped = slot.get();
    }
    return starting ? nullptr : stopped;
}

void HelperClient::release(Slot *slot)
{
    {
        std::lock_guard lock(mutex_);
        slot->busy = false;
    }
    available_.notify_all();
}

void HelperClient::startAhead()
{
    std::lock_guard lock(mutex_);
    if (startingAhead_ || stopping_)
        return;
    // Claimed apart from requests, so that nothing else uses them until they
    // are ready.
    std::vector<Slot *> stopped;
    for (const auto &slot : slots_) {
        if (!slot->busy && slot->process->processId() <= 0) {
            slot->starting = true;
            stopped.push_back(slot.get());
        }
    }
    if (stopped.empty())
        return;
    if (starter_.joinable())
        starter_.join();
    startingAhead_ = true;
    starter_ = std::thread([this, stopped] { startStoppedHelpers(stopped); });
}

void HelperClient::startStoppedHelpers(const std::vector<Slot *> &stopped)
{
    std::vector<Slot *> started;
    for (Slot *slot : stopped) {
        QString error;
        if (slot->process->ensureStarted(&error)) {
            started.push_back(slot);
            continue;
        }
        platform::log(QStringLiteral("helper"), LogError, QStringLiteral("Helper not started ahead: %1").arg(error));
        // The request that takes it meets the error itself.
        finishStarting(slot);
    }
    awaitReadiness(std::move(started));
    std::lock_guard lock(mutex_);
    startingAhead_ = false;
}

// Hands each helper to the requests as soon as it says it is ready. One
// that takes too long is handed over as it is: the request that takes it
// waits for it within its own time limit.
void HelperClient::awaitReadiness(std::vector<Slot *> starting)
{
    const QDeadlineTimer deadline(kReadyWaitMs);
    while (!starting.empty()) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
        }
        if (deadline.hasExpired())
            break;
        std::vector<pollfd> channels;
        for (Slot *slot : starting)
            channels.push_back({slot->process->channel(), POLLIN, 0});
        if (poll(channels.data(), channels.size(), kReadyPollMs) <= 0)
            continue;
        for (size_t index = channels.size(); index-- > 0;) {
            if (channels[index].revents == 0)
                continue;
            QString error;
            starting[index]->process->awaitReady(kReadyReadMs, &error);
            finishStarting(starting[index]);
            starting.erase(starting.begin() + qsizetype(index));
        }
    }
    for (Slot *slot : starting)
        finishStarting(slot);
}

void HelperClient::finishStarting(Slot *slot)
{
    {
        std::lock_guard lock(mutex_);
        slot->starting = false;
    }
    available_.notify_all();
}

// The file the request reads is registered as the program's own read for
// the length of the exchange: a folder about to be unmounted calls it off,
// and the helper, which holds the file open, ends with it.
ExchangeResult HelperClient::exchangeReading(
    HelperProcess &process, const WireWriter &request, const RequestOptions &options)
{
    process.clearCallOff();
    if (ended_)
        return {{}, kEnded};
    const ownreads::Read read(options.readsPath, [&process] { process.callOffExchange(); });
    if (!read.allowed())
        return {{}, QStringLiteral("the file's folder is being closed")};
    return process.exchange(request.frame(), options.timeoutMs, options.cancel);
}

HelperReply HelperClient::request(const WireWriter &request, const RequestOptions &options)
{
    HelperReply reply = requestWholeBody(request, options);
    // The front byte is dropped by moving the start of the data, not by a
    // copy.
    if (reply.ok())
        reply.body.remove(0, 1);
    return reply;
}

HelperReply HelperClient::requestWholeBody(const WireWriter &request, const RequestOptions &options)
{
    Slot *slot = acquire();
    if (!slot)
        return {{}, kEnded, false};
    ExchangeResult exchanged = exchangeReading(*slot->process, request, options);
    release(slot);
    if (!exchanged.ok())
        return {{}, exchanged.error, false, exchanged.overran};
    WireReader reader(exchanged.body);
    const auto status = ReplyStatus(reader.u8());
    if (!reader.ok())
        return {{}, QStringLiteral("the helper's reply is empty"), false};
    if (status != ReplyStatus::Ok)
        return {{}, replyError(reader), true};
    // The body is moved, not copied: a preview's pixels are large.
    return {std::move(exchanged.body), {}, true};
}

PreviewResult HelperClient::preview(const QString &path, const QSize &size, const RequestOptions &options)
{
    const QSize bounded = boundedPreviewSize(path, size);
    if (bounded.isEmpty())
        return {{}, kNoPreviewAsked};
    WireWriter writer;
    writer.u8(quint8(RequestType::Preview)).string(path).u32(quint32(bounded.width())).u32(quint32(bounded.height()));
    const HelperReply reply = requestWholeBody(writer, reading(options, path));
    if (!reply.ok())
        return {{}, reply.error};
    WireReader reader(reply.body);
    reader.u8(); // the status
    PreviewResult result;
    if (!readPixels(reader, reply.body, bounded, false, &result.image) || !reader.atEnd())
        return {{}, QStringLiteral("the helper's preview is malformed")};
    return result;
}

MetadataResult HelperClient::metadata(const QString &path, const RequestOptions &options)
{
    if (path.isEmpty())
        return {{}, {}, QStringLiteral("no file")};
    WireWriter writer;
    writer.u8(quint8(RequestType::Metadata)).string(path);
    const HelperReply reply = request(writer, reading(options, path));
    if (!reply.ok())
        return {{}, {}, reply.error};
    WireReader reader(reply.body);
    MetadataResult result = readMetadata(reader);
    if (!reader.atEnd())
        return {{}, {}, QStringLiteral("the helper's metadata is malformed")};
    return result;
}

PreviewAndMetadataResult HelperClient::previewAndMetadata(
    const QString &path, const QSize &size, const RequestOptions &options)
{
    const QSize bounded = boundedPreviewSize(path, size);
    if (bounded.isEmpty())
        return {{{}, kNoPreviewAsked}, {}, metadata(path, options)};
    WireWriter writer;
    writer.u8(quint8(RequestType::PreviewAndMetadata))
        .string(path)
        .u32(quint32(bounded.width()))
        .u32(quint32(bounded.height()));
    const HelperReply reply = requestWholeBody(writer, reading(options, path));
    if (!reply.ok()) {
        const bool cancelled = options.cancel && options.cancel->load();
        // A file that took the helper's whole time would take it again for
        // its metadata alone: only a helper that died is asked once more.
        if (reply.answered || cancelled || reply.overran)
            return {{{}, reply.error}, {}, {{}, {}, reply.error}};
        return {{{}, reply.error}, {}, metadata(path, options)};
    }
    WireReader reader(reply.body);
    reader.u8(); // the status
    PreviewAndMetadataResult result;
    const bool pixelsRead = readPixels(reader, reply.body, bounded, true, &result.preview.image);
    const bool hasPreview = !result.preview.image.isNull();
    result.thumbnail = reader.bytes(hasPreview ? kMaxThumbnailBytes : 0);
    result.preview.error = reader.string(kMaxMetadataFieldBytes);
    result.metadata = readMetadata(reader);
    if (!pixelsRead || !reader.atEnd() || hasPreview == !result.preview.error.isEmpty()) {
        const QString malformed = QStringLiteral("the helper's preview and metadata are malformed");
        return {{{}, malformed}, {}, metadata(path, options)};
    }
    return result;
}

TextResult HelperClient::text(const QString &path, const RequestOptions &options)
{
    if (path.isEmpty())
        return {{}, QStringLiteral("no file")};
    WireWriter writer;
    writer.u8(quint8(RequestType::Text)).string(path);
    const HelperReply reply = request(writer, reading(options, path));
    if (!reply.ok())
        return {{}, reply.error};
    WireReader reader(reply.body);
    const bool extracted = reader.u8() != 0;
    TextResult result {reader.string(kMaxTextBytes), {}, !extracted};
    if (!reader.atEnd())
        return {{}, QStringLiteral("the helper's text is malformed")};
    return result;
}

QList<qint64> HelperClient::processIds() const
{
    std::lock_guard lock(mutex_);
    QList<qint64> ids;
    for (const auto &slot : slots_) {
        if (slot->process->processId() > 0)
            ids.append(slot->process->processId());
    }
    return ids;
}

} // namespace platform::helper
