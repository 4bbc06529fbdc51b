#include "platform/imagecapture/ICDevice.h"

#include "platform/foundation/ErrorText.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Tied.h"
#include "platform/imagecapture/OrderedReports.h"
#include "platform/imagecapture/PageAssembler.h"
#include "platform/imagecapture/SaneOptions.h"
#include "platform/imagecapture/SaneThread.h"

#include <QDir>
#include <QImageWriter>
#include <QPainter>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace platform::imagecapture {

// What the SANE thread and the interface thread share about one session.
// The handle is only opened, read and closed on the SANE thread; the mutex
// keeps a cancel from the interface thread off a handle being closed.
struct Session {
    QString deviceName;
    std::mutex handleMutex;
    SANE_Handle handle = nullptr;
    // The start of SANE the handle belongs to.
    int generation = 0;
    std::atomic<bool> cancelled {false};
    // Pages are encoded here, several at once, while the next one is read;
    // what comes of them is reported in the order they were scanned.
    OperationQueue encoders {QStringLiteral("scan encoders")};
    std::shared_ptr<OrderedReports> reports = std::make_shared<OrderedReports>();
    int pagesWritten = 0;
};

namespace {

constexpr int kReadChunk = 128 * 1024;
// Encoding a page takes about as long as reading one; three at once keep up
// with a feeder even on a busy machine.
constexpr int kEncoders = 3;
// Lossless always; this only trades file size for speed (zlib's level 1).
constexpr int kPngQuality = 80;

QString statusText(SANE_Status status)
{
    return QString::fromUtf8(sane_strstatus(status));
}

FrameParameters frameParameters(const SANE_Parameters &p)
{
    FrameParameters frame;
    switch (p.format) {
    case SANE_FRAME_GRAY:
        frame.format = FrameParameters::Gray;
        break;
    case SANE_FRAME_RGB:
        frame.format = FrameParameters::RGB;
        break;
    case SANE_FRAME_RED:
        frame.format = FrameParameters::Red;
        break;
    case SANE_FRAME_GREEN:
        frame.format = FrameParameters::Green;
        break;
    case SANE_FRAME_BLUE:
        frame.format = FrameParameters::Blue;
        break;
    default:
        frame.format = FrameParameters::Other;
        break;
    }
    frame.lastFrame = p.last_frame;
    frame.bytesPerLine = p.bytes_per_line;
    frame.pixelsPerLine = p.pixels_per_line;
    frame.lines = p.lines;
    frame.depth = p.depth;
    return frame;
}

// How a page read ended.
struct PageRead {
    bool ok = false;
    bool cancelled = false;
    QString error;
};

// Reads every frame of the page sane_start began into `page`.
PageRead readPage(Session &session, PageAssembler &page, const std::function<void(double)> &progress)
{
    PageRead result;
    for (bool first = true;; first = false) {
        if (!first) {
            const SANE_Status status = sane_start(session.handle);
            if (status != SANE_STATUS_GOOD) {
                result.error = statusText(status);
                return result;
            }
        }
        SANE_Parameters parameters {};
        const SANE_Status status = sane_get_parameters(session.handle, &parameters);
        if (status != SANE_STATUS_GOOD) {
            result.error = statusText(status);
            return result;
        }
        if (!page.beginFrame(frameParameters(parameters), &result.error))
            return result;
        const double expected = parameters.lines > 0 ? double(parameters.bytes_per_line) * parameters.lines : -1;
        double received = 0;
        std::vector<SANE_Byte> buffer(kReadChunk);
        for (;;) {
            if (session.cancelled) {
                result.cancelled = true;
                return result;
            }
            SANE_Int length = 0;
            const SANE_Status read = sane_read(session.handle, buffer.data(), kReadChunk, &length);
            // A backend cut short by sane_cancel from the interface thread
            // may end the frame early as if it were whole.
            if (read == SANE_STATUS_CANCELLED || session.cancelled) {
                result.cancelled = true;
                return result;
            }
            if (read == SANE_STATUS_EOF)
                break;
            if (read != SANE_STATUS_GOOD) {
                result.error = statusText(read);
                return result;
            }
            if (length < 0 || length > kReadChunk
                || !page.append(reinterpret_cast<const char *>(buffer.data()), std::size_t(length), &result.error)) {
                if (result.error.isEmpty())
                    result.error = QStringLiteral("The scanner sent a block of impossible size.");
                return result;
            }
            received += length;
            progress(expected > 0 ? std::min(1.0, received / expected) : -1);
        }
        if (page.endFrame())
            break;
    }
    result.ok = true;
    return result;
}

// The page `page` holds, written as PNG to `path`; null with the reason when
// it could not be.
QImage writePage(PageAssembler &page, const QString &path, int dotsPerMetre, QString *error)
{
    // The read bytes become the page's own pixels: filling fresh memory is
    // what a page costs most, so it is done once.
    QImage image = page.takeImage(error);
    if (image.isNull())
        return image;
    if (dotsPerMetre > 0) {
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
    }
    QImageWriter writer(path, "png");
    // A fast deflate: the files are only on their way into the library.
    writer.setQuality(kPngQuality);
    if (!writer.write(image)) {
        setError(error, writer.errorString());
        return {};
    }
    return image;
}

// The scan's resolution in dots per metre, 0 when the scanner names none.
int dotsPerMetre(const QList<ScannerOption> &options)
{
    for (const ScannerOption &option : options)
        if (option.name == QLatin1String(SANE_NAME_SCAN_RESOLUTION) && option.active && option.value.isValid())
            return int(std::lround(option.value.toDouble() / 0.0254));
    return 0;
}

bool isFeeder(const QList<ScannerOption> &options)
{
    for (const ScannerOption &option : options) {
        if (option.name != QLatin1String(SANE_NAME_SCAN_SOURCE) || !option.active)
            continue;
        const QString source = option.value.toString();
        return source.contains(QLatin1String("feeder"), Qt::CaseInsensitive)
            || source.contains(QLatin1String("ADF"), Qt::CaseInsensitive);
    }
    return false;
}

QImage drawnScannerIcon()
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(70, 70, 70), 2));
    painter.setBrush(QColor(210, 212, 216));
    painter.drawRoundedRect(QRectF(6, 26, 52, 24), 5, 5);
    painter.setBrush(QColor(120, 170, 215));
    painter.drawRoundedRect(QRectF(10, 18, 44, 10), 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(90, 200, 120));
    painter.drawEllipse(QRectF(46, 40, 6, 6));
    return icon;
}

