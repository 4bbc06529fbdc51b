#include "http/QWDataCompressor.h"
#include "http/QWDataDecompressor.h"

#include "testsupport/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : bytes)
        c = char(generator.bounded(0, 16) + 'a');
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CompressionTest, ARoundTripGivesGzipThatTheSystemToolReads)
{
    QWErrorPtr error;
    const QByteArray packed = QWDataCompressor::compressData("abc", &error);
    ASSERT_FALSE(error);
    EXPECT_TRUE(packed.startsWith("\x1f\x8b"));
    EXPECT_EQ(QWDataDecompressor::uncompressData(packed, &error), "abc");
    const QString path = testsupport::writeFile(QStringLiteral("a.gz"), packed);
    QProcess gunzip;
    gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    ASSERT_TRUE(gunzip.waitForFinished());
    EXPECT_EQ(gunzip.readAllStandardOutput(), "abc");
    EXPECT_TRUE(QWDataCompressor::compressData(QByteArray(), &error).isEmpty());
}

TEST(CompressionTest, FilesOfAWholePieceAndEmptyFilesMakeCompleteStreams)
{
    for (qsizetype size : {qsizetype(0), qsizetype(262144), qsizetype(600000)}) {
        const QByteArray original = noise(size);
        const QString source = testsupport::writeFile(QStringLiteral("plain"), original);
        const QString packed = testsupport::homePath() + QStringLiteral("/packed.gz");
        const QString unpacked = testsupport::homePath() + QStringLiteral("/unpacked");
        QWErrorPtr error;
        ASSERT_TRUE(QWDataCompressor::compressDataFromFile(source, packed, &error)) << size;
        ASSERT_TRUE(QWDataDecompressor::uncompressDataFromFile(packed, unpacked, &error)) << size;
        EXPECT_EQ(readFile(unpacked), original) << size;
    }
}

TEST(CompressionTest, TruncatedCorruptAndMissingInputFailWithCodeEleven)
{
    const QByteArray packed = QWDataCompressor::compressData(noise(100000), nullptr);
    QWErrorPtr error;
    EXPECT_TRUE(QWDataDecompressor::uncompressData(packed.left(packed.size() / 2), &error).isEmpty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QWCompressionError);

    error.reset();
    QByteArray corrupt = packed;
    corrupt[20] = char(~corrupt[20]);
    corrupt[21] = char(~corrupt[21]);
    QWDataDecompressor::uncompressData(corrupt, &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "Decompression of data failed with code -3");

    const QString truncated = testsupport::writeFile(QStringLiteral("t.gz"), packed.left(packed.size() / 2));
    error.reset();
    EXPECT_FALSE(QWDataDecompressor::uncompressDataFromFile(truncated, truncated + ".out", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QWCompressionError);

    error.reset();
    EXPECT_FALSE(QWDataCompressor::compressDataFromFile(
        QStringLiteral("/nonexistent/x"), testsupport::homePath() + QStringLiteral("/o"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "Compression of /nonexistent/x failed the file does not exist");
}

TEST(CompressionTest, ConcatenatedMembersAndZlibStreamsDecode)
{
    const QByteArray joined
        = QWDataCompressor::compressData("one ", nullptr) + QWDataCompressor::compressData("two", nullptr);
    QWErrorPtr error;
    EXPECT_EQ(QWDataDecompressor::uncompressData(joined, &error), "one two");
    EXPECT_FALSE(error);
    EXPECT_EQ(QWDataDecompressor::uncompressData(qCompress("zlib").mid(4), &error), "zlib");
}

TEST(CompressionTest, ABombStopsAtTheLimitInBoundedPieces)
{
    const QByteArray bomb = QWDataCompressor::compressData(QByteArray(64 << 20, '\0'), nullptr);
    auto decompressor = QWDataDecompressor::decompressor();
    decompressor->setOutputLimit(1 << 20);
    qsizetype largestPiece = 0;
    QWErrorPtr error;
    EXPECT_FALSE(decompressor->uncompressBytes(
        bomb.constData(), bomb.size(),
        [&](const char *, qsizetype length) {
            largestPiece = std::max(largestPiece, length);
            return true;
        },
        &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QWCompressionError);
    EXPECT_LE(largestPiece, 256 * 1024);
}

} // namespace
