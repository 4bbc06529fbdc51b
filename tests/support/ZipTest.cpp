#include "support/ZipArchive.h"

#include "testsupport/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<QByteArray, QByteArray>>;

// Records what the archive tells its delegate.
class RecordingDelegate : public ZipArchiveDelegate {
public:
    void ErrorMessage(const QString &message) override { errors.append(message); }
    bool OverWriteOperation(const QString &path) override
    {
        askedToOverwrite.append(path);
        return allowOverwrite;
    }
    QStringList errors;
    QStringList askedToOverwrite;
    bool allowOverwrite = true;
};

struct ProgramResult {
    int exitCode;
    QString output;
};

ProgramResult run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder.isEmpty() ? testsupport::homePath() : folder);
    process.start(program, arguments);
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// Writes entries under any names, as a hostile archive would carry them.
void writeRawArchive(const QString &path, const Entries &entries, int method = Z_DEFLATED)
{
    zipFile archive = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(archive, nullptr);
    for (const auto &[name, data] : entries) {
        zip_fileinfo info {};
        ASSERT_EQ(zipOpenNewFileInZip64(archive, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                      method ? Z_DEFAULT_COMPRESSION : 0, 0),
            ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(archive, data.constData(), unsigned(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(archive), ZIP_OK);
    }
    ASSERT_EQ(zipClose(archive, nullptr), ZIP_OK);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setModified(const QString &path, const QDateTime &date)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
}

class ZipTest : public testing::Test {
protected:
    QString home = testsupport::homePath();
    QString archivePath = home + "/archive.zip";
    QString target = home + "/target";
    RecordingDelegate delegate;

    bool extract(bool overWrite = true, const QString &password = QString())
    {
        ZipArchive archive;
        archive.setDelegate(&delegate);
        const bool opened
            = password.isEmpty() ? archive.UnzipOpenFile(archivePath) : archive.UnzipOpenFile(archivePath, password);
        return opened && archive.UnzipFileTo(target, overWrite) && archive.UnzipCloseFile();
    }
};

TEST_F(ZipTest, FolderIsAddedFileByFileUnderThePrefix)
{
    testsupport::writeFile("source/a/b.txt", "inside");
    ZipArchive archive;
    ASSERT_TRUE(archive.CreateZipFile2(archivePath));
    ASSERT_TRUE(archive.addDirectoryToZip(home + "/source", "p"));
    ASSERT_TRUE(archive.CloseZipFile2());

    const ProgramResult listing = run("unzip", {"-Z1", archivePath});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    EXPECT_EQ(listing.output.trimmed(), "p/a/b.txt");
    EXPECT_EQ(run("unzip", {"-t", archivePath}).exitCode, 0);
}

TEST_F(ZipTest, OurArchiveIsReadByUnzipWithContentsAndDates)
{
    const QString file = testsupport::writeFile("source/notes.txt", QByteArray(100000, 'n'));
    testsupport::writeFile("source/sub/ünïcode.txt", "accented");
    const QDateTime date(QDate(2015, 6, 7), QTime(8, 9, 10), Qt::LocalTime);
    setModified(file, date);
    {
        ZipArchive archive;
        ASSERT_TRUE(archive.CreateZipFile2(archivePath));
        ASSERT_TRUE(archive.addDirectoryToZip(home + "/source"));
        ASSERT_TRUE(archive.CloseZipFile2());
    }
    ASSERT_EQ(run("unzip", {"-t", archivePath}).exitCode, 0);
    QDir().mkpath(home + "/unzipped");
    ASSERT_EQ(run("unzip", {"-q", archivePath, "-d", home + "/unzipped"}).exitCode, 0);
    EXPECT_EQ(readFile(home + "/unzipped/notes.txt"), QByteArray(100000, 'n'));
    EXPECT_EQ(readFile(home + "/unzipped/sub/ünïcode.txt"), "accented");
    EXPECT_EQ(QFileInfo(home + "/unzipped/notes.txt").lastModified(), date);
}

TEST_F(ZipTest, ArchiveOfZipIsExtractedWithContentsAndDates)
{
    const QString file = testsupport::writeFile("source/docs/report.txt", "report");
    testsupport::writeFile("source/docs/deeper/more.txt", "more");
    const QDateTime date(QDate(2019, 12, 31), QTime(23, 58, 0), Qt::LocalTime);
    setModified(file, date);
    ASSERT_EQ(run("zip", {"-q", "-r", archivePath, "docs"}, home + "/source").exitCode, 0);

    ASSERT_TRUE(extract());
    EXPECT_TRUE(delegate.errors.isEmpty()) << delegate.errors.join("; ").toStdString();
    EXPECT_EQ(readFile(target + "/docs/report.txt"), "report");
    EXPECT_EQ(readFile(target + "/docs/deeper/more.txt"), "more");
    EXPECT_EQ(QFileInfo(target + "/docs/report.txt").lastModified(), date);
}

// Whether every entry of the archive is flagged as encrypted.
bool allEntriesEncrypted(const QString &path)
{
    unzFile archive = unzOpen64(QFile::encodeName(path).constData());
    if (!archive)
        return false;
    bool encrypted = unzGoToFirstFile(archive) == UNZ_OK;
    for (int status = UNZ_OK; encrypted && status == UNZ_OK; status = unzGoToNextFile(archive)) {
        unz_file_info64 info {};
        encrypted
            = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK && (info.flag & 1);
    }
    unzClose(archive);
    return encrypted;
}

TEST_F(ZipTest, PasswordProtectedArchiveIsReadByUnzipAndByUs)
{
    const QByteArray large = QByteArray("protected words ").repeated(20000);
    testsupport::writeFile("source/secret.txt", "hidden words");
    testsupport::writeFile("source/sub/large.txt", large);
    testsupport::writeFile("source/empty.txt", "");
    {
        ZipArchive archive;
        archive.setDelegate(&delegate);
        ASSERT_TRUE(archive.CreateZipFile2(archivePath, "pw"));
        ASSERT_TRUE(archive.addDirectoryToZip(home + "/source"));
        ASSERT_TRUE(archive.CloseZipFile2());
    }
    EXPECT_TRUE(allEntriesEncrypted(archivePath));
    const ProgramResult tested = run("unzip", {"-P", "pw", "-t", archivePath});
    EXPECT_EQ(tested.exitCode, 0) << tested.output.toStdString();
    EXPECT_NE(run("unzip", {"-P", "wrong", "-t", archivePath}).exitCode, 0);

    ASSERT_TRUE(extract(true, "pw"));
    EXPECT_TRUE(delegate.errors.isEmpty()) << delegate.errors.join("; ").toStdString();
    EXPECT_EQ(readFile(target + "/secret.txt"), "hidden words");
    EXPECT_EQ(readFile(target + "/sub/large.txt"), large);
    EXPECT_TRUE(QFileInfo(target + "/empty.txt").isFile());
    EXPECT_EQ(QFileInfo(target + "/empty.txt").size(), 0);
}

// zip flags its encrypted entries as followed by a data descriptor, so the
// password is checked against the entry's time; ours against its CRC.
TEST_F(ZipTest, ArchiveEncryptedByZipIsExtractedWithItsPassword)
{
    testsupport::writeFile("source/secret.txt", "hidden words");
    ASSERT_EQ(run("zip", {"-q", "-P", "pw", archivePath, "secret.txt"}, home + "/source").exitCode, 0);
    ASSERT_TRUE(allEntriesEncrypted(archivePath));

    ASSERT_TRUE(extract(true, "pw")) << delegate.errors.join("; ").toStdString();
    EXPECT_EQ(readFile(target + "/secret.txt"), "hidden words");
}

// An archive whose password is missing or wrong is refused as a whole: what
// was extracted before the protected entry is taken back and what was in the
// folder before stays.
struct PasswordCase {
    const char *name;
    const char *password;
    const char *error;
};

class PasswordRefusal : public ZipTest, public testing::WithParamInterface<PasswordCase> { };

TEST_P(PasswordRefusal, LeavesTheFolderAsItWas)
{
    const PasswordCase &row = GetParam();
    testsupport::writeFile("source/plain.txt", "open");
    testsupport::writeFile("source/sub/secret.txt", "hidden");
    ASSERT_EQ(run("zip", {"-q", archivePath, "plain.txt"}, home + "/source").exitCode, 0);
    ASSERT_EQ(run("zip", {"-q", "-P", "pw", archivePath, "sub/secret.txt"}, home + "/source").exitCode, 0);
    testsupport::writeFile("target/before.txt", "kept");

    EXPECT_FALSE(extract(true, QString::fromUtf8(row.password)));
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_TRUE(delegate.errors.first().contains(row.error)) << delegate.errors.first().toStdString();
    if (*row.password) {
        EXPECT_FALSE(delegate.errors.first().contains(QString::fromUtf8(row.password)));
    }
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"before.txt"});
    EXPECT_EQ(readFile(target + "/before.txt"), "kept");
}

