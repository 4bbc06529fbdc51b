/*
 * Builds MD5 hex digests of strings and file contents. Files are streamed in 1 MiB pieces into one
 * hash, and packages are first mapped to the inner file that holds their content.
 * createMD5ByFileTitleTime feeds the title and time into the same hash after the content, so a
 * change in either gives a different digest.
 */
#include "support/MD5Generator.h"

#include "support/FileAttributes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

constexpr qint64 kPieceBytes = 1024 * 1024;

bool addFileContent(QCryptographicHash &hash, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kPieceBytes);
        // An empty piece ends the loop so a read error cannot spin for ever; what was read so far
        // stays in the hash.
        if (piece.isEmpty())
            break;
        hash.addData(piece);
    }
    return true;
}

QString hexDigest(const QCryptographicHash &hash)
{
    return QString::fromLatin1(hash.result().toHex());
}

QString firstExisting(const QString &package, const QStringList &members)
{
    for (const QString &member : members) {
        const QString candidate = QStringLiteral("%1/%2").arg(package, member);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    // Falls back to the package path itself when none of the members exists.
    return package;
}

// Packages (folders) are digested by the one inner file that holds their content.
QString fileToDigest(const QString &path)
{
    const QString extension = QFileInfo(path).suffix();
    // The extension only picks the candidates; IsIWorkDocument or IsRTFDDocument must also return
    // true for the path.
    if ((extension == QLatin1String("key") || extension == QLatin1String("pages")
            || extension == QLatin1String("numbers"))
        && IsIWorkDocument(path))
        return firstExisting(path, {QStringLiteral("index.apxl.gz"), QStringLiteral("index.xml.gz")});
    if (extension == QLatin1String("rtfd") && IsRTFDDocument(path))
        return firstExisting(path, {QStringLiteral("TXT.rtf")});
    return path;
}

} // namespace

QString MD5Generator::createMD5ByString(const QString &string)
{
    return QString::fromLatin1(QCryptographicHash::hash(string.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString MD5Generator::createMD5ByFile(const QString &path)
{
    const QVariant size = AttributeOfFile(path, QStringLiteral("NSFileSize"));
    // A missing file, a size that could not be read or a name without an extension gives an empty
    // string before anything is read.
    if (!QFileInfo::exists(path) || !size.isValid() || QFileInfo(path).suffix().isEmpty())
        return {};
    // An empty file digests its path instead, so two empty files at different paths get different
    // names.
    if (size.toLongLong() == 0)
        return createMD5ByString(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!addFileContent(hash, fileToDigest(path)))
        return {};
    return hexDigest(hash);
}

QString MD5Generator::createMD5ByFileTitleTime(const QString &path, const QString &title, qint64 time)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!addFileContent(hash, path))
        return {};
    // A null title and an empty one both add no bytes, so they give the same digest.
    if (!title.isNull())
        hash.addData(title.toUtf8());
    if (time != 0) {
        char bytes[8];
        // A fixed byte order keeps digests equal across machines: time 1 adds 01 followed by seven
        // 00 bytes.
        qToLittleEndian(time, bytes);
        hash.addData(QByteArrayView(bytes, 8));
    }
    return hexDigest(hash);
}
