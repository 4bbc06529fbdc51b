#include "platform/helper/HelperClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace platform::helper {

namespace {

const QString kHelperName = QStringLiteral("paperloft2-helper");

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
        [](void *kept) { delete static_cast<QByteArray *>(kept); }, new QByteArray(owner));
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

HelperClient::~HelperClient() = default;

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
    for (;;) {
        // An idle helper that is already running saves a start.
        Slot *idle = nullptr;
        for (const auto &slot : slots_) {
            if (slot->busy)
                continue;
            if (slot->process->processId() > 0) {
                idle = slot.get();
                break;
            }
            if (!idle)
                idle = slot.get();
        }
        if (idle) {
            idle->busy = true;
            return idle;
        }
        available_.wait(lock);
    }
}

void HelperClient::release(Slot *slot)
{
    {
        std::lock_guard lock(mutex_);
        slot->busy = false;
    }
    available_.notify_one();
}

HelperReply HelperClient::request(const WireWriter &request, const RequestOptions &options)
{
    Slot *slot = acquire();
    ExchangeResult exchanged = slot->process->exchange(request.frame(), options.timeoutMs, options.cancel);
    release(slot);
    if (!exchanged.ok())
        return {{}, exchanged.error};
    WireReader reader(exchanged.body);
    const auto status = ReplyStatus(reader.u8());
    if (!reader.ok())
        return {{}, QStringLiteral("the helper's reply is empty")};
    if (status != ReplyStatus::Ok)
        return {{}, replyError(reader)};
    // The body is moved, not copied: a preview's pixels are large.
    QByteArray fields = std::move(exchanged.body);
    fields.remove(0, 1);
    return {std::move(fields), {}};
}

PreviewResult HelperClient::preview(const QString &path, const QSize &size, const RequestOptions &options)
{
    const QSize bounded = size.boundedTo(QSize(kMaxPreviewSide, kMaxPreviewSide));
    if (path.isEmpty() || bounded.width() < 1 || bounded.height() < 1)
        return {{}, QStringLiteral("no file or no size for a preview")};
    WireWriter writer;
    writer.u8(quint8(RequestType::Preview)).string(path).u32(quint32(bounded.width())).u32(quint32(bounded.height()));
    const HelperReply reply = request(writer, options);
    if (!reply.ok())
        return {{}, reply.error};
    WireReader reader(reply.body);
    const quint32 width = reader.u32();
    const quint32 height = reader.u32();
    for (int pad = 0; pad < kPreviewPixelPadding; ++pad)
        reader.u8();
    const bool sizeFits
        = width >= 1 && height >= 1 && width <= quint32(bounded.width()) && height <= quint32(bounded.height());
    const QByteArrayView pixels = reader.view(sizeFits ? width * height * 4 : 0);
    if (!sizeFits || !reader.atEnd() || pixels.size() != qsizetype(width) * height * 4)
        return {{}, QStringLiteral("the helper's preview is malformed")};
    return {imageOnPixels(reply.body, pixels, int(width), int(height)), {}};
}

MetadataResult HelperClient::metadata(const QString &path, const RequestOptions &options)
{
    if (path.isEmpty())
        return {{}, {}, QStringLiteral("no file")};
    WireWriter writer;
    writer.u8(quint8(RequestType::Metadata)).string(path);
    const HelperReply reply = request(writer, options);
    if (!reply.ok())
        return {{}, {}, reply.error};
    WireReader reader(reply.body);
    MetadataResult result;
    result.authors = reader.strings(kMaxMetadataAuthors, kMaxMetadataFieldBytes);
    result.title = reader.string(kMaxMetadataFieldBytes);
    if (!reader.atEnd())
        return {{}, {}, QStringLiteral("the helper's metadata is malformed")};
    return result;
}

TextResult HelperClient::text(const QString &path, const RequestOptions &options)
{
    if (path.isEmpty())
        return {{}, QStringLiteral("no file")};
    WireWriter writer;
    writer.u8(quint8(RequestType::Text)).string(path);
    const HelperReply reply = request(writer, options);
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
