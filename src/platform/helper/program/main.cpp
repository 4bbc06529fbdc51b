// paperloft2-helper: reads documents the user did not write, so that a
// malformed or hostile file can only ever crash or stall this process.
// It says on descriptor 3 when it is ready, then answers one request at a
// time there, and leaves when the application closes the channel.

#include "DocumentReader.h"
#include "TextSink.h"
#include "WarmUp.h"

#include "platform/helper/ThumbnailEncoding.h"
#include "platform/helper/Wire.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QThread>

#include <poppler-qt6.h>

#include <cerrno>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace platform::helper;

namespace {

constexpr int kChannelFd = 3;
// Processor seconds one request may use before the kernel stops the helper.
constexpr rlim_t kCpuSecondsPerRequest = 20;
constexpr int kImageAllocationLimitMb = 512;
// Wall-clock time one text extraction may take, well inside the time the
// application waits for a reply.
constexpr int kTextTimeLimitMs = 10000;
// How long the helper waits for a request before it warms up on its own.
constexpr int kIdleBeforeWarmUpMs = 100;

bool readExactly(char *buffer, size_t count)
{
    while (count > 0) {
        const ssize_t got = read(kChannelFd, buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        count -= size_t(got);
    }
    return true;
}

bool writeAll(const QByteArray &data)
{
    const char *cursor = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t written = write(kChannelFd, cursor, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        cursor += written;
        left -= size_t(written);
    }
    return true;
}

bool readRequest(QByteArray *body)
{
    char header[kFrameHeaderBytes];
    if (!readExactly(header, sizeof header))
        return false;
    const quint32 length = decodeFrameLength(header);
    if (length > kMaxRequestBytes)
        return false;
    body->resize(length);
    return readExactly(body->data(), length);
}

// RLIMIT_CPU counts the whole life of the process, so each request gets a
// fresh allowance on top of what the earlier ones used.
void limitProcessorTimeForNextRequest()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
    rlimit limit {};
    getrlimit(RLIMIT_CPU, &limit);
    limit.rlim_cur = std::min(used + kCpuSecondsPerRequest, limit.rlim_max);
    setrlimit(RLIMIT_CPU, &limit);
}

// Tells the application that requests are now answered without delay.
QByteArray readyFrame()
{
    WireWriter writer;
    writer.u8(quint8(ReplyStatus::Ready));
    return writer.frame();
}

QByteArray failure(const QString &message)
{
    WireWriter writer;
    writer.u8(quint8(ReplyStatus::Failed)).string(message);
    return writer.frame();
}

// The file a request is about, and its reader (null when no reader knows
// the file); `failure` is the reply when the request is malformed or the
// file cannot be read.
struct RequestedDocument {
    QString path;
    const helperprocess::DocumentReader *reader = nullptr;
    QByteArray failure;
};

// Finds the reader of the document's file, or the reply telling why the file
// cannot be read.
void findReader(RequestedDocument &document)
{
    QString error;
    document.reader = helperprocess::readerFor(document.path, &error);
    if (!error.isEmpty())
        document.failure = failure(error);
}

// A preview request: its file and the size the preview must fit in.
struct PreviewRequest : RequestedDocument {
    QSize size;
};

PreviewRequest previewRequest(WireReader &request)
{
    PreviewRequest asked;
    asked.path = request.string();
    const quint32 width = request.u32();
    const quint32 height = request.u32();
    asked.size = QSize(int(width), int(height));
    if (!request.atEnd() || width < 1 || height < 1 || width > kMaxPreviewSide || height > kMaxPreviewSide) {
        asked.failure = failure(QStringLiteral("malformed preview request"));
        return asked;
    }
    findReader(asked);
    return asked;
}

const QString kNoReader = QStringLiteral("no preview for this kind of file");

// A reader's preview in the format the reply carries; null with `error` set
// when there is none.
QImage replyImage(const QImage &preview, QString *error)
{
    QImage image = preview.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() && error->isEmpty())
        *error = QStringLiteral("no preview");
    return image;
}

// The preview of the file as the reply carries it; null with `error` set
// when there is none, also when no reader knows the file.
QImage previewImage(const helperprocess::DocumentReader *reader, const QString &path, const QSize &size, QString *error)
{
    if (!reader) {
        *error = kNoReader;
        return {};
    }
    return replyImage(reader->preview(path, size, error), error);
}

