/*
 * Builds test documents for the helper, in memory or on disk. PDFs are assembled by hand with a
 * computed cross-reference table, and a PNG carries real chunk lengths and CRCs around junk data.
 * Images come from Qt's encoders, and multi-page PDFs from an external maker program. A fork-based
 * runner drops root before running a check. pdf builds on pdfOfObjects, pngHeaderOnly builds on
 * pngChunk and bigEndian32, and no state is shared between calls.
 */
#include "Fixtures.h"

#include "testsupport/Capabilities.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QtEndian>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace helperfixtures {

// Each object's offset is recorded before it is appended, so its xref entry points at its "N 0
// obj" line. The 9-byte header makes object 1's entry 0000000009. /Size is the object count plus
// one for the free entry 0, and /Root is always object 1.
QByteArray pdfOfObjects(const QList<QByteArray> &objects, const QByteArray &trailerEntries)
{
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Offset of the xref keyword, written after startxref so readers can find the table.
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerEntries
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Page content sets red fill and fills a rectangle from the origin at half the page size: 100x100
// gives "1 0 0 rg 0 0 50 50 re f". Odd sizes round down, so 101 gives 50. /Length is taken from
// the same bytes placed between stream and endstream.
QByteArray pdf(const QSize &pageSize, const QString &author, const QString &title)
{
    const QByteArray content = QByteArray("1 0 0 rg 0 0 ") + QByteArray::number(pageSize.width() / 2) + ' '
        + QByteArray::number(pageSize.height() / 2) + " re f";
    return pdfOfObjects(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(pageSize.width()) + ' '
                + QByteArray::number(pageSize.height()) + "] /Contents 4 0 R >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Author (" + author.toLatin1() + ") /Title (" + title.toLatin1() + ") >>",
        },
        "/Info 5 0 R");
}

namespace {

// PNG stores chunk lengths and CRCs big-endian.
QByteArray bigEndian32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// The length counts only the data, while the CRC, started from zlib's initial value 0, covers the
// type and data together.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray body = type + data;
    return bigEndian32(quint32(data.size())) + body
        + bigEndian32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

} // namespace

QByteArray pngHeaderOnly(const QSize &size)
{
    // 8 bits, RGBA, deflate, no filter, no interlace.
    const QByteArray header = bigEndian32(quint32(size.width())) + bigEndian32(quint32(size.height()))
        + QByteArray("\x08\x06\x00\x00\x00", 5);
    // IHDR declares the real size, but the 16 'x' bytes in IDAT are not pixel data from any image,
    // so only the header is meaningful.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray(16, 'x'))
        + pngChunk("IEND", {});
}

// Blue RGB32 picture whose top-left quarter is yellow, encoded into an in-memory buffer. The
// result of writer.write is not checked.
QByteArray image(const QSize &size, const char *format)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QPainter painter(&picture);
    painter.fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::yellow);
    painter.end();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(picture);
    return encoded;
}

// True only when the maker exits within 60 s, normally and with code 0. Its arguments are the
// output path followed by one text per page.
bool writePdf(const QString &path, const QStringList &pageTexts)
{
    QProcess maker;
    maker.start(QStringLiteral(PAPERLOFT_TEST_PDFMAKER), QStringList {path} + pageTexts);
    return maker.waitForFinished(60000) && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0;
}

bool passesWithoutRoot(const std::function<bool()> &check)
{
    const pid_t child = fork();
    // In the child, setgid must come before setuid, because once the user id is unprivileged the
    // group can no longer be changed. Without root nothing is dropped. _exit leaves without
    // running the copied parent's exit handlers.
    if (child == 0) {
        const bool dropped = geteuid() != 0
            || (setgid(testsupport::kUnprivilegedId) == 0 && setuid(testsupport::kUnprivilegedId) == 0);
        _exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    // A failed fork (-1), a crash or any nonzero exit all give false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace helperfixtures