INSTANTIATE_TEST_SUITE_P(Passwords, PasswordRefusal,
    testing::Values(PasswordCase {"Missing", "", "protected by a password"},
        PasswordCase {"Wrong", "nope", "password is wrong"},
        PasswordCase {"OfAnotherArchive", "pw2", "password is wrong"},
        PasswordCase {"NotAscii", "pässwört", "only ASCII"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ZipTest, APasswordThatIsNotAsciiWritesNoArchive)
{
    ZipArchive archive;
    archive.setDelegate(&delegate);
    EXPECT_FALSE(archive.CreateZipFile2(archivePath, "pässwört"));
    EXPECT_FALSE(QFile::exists(archivePath));
    EXPECT_EQ(delegate.errors, QStringList {"The password may hold only ASCII characters"});
}

TEST_F(ZipTest, BackslashNamesBecomeFolders)
{
    writeRawArchive(archivePath, {{"dir\\sub\\file.txt", "windows"}});
    ASSERT_TRUE(extract());
    EXPECT_EQ(readFile(target + "/dir/sub/file.txt"), "windows");
}

TEST_F(ZipTest, OverwriteRefusedByDelegateKeepsTheFileAndGoesOn)
{
    writeRawArchive(archivePath, {{"kept.txt", "new"}, {"next.txt", "next"}});
    testsupport::writeFile("target/kept.txt", "old");
    delegate.allowOverwrite = false;
    ASSERT_TRUE(extract(false));
    EXPECT_EQ(readFile(target + "/kept.txt"), "old");
    EXPECT_EQ(readFile(target + "/next.txt"), "next");
    EXPECT_EQ(delegate.askedToOverwrite, QStringList {target + "/kept.txt"});

    delegate.allowOverwrite = true;
    ASSERT_TRUE(extract(false));
    EXPECT_EQ(readFile(target + "/kept.txt"), "new");
}

TEST_F(ZipTest, ClosingWithoutAnOpenArchive)
{
    ZipArchive archive;
    EXPECT_FALSE(archive.CloseZipFile2());
    EXPECT_TRUE(archive.UnzipCloseFile());
}

TEST(ZipDates, Date1980IsLocalMidnight)
{
    const QDateTime date = ZipArchive::Date1980();
    EXPECT_EQ(date.date(), QDate(1980, 1, 1));
    EXPECT_EQ(date.time(), QTime(0, 0));
    EXPECT_EQ(date.timeSpec(), Qt::LocalTime);
}

// Names that must never be written outside the destination folder.
class HostileNameTest : public ZipTest, public testing::WithParamInterface<const char *> { };

TEST_P(HostileNameTest, IsRefusedAndNothingIsWrittenOutside)
{
    QDir().mkpath(home + "/a/b/target");
    target = home + "/a/b/target";
    writeRawArchive(archivePath, {{GetParam(), "evil"}});
    EXPECT_FALSE(extract());
    EXPECT_FALSE(delegate.errors.isEmpty());
    EXPECT_FALSE(QFile::exists(home + "/a/b/evil"));
    EXPECT_FALSE(QFile::exists(home + "/a/evil"));
    EXPECT_FALSE(QFile::exists(home + "/evil"));
    EXPECT_FALSE(QFile::exists("/abs/evil"));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest,
    testing::Values(
        "../evil", "/abs/evil", "sub/../../evil", "..\\evil", "sub\\..\\..\\evil", "\\abs\\evil", "./../../evil"));

TEST_F(ZipTest, SymbolicLinksInTheDestinationAreNotFollowed)
{
    QDir().mkpath(home + "/outside");
    QDir().mkpath(target);
    ASSERT_TRUE(QFile::link(home + "/outside", target + "/linkdir"));
    ASSERT_TRUE(QFile::link(home + "/outside/victim.txt", target + "/linkfile"));
    testsupport::writeFile("outside/victim.txt", "untouched");

    for (const char *name : {"linkdir/evil.txt", "linkfile", "linkdir/", "linkdir/deeper/evil.txt"}) {
        SCOPED_TRACE(name);
        writeRawArchive(archivePath, {{name, "evil"}});
        delegate.errors.clear();
        EXPECT_FALSE(extract());
        EXPECT_FALSE(delegate.errors.isEmpty());
        EXPECT_EQ(
            QDir(home + "/outside").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"victim.txt"});
        EXPECT_EQ(readFile(home + "/outside/victim.txt"), "untouched");
    }
}

TEST_F(ZipTest, ExtractionStopsPastTheEntryLimit)
{
    writeRawArchive(archivePath, {{"1.txt", "1"}, {"2.txt", "2"}, {"3.txt", "3"}});
    ZipArchive archive;
    archive.setDelegate(&delegate);
    archive.setExtractionLimits(2, 1000);
    ASSERT_TRUE(archive.UnzipOpenFile(archivePath));
    EXPECT_FALSE(archive.UnzipFileTo(target, true));
    EXPECT_TRUE(QDir(target).isEmpty());
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_TRUE(delegate.errors.first().contains("more than 2 entries"));
}

// Each archive is stopped by one of the limits on what an extraction writes;
// what it wrote goes, what was there before stays.
struct LimitCase {
    const char *name;
    Entries entries;
    quint64 maxEntries;
    quint64 maxTotalBytes;
    const char *error;
};

TEST_F(ZipTest, ExtractionStoppedByALimitTakesBackWhatItWrote)
{
    const QByteArray zeros(int(ZipArchive::kInflationFloorBytes + 1024), '\0');
    const std::vector<LimitCase> cases {
        {"too many entries", {{"a/1.txt", "1"}, {"a/b/2.txt", "2"}, {"3.txt", "3"}}, 2, 1000, "more than 2 entries"},
        {"past the byte limit", {{"small.txt", QByteArray(600, 's')}, {"deep/er/bomb.txt", QByteArray(1 << 20, 'b')}},
            100, 1000, "more than 1000 bytes"},
        {"inflating far beyond the archive's size", {{"x/small.txt", "s"}, {"x/zeros.bin", zeros}},
            ZipArchive::kDefaultMaxEntries, ZipArchive::kDefaultMaxTotalBytes, "unpacks to more than"},
    };
    for (const LimitCase &limit : cases) {
        SCOPED_TRACE(limit.name);
        QDir(target).removeRecursively();
        delegate.errors.clear();
        testsupport::writeFile("target/before.txt", "kept");
        testsupport::writeFile("target/a/before.txt", "kept");
        writeRawArchive(archivePath, limit.entries);
        ZipArchive archive;
        archive.setDelegate(&delegate);
        archive.setExtractionLimits(limit.maxEntries, limit.maxTotalBytes);
        ASSERT_TRUE(archive.UnzipOpenFile(archivePath));
        EXPECT_FALSE(archive.UnzipFileTo(target, true));
        ASSERT_EQ(delegate.errors.size(), 1);
        EXPECT_TRUE(delegate.errors.first().contains(limit.error)) << delegate.errors.first().toStdString();
        QStringList left;
        QDirIterator walk(target, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext())
            left << QDir(target).relativeFilePath(walk.next());
        left.sort();
        EXPECT_EQ(left, (QStringList {"a", "a/before.txt", "before.txt"}));
    }
}

TEST_F(ZipTest, SmallArchivesOfPlainTextStillOpen)
{
    writeRawArchive(archivePath, {{"text.txt", QByteArray(int(ZipArchive::kInflationFloorBytes / 2), 't')}});
    EXPECT_TRUE(extract());
    EXPECT_EQ(QFileInfo(target + "/text.txt").size(), qint64(ZipArchive::kInflationFloorBytes / 2));
}

// Entry names that end up as one file: the second is an error, the first stays.
TEST_F(ZipTest, EntriesThatNameOneFileAreAnError)
{
    const std::vector<std::pair<QByteArray, QByteArray>> clashes {
        {"bad\xff.txt", "bad\xfe.txt"},
        {"bad\xc3.txt", "bad\x80.txt"},
        {"same.txt", "same.txt"},
        {"d/x.txt", "d//x.txt"},
        {"d/x.txt", "./d/./x.txt"},
        {"d/x.txt", "d\\x.txt"},
    };
    for (const auto &[first, second] : clashes) {
        SCOPED_TRACE(first.toStdString() + " and " + second.toStdString());
        QDir(target).removeRecursively();
        delegate.errors.clear();
        writeRawArchive(archivePath, {{first, "first"}, {second, "second"}});
        EXPECT_FALSE(extract());
        ASSERT_EQ(delegate.errors.size(), 1);
        EXPECT_TRUE(delegate.errors.first().contains("both named"));
        QDirIterator walk(target, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(walk.hasNext());
        EXPECT_EQ(readFile(walk.next()), "first");
        EXPECT_FALSE(walk.hasNext());
    }
}

TEST_F(ZipTest, DamagedDataIsReportedAsACrcError)
{
    const QByteArray content = "0123456789abcdefghijklmnopqrstuvwxyz";
    writeRawArchive(archivePath, {{"stored.txt", content}}, 0);
    QByteArray bytes = readFile(archivePath);
    const qsizetype at = bytes.indexOf(content);
    ASSERT_GE(at, 0);
    bytes[at + 5] = 'X';
    QFile file(archivePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    EXPECT_FALSE(extract());
    EXPECT_FALSE(QFile::exists(target + "/stored.txt"));
    ASSERT_FALSE(delegate.errors.isEmpty());
    EXPECT_TRUE(delegate.errors.last().contains("CRC"));
}

} // namespace