// A handle from before SANE last restarted is gone; it must not be used.
void forgetStaleHandle(Session &session)
{
    if (!session.handle || session.generation == SaneThread::generation())
        return;
    std::lock_guard lock(session.handleMutex);
    session.handle = nullptr;
}

} // namespace

} // namespace platform::imagecapture

using namespace platform::imagecapture;

unsigned ICDeviceDescription::typeMask() const
{
    const bool camera = type.contains(QLatin1String("camera"), Qt::CaseInsensitive);
    static const char *const networkBackends[] = {"net:", "escl:", "airscan:"};
    bool network = false;
    for (const char *prefix : networkBackends)
        network = network || name.startsWith(QLatin1String(prefix));
    return (camera ? ICDeviceTypeMaskCamera : ICDeviceTypeMaskScanner)
        | (network ? ICDeviceLocationTypeMaskBonjour : ICDeviceLocationTypeMaskLocal);
}

ICDevice::ICDevice(const ICDeviceDescription &description, QObject *parent)
    : QObject(parent)
    , description_(description)
{
}

QString ICDevice::name() const
{
    const QString name = QStringLiteral("%1 %2").arg(description_.vendor, description_.model).trimmed();
    return name.isEmpty() ? description_.name : name;
}

QIcon ICDevice::icon() const
{
    static const QImage drawn = drawnScannerIcon();
    return QIcon::fromTheme(QStringLiteral("scanner"), QIcon(QPixmap::fromImage(drawn)));
}

ICScannerDevice::ICScannerDevice(const ICDeviceDescription &description, QObject *parent)
    : ICDevice(description, parent)
    , session_(std::make_shared<Session>())
{
    session_->deviceName = description.name;
    session_->encoders.setMaxConcurrentOperationCount(kEncoders);
}

ICScannerDevice::~ICScannerDevice()
{
    requestCloseSession();
    // The session ends on the SANE thread: its encoders may still be writing
    // a page, and the interface thread does not wait for them.
    SaneThread::shared().post([session = std::move(session_)] {});
}

template<class Block> void ICScannerDevice::onInterfaceThread(Block block)
{
    const auto deliver = platform::tiedFromWorker(this, [this](const auto &report) { report(this); });
    SaneThread::shared().post([deliver, block, session = session_]() mutable {
        forgetStaleHandle(*session);
        block(*session, deliver);
    });
}