// The same with the document's metadata, read with it.
helperprocess::PreviewWithMetadata previewWithMetadata(
    const helperprocess::DocumentReader *reader, const QString &path, const QSize &size, QString *error)
{
    if (!reader) {
        *error = kNoReader;
        return {};
    }
    helperprocess::PreviewWithMetadata read = reader->previewAndMetadata(path, size, error);
    read.preview = replyImage(read.preview, error);
    return read;
}

// A preview's size and pixels; the padding puts the pixels 16 bytes into the
// reply's body. A null image is written as a size of 0 by 0 without pixels.
void writePixels(WireWriter &writer, const QImage &image)
{
    writer.u32(quint32(image.width())).u32(quint32(image.height()));
    for (int pad = 0; pad < kPreviewPixelPadding; ++pad)
        writer.u8(0);
    writer.bytes(QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
}

QByteArray previewReply(WireReader &request)
{
    const PreviewRequest asked = previewRequest(request);
    if (!asked.failure.isEmpty())
        return asked.failure;
    QString error;
    const QImage image = previewImage(asked.reader, asked.path, asked.size, &error);
    if (image.isNull())
        return failure(error);
    WireWriter writer;
    writer.u8(quint8(ReplyStatus::Ok));
    writePixels(writer, image);
    return writer.frame();
}

QString cappedField(const QString &value)
{
    helperprocess::TextSink sink(kMaxMetadataFieldBytes, -1);
    sink.append(value);
    return sink.text();
}

RequestedDocument requestedDocument(WireReader &request)
{
    RequestedDocument document;
    document.path = request.string();
    if (!request.atEnd()) {
        document.failure = failure(QStringLiteral("malformed request"));
        return document;
    }
    findReader(document);
    return document;
}

// Authors and title, each field cut on its own.
void writeMetadata(WireWriter &writer, const helperprocess::DocumentMetadata &metadata)
{
    QStringList authors;
    for (const QString &author : metadata.authors.mid(0, kMaxMetadataAuthors))
        authors.append(cappedField(author));
    writer.strings(authors).string(cappedField(metadata.title));
}

helperprocess::DocumentMetadata metadataOf(const helperprocess::DocumentReader *reader, const QString &path)
{
    return reader ? reader->metadata(path) : helperprocess::DocumentMetadata();
}

QByteArray metadataReply(WireReader &request)
{
    const RequestedDocument document = requestedDocument(request);
    if (!document.failure.isEmpty())
        return document.failure;
    WireWriter writer;
    writer.u8(quint8(ReplyStatus::Ok));
    writeMetadata(writer, metadataOf(document.reader, document.path));
    return writer.frame();
}

#ifdef PAPERLOFT_HELPER_TEST_REQUESTS
// Lets the tests stop a helper in the middle of a preview with metadata: the
// file named by the setting is created and the request then sleeps.
void stallWhenAsked()
{
    const QString marker = qEnvironmentVariable("PAPERLOFT_HELPER_TEST_STALL_MARKER");
    if (marker.isEmpty())
        return;
    QFile(marker).open(QIODevice::WriteOnly);
    QThread::msleep(60000);
}

// Lets the tests hold one helper back from saying it is ready: the first
// helper to create the file named by the setting sleeps before it does.
void holdBackFirstStartWhenAsked()
{
    const QString marker = qEnvironmentVariable("PAPERLOFT_HELPER_TEST_HELD_BACK_MARKER");
    QFile file(marker);
    if (!marker.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        QThread::msleep(60000);
}
#endif

// One request for what an import learns from the helper about a file: the
// file's kind is found and the file parsed once, and the thumbnail is encoded here, beside the
// other work on the file, instead of on the application's side.
QByteArray previewAndMetadataReply(WireReader &request)
{
    const PreviewRequest asked = previewRequest(request);
    if (!asked.failure.isEmpty())
        return asked.failure;
    QString error;
#ifdef PAPERLOFT_HELPER_TEST_REQUESTS
    stallWhenAsked();
#endif
    const helperprocess::PreviewWithMetadata read = previewWithMetadata(asked.reader, asked.path, asked.size, &error);
    const QImage &image = read.preview;
    QByteArray thumbnail = encodeThumbnail(image);
    if (thumbnail.size() > qsizetype(kMaxThumbnailBytes))
        thumbnail.clear();
    WireWriter writer;
    writer.u8(quint8(ReplyStatus::Ok));
    writePixels(writer, image);
    writer.bytes(thumbnail).string(image.isNull() ? cappedField(error) : QString());
    writeMetadata(writer, read.metadata);
    return writer.frame();
}

int textTimeLimitMs()
{
#ifdef PAPERLOFT_HELPER_TEST_REQUESTS
    // Lets the tests see an extraction stopped by its time limit without
    // waiting for a slow one.
    bool set = false;
    const int overridden = qEnvironmentVariableIntValue("PAPERLOFT_HELPER_TEXT_TIME_LIMIT_MS", &set);
    if (set)
        return overridden;
#endif
    return kTextTimeLimitMs;
}

QByteArray textReply(WireReader &request)
{
    const RequestedDocument document = requestedDocument(request);
    if (!document.failure.isEmpty())
        return document.failure;
    WireWriter writer;
    writer.u8(quint8(ReplyStatus::Ok));
    if (!document.reader || !document.reader->extractsText())
        return writer.u8(0).string({}).frame();
    helperprocess::TextSink sink(kMaxTextBytes, textTimeLimitMs());
    QString error;
    if (!document.reader->extractText(document.path, sink, &error))
        return failure(error.isEmpty() ? QStringLiteral("the text cannot be read") : error);
    if (sink.expired() && !sink.full())
        return failure(QStringLiteral("reading the text overran its time limit"));
    return writer.u8(1).string(sink.text()).frame();
}

#ifdef PAPERLOFT_HELPER_TEST_REQUESTS
// Lets the tests hold the helper busy for as long as they like.
QByteArray sleepReply(WireReader &request)
{
    const quint32 milliseconds = request.u32();
    const QString marker = request.string();
    if (!marker.isEmpty())
        QFile(marker).open(QIODevice::WriteOnly);
    QThread::msleep(milliseconds);
    WireWriter writer;
    writer.u8(quint8(ReplyStatus::Ok));
    return writer.frame();
}
#endif

QByteArray answer(const QByteArray &body)
{
    WireReader request(body);
    switch (RequestType(request.u8())) {
    case RequestType::Preview:
        return previewReply(request);
    case RequestType::Metadata:
        return metadataReply(request);
    case RequestType::PreviewAndMetadata:
        return previewAndMetadataReply(request);
    case RequestType::Text:
        return textReply(request);
#ifdef PAPERLOFT_HELPER_TEST_REQUESTS
    case RequestType::Sleep:
        return sleepReply(request);
#endif
    default:
        return failure(QStringLiteral("unknown request"));
    }
}

// Every preview makes a few buffers of its pixels' size. Left to the
// allocator's defaults each is mapped and unmapped per request, and the page
// faults and unmaps cost about as much as the decoding; kept on the heap
// they are reused by the next request.
void keepLargeBuffersBetweenRequests()
{
    constexpr int kLargestHeapBuffer = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBuffer);
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestHeapBuffer);
}

