/*
 * Assembles a scanned page from frames: beginFrame checks and records a frame's parameters, append
 * collects its bytes, and endFrame files them. image or takeImage then turn the bytes into a
 * QImage. A whole RGB or gray frame stays in frame_. Red, green and blue passes are moved into
 * separate planes and interleaved only when the image is made. Every frame and page is held to the
 * maxPageBytes_ limit, and takeImage resets the assembler for the next page.
 */
#include "platform/imagecapture/PageAssembler.h"

#include "platform/foundation/ErrorText.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace platform::imagecapture {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PageAssembler", text);
}

bool isPass(FrameParameters::Format format)
{
    return format == FrameParameters::Red || format == FrameParameters::Green || format == FrameParameters::Blue;
}

bool sampleBit(const uchar *row, qsizetype sample)
{
    // Samples are packed with the most significant bit first, e.g. sample 10 is bit 5 of byte 1.
    return (row[sample / 8] >> (7 - sample % 8)) & 1;
}

// Asks the kernel to back a page's buffer with large pages where it can:
// filling fresh memory costs a fault per page of memory, and a scanned page
// takes thousands of small ones.
void adviseLargePages(char *buffer, qsizetype size)
{
    const quintptr pageSize = quintptr(sysconf(_SC_PAGESIZE));
    // Rounds the start up and the end down to page boundaries, so only whole pages inside the
    // buffer are advised. With 4096-byte pages, a buffer at 0x1010 of 10000 bytes advises 0x2000
    // to 0x3000.
    const quintptr begin = (quintptr(buffer) + pageSize - 1) & ~(pageSize - 1);
    const quintptr end = (quintptr(buffer) + quintptr(size)) & ~(pageSize - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

quint16 sample16(const uchar *row, qsizetype sample)
{
    quint16 value;
    // memcpy reads the two bytes in native order without requiring the row to be aligned for
    // quint16.
    std::memcpy(&value, row + sample * 2, 2);
    return value;
}

} // namespace

bool PageAssembler::beginFrame(const FrameParameters &parameters, QString *error)
{
    const auto fail = [error](const QString &why) {
        setError(error, why);
        return false;
    };
    if (parameters.format == FrameParameters::Other)
        return fail(tr("The scanner sends its image in a form this program cannot read."));
    if (parameters.depth != 1 && parameters.depth != 8 && parameters.depth != 16)
        return fail(
            tr("The scanner declares a depth of %1 bits, which this program cannot read.").arg(parameters.depth));
    // A lines value of -1 means the height is not known in advance; 0 or anything below -1 is
    // refused.
    if (parameters.pixelsPerLine <= 0 || parameters.bytesPerLine <= 0 || parameters.lines == 0 || parameters.lines < -1)
        return fail(tr("The scanner declares a page of no size."));
    const int channels = parameters.format == FrameParameters::RGB ? 3 : 1;
    // The bytes the pixels need, rounded up; 100 RGB pixels at 1 bit need (300 + 7) / 8 = 38
    // bytes, so bytesPerLine may hold padding beyond that but not less.
    const qint64 needed = (qint64(parameters.pixelsPerLine) * channels * parameters.depth + 7) / 8;
    if (needed > parameters.bytesPerLine)
        return fail(tr("The scanner declares fewer bytes per line than its pixels need."));
    const bool pass = isPass(parameters.format);
    // Once any plane holds data, a page cannot switch between passes and whole frames.
    if (threePass_ != pass && (!red_.isEmpty() || !green_.isEmpty() || !blue_.isEmpty()))
        return fail(tr("The scanner mixes colour passes with whole frames."));
    if (pass && threePass_
        && (parameters.bytesPerLine != parameters_.bytesPerLine || parameters.pixelsPerLine != parameters_.pixelsPerLine
            || parameters.depth != parameters_.depth))
        return fail(tr("The scanner's colour passes differ in size."));
    // Each colour pass is one of three planes, so it may take only a third of the page limit.
    const qsizetype cap = pass ? maxPageBytes_ / 3 : maxPageBytes_;
    if (parameters.lines > 0 && qint64(parameters.bytesPerLine) * parameters.lines > cap)
        return fail(tr("A page of this size needs more than the %1 MB a page may take.")
                        .arg(std::max<qsizetype>(maxPageBytes_ >> 20, 1)));
    threePass_ = pass;
    parameters_ = parameters;
    frame_.clear();
    // A known height caps the frame at its declared size and reserves it at once; an unknown
    // height grows up to the limit.
    frameCap_ = parameters.lines > 0 ? qsizetype(parameters.bytesPerLine) * parameters.lines : cap;
    if (parameters.lines > 0) {
        frame_.reserve(frameCap_);
        // The advice applies to the freshly reserved buffer that append fills.
        adviseLargePages(frame_.data(), frameCap_);
    }
    return true;
}

bool PageAssembler::append(const char *data, std::size_t length, QString *error)
{
    const qsizetype room = frameCap_ - frame_.size();
    // Only a frame of unknown height fails on overflow; with a declared height the bytes past it
    // are dropped silently by the min below.
    if (qsizetype(length) > room && parameters_.lines < 0) {
        setError(error,
            tr("The page grew past the %1 MB a page may take; its scan was stopped.")
                .arg(std::max<qsizetype>(maxPageBytes_ >> 20, 1)));
        return false;
    }
    frame_.append(data, std::min<qsizetype>(room, qsizetype(length)));
    return true;
}

bool PageAssembler::endFrame()
{
    switch (parameters_.format) {
    case FrameParameters::Red:
        // Moving the frame out of frame_ leaves it for the next pass, and a repeated pass replaces
        // the earlier one.
        red_ = std::move(frame_);
        break;
    case FrameParameters::Green:
        green_ = std::move(frame_);
        break;
    case FrameParameters::Blue:
        blue_ = std::move(frame_);
        break;
    default:
        // A whole frame stays where image() reads it.
        return parameters_.lastFrame;
    }
    frame_ = QByteArray();
    return parameters_.lastFrame;
}

bool PageAssembler::isEmpty() const
{
    // Counts as empty until at least one full line has arrived in frame_ or, for passes, in every
    // plane; max avoids a zero line width before any frame.
    const qsizetype bpl = std::max(parameters_.bytesPerLine, 1);
    if (threePass_)
        return std::min({red_.size(), green_.size(), blue_.size()}) < bpl;
    return frame_.size() < bpl;
}

int PageAssembler::linesReceived() const
{
    return parameters_.bytesPerLine > 0 ? int(frame_.size() / parameters_.bytesPerLine) : 0;
}

QImage PageAssembler::image(QString *error) const
{
    if (parameters_.bytesPerLine <= 0) {
        setError(error, tr("The scanner sent no image."));
        return {};
    }
    const qsizetype bpl = parameters_.bytesPerLine;
    // Whole lines only: a partial last line is left out, and with passes the shortest plane sets
    // the height.
    int lines = int(frame_.size() / bpl);
    if (threePass_)
        lines = int(std::min({red_.size(), green_.size(), blue_.size()}) / bpl);
    if (lines <= 0) {
        setError(error, tr("The scanner sent no image lines."));
        return {};
    }
    QImage page = threePass_                         ? passesImage(lines)
        : parameters_.format == FrameParameters::RGB ? rgbImage(lines)
                                                     : grayImage(lines);
    if (page.isNull())
        setError(error, tr("There is not enough memory for the scanned page."));
    return page;
}

bool PageAssembler::framePixelsServeAsImage() const
{
    return !threePass_ && parameters_.depth == 8
        && (parameters_.format == FrameParameters::RGB || parameters_.format == FrameParameters::Gray);
}

QImage PageAssembler::takeImage(QString *error)
{
    const int lines = linesReceived();
    if (!framePixelsServeAsImage() || lines <= 0) {
        QImage page = image(error);
        *this = PageAssembler(maxPageBytes_);
        return page;
    }
    // The bytes live as long as the image and its copies do.
    const FrameParameters frame = parameters_;
    // Handed to the image without a copy; the unique_ptr frees the bytes itself unless the image
    // takes them.
    auto bytes = std::make_unique<QByteArray>(std::move(frame_));
    *this = PageAssembler(maxPageBytes_);
    auto *pixels = reinterpret_cast<uchar *>(bytes->data());
    const QImage::Format format
        = frame.format == FrameParameters::RGB ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    // The cleanup function deletes the byte array when the last copy of the image is destroyed.
    QImage page(
        pixels, frame.pixelsPerLine, lines, frame.bytesPerLine, format,
        [](void *owned) { delete static_cast<QByteArray *>(owned); }, bytes.get());
    if (page.isNull()) {
        setError(error, tr("There is not enough memory for the scanned page."));
        return page;
    }
    // Ownership passes to the image only once it is valid.
    bytes.release();
    return page;
}

QImage PageAssembler::grayImage(int lines) const
{
    const int width = parameters_.pixelsPerLine;
    const int depth = parameters_.depth;
    QImage page(width, lines,
        depth == 1       ? QImage::Format_Mono
            : depth == 8 ? QImage::Format_Grayscale8
                         : QImage::Format_Grayscale16);
    if (page.isNull())
        return page;
    if (depth == 1)
        page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // a set bit is black
    // Copies only the bytes the pixels use, leaving out any padding at the end of each source
    // line.
    const qsizetype rowBytes = (qsizetype(width) * depth + 7) / 8;
    for (int y = 0; y < lines; ++y)
        std::memcpy(page.scanLine(y), frame_.constData() + y * qsizetype(parameters_.bytesPerLine), rowBytes);
    return page;
}

QImage PageAssembler::rgbImage(int lines) const
{
    const int width = parameters_.pixelsPerLine;
    const int depth = parameters_.depth;
    QImage page(width, lines, depth == 16 ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    if (page.isNull())
        return page;
    for (int y = 0; y < lines; ++y) {
        const auto *row = reinterpret_cast<const uchar *>(frame_.constData() + y * qsizetype(parameters_.bytesPerLine));
        uchar *out = page.scanLine(y);
        if (depth == 8) {
            std::memcpy(out, row, qsizetype(width) * 3);
        } else if (depth == 16) {
            auto *pixel = reinterpret_cast<quint16 *>(out);
            for (qsizetype x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c)
                    pixel[x * 4 + c] = sample16(row, x * 3 + c);
                // Format_RGBX64 has a fourth channel, which is set to full.
                pixel[x * 4 + 3] = 0xffff;
            }
        } else {
            for (qsizetype s = 0; s < qsizetype(width) * 3; ++s)
                out[s] = sampleBit(row, s) ? 255 : 0; // a set bit is full intensity
        }
    }
    return page;
}

QImage PageAssembler::passesImage(int lines) const
{
    const int width = parameters_.pixelsPerLine;
    const int depth = parameters_.depth;
    QImage page(width, lines, depth == 16 ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    if (page.isNull())
        return page;
    const QByteArray *planes[] = {&red_, &green_, &blue_};
    for (int y = 0; y < lines; ++y) {
        uchar *out = page.scanLine(y);
        for (int c = 0; c < 3; ++c) {
            const auto *row
                = reinterpret_cast<const uchar *>(planes[c]->constData() + y * qsizetype(parameters_.bytesPerLine));
            for (qsizetype x = 0; x < width; ++x) {
                if (depth == 16)
                    reinterpret_cast<quint16 *>(out)[x * 4 + c] = sample16(row, x);
                else
                    out[x * 3 + c] = depth == 8 ? row[x] : (sampleBit(row, x) ? 255 : 0);
            }
        }
        if (depth == 16)
            for (qsizetype x = 0; x < width; ++x)
                reinterpret_cast<quint16 *>(out)[x * 4 + 3] = 0xffff;
    }
    return page;
}

} // namespace platform::imagecapture