void ICScannerDevice::requestOpenSession()
{
    onInterfaceThread([](Session &session, auto deliver) {
        QString error;
        if (!session.handle) {
            SANE_Handle handle = nullptr;
            const SANE_Status status = SaneThread::isInitialised()
                ? sane_open(session.deviceName.toUtf8().constData(), &handle)
                : SANE_STATUS_IO_ERROR;
            if (status == SANE_STATUS_GOOD) {
                std::lock_guard lock(session.handleMutex);
                session.handle = handle;
                session.generation = SaneThread::generation();
            } else {
                error = statusText(status);
            }
        }
        const QList<ScannerOption> options = session.handle ? readOptions(session.handle) : QList<ScannerOption>();
        deliver([error, options](ICScannerDevice *device) {
            device->sessionOpen_ = error.isEmpty();
            device->receiveOptions(options);
            emit device->didOpenSession(error);
        });
    });
}

void ICScannerDevice::requestCloseSession()
{
    session_->cancelled = true;
    cancelScan();
    const bool wasOpen = sessionOpen_;
    sessionOpen_ = false;
    onInterfaceThread([wasOpen](Session &session, auto deliver) {
        SANE_Handle handle = nullptr;
        {
            std::lock_guard lock(session.handleMutex);
            std::swap(handle, session.handle);
        }
        if (handle)
            sane_close(handle);
        if (wasOpen)
            deliver([](ICScannerDevice *device) { emit device->didCloseSession(); });
    });
}

void ICScannerDevice::setOption(int index, const QVariant &value)
{
    onInterfaceThread([index, value](Session &session, auto deliver) {
        if (!session.handle)
            return;
        QString error;
        writeOption(session.handle, index, value, &error);
        const QList<ScannerOption> options = readOptions(session.handle);
        deliver([error, options](ICScannerDevice *device) {
            device->receiveOptions(options);
            if (!error.isEmpty())
                emit device->didEncounterError(error);
        });
    });
}

void ICScannerDevice::receiveOptions(const QList<ScannerOption> &options)
{
    options_ = options;
    emit optionsChanged();
}

void ICScannerDevice::requestScan(const QString &folder)
{
    if (scanning_)
        return;
    scanning_ = true;
    session_->cancelled = false;
    const bool feeder = isFeeder(options_);
    const int dpm = dotsPerMetre(options_);
    onInterfaceThread([folder, feeder, dpm](Session &session, auto deliver) {
        const auto fail = [deliver](const QString &message) {
            deliver([message](ICScannerDevice *device) { emit device->didEncounterError(message); });
        };
        double lastReported = -2;
        const auto progress = [&lastReported, deliver](double fraction) {
            if (fraction >= 0 && fraction - lastReported < 0.01)
                return;
            if (fraction < 0 && lastReported == -1)
                return;
            lastReported = fraction;
            deliver([fraction](ICScannerDevice *device) { emit device->scanProgress(fraction); });
        };
        bool cancelled = false;
        for (int page = 0; session.handle; ++page) {
            const SANE_Status status = session.cancelled ? SANE_STATUS_CANCELLED : sane_start(session.handle);
            if (status == SANE_STATUS_NO_DOCS && page > 0)
                break;
            if (status == SANE_STATUS_CANCELLED) {
                cancelled = true;
                break;
            }
            if (status != SANE_STATUS_GOOD) {
                fail(statusText(status));
                break;
            }
            lastReported = -2;
            auto assembler = std::make_shared<PageAssembler>();
            const PageRead read = readPage(session, *assembler, progress);
            // Every page ends with a cancel, so the next sane_start begins afresh.
            sane_cancel(session.handle);
            if (read.cancelled) {
                cancelled = true;
                break;
            }
            if (!read.ok || assembler->isEmpty()) {
                // A feeder that gives nothing but empty pages must not keep
                // the scan going.
                QString why = read.error;
                if (read.ok)
                    assembler->image(&why);
                fail(why);
                break;
            }
            const QString path = QDir(folder).filePath(QStringLiteral("Scan %1.png").arg(++session.pagesWritten));
            const int number = session.reports->reserve();
            session.encoders.addOperationWithBlock(
                [assembler, path, deliver, fail, dpm, number, reports = session.reports] {
                    QString why;
                    const QImage image = writePage(*assembler, path, dpm, &why);
                    reports->report(number, [=] {
                        if (image.isNull())
                            fail(why);
                        else
                            deliver([path, image](ICScannerDevice *device) { emit device->didScanToURL(path, image); });
                    });
                });
            if (!feeder)
                break;
        }
        // After the last page's file.
        session.reports->report(session.reports->reserve(), [deliver, cancelled] {
            deliver([cancelled](ICScannerDevice *device) {
                device->scanning_ = false;
                emit device->didCompleteScan(cancelled);
            });
        });
    });
}

void ICScannerDevice::cancelScan()
{
    if (!scanning_)
        return;
    session_->cancelled = true;
    std::unique_lock lock(session_->handleMutex, std::try_to_lock);
    if (lock && session_->handle)
        sane_cancel(session_->handle);
}