void silencePoppler(const QString &, const QVariant &)
{
}

// Whether a request comes within a moment. Right after the helper says it
// is ready, the first request is usually on its way, and should not wait for
// a warm-up that a batch's first files seldom need.
bool requestComing()
{
    pollfd channel {kChannelFd, POLLIN, 0};
    return poll(&channel, 1, kIdleBeforeWarmUpMs) != 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Text previews need fonts, and fonts need a GUI application; the
    // offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    Poppler::setDebugErrorFunction(silencePoppler, QVariant());
    QImageReader::setAllocationLimit(kImageAllocationLimitMb);
    keepLargeBuffersBetweenRequests();
    helperprocess::warmUpBeforeReady();
#ifdef PAPERLOFT_HELPER_TEST_REQUESTS
    holdBackFirstStartWhenAsked();
#endif
    if (!writeAll(readyFrame()))
        return 0;
    helperprocess::warmUpWhileIdle(requestComing);

    QByteArray request;
    while (readRequest(&request)) {
        limitProcessorTimeForNextRequest();
        QByteArray reply = answer(request);
        if (reply.size() - kFrameHeaderBytes > qsizetype(kMaxReplyBytes))
            reply = failure(QStringLiteral("the reply is over the size limit"));
        if (!writeAll(reply))
            break;
    }
    // Nothing here outlives the process: taking the fonts, the renderers and
    // the application object down one by one only took processor time from
    // the application's own quit, which closes the channels of all helpers
    // at once.
    _exit(0);
}
