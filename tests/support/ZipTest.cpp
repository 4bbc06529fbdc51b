/*
 * Tests ZipArchive against the zip and unzip programs and against archives built entry by entry
 * with minizip, in both directions: contents, dates, passwords, and the refusal of unsafe names,
 * oversized output, damaged data and name clashes. The ZipTest fixture holds paths under the test
 * home and a RecordingDelegate. Its extract helper opens, unpacks and closes one archive, and
 * tests then read the outcome from the delegate's error and overwrite lists. Archives come from
 * the class itself, from the zip program through run, or raw from writeRawArchive, and are often
 * altered byte by byte before extraction. Parameterised suites read their cases from tables whose
 * name column becomes each test's name.
 */
#include "support/ZipArchive.h"

#include "testsupport/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<QByteArray, QByteArray>>;

// Records what the archive tells its delegate.
class RecordingDelegate : public ZipArchiveDelegate {
public:
    // Errors pile up across calls, so tests that extract more than once clear this list first and
    // then expect exactly one message.
    void ErrorMessage(const QString &message) override { errors.append(message); }
    // Every path asked about is recorded, and the answer comes from allowOverwrite, which a test
    // can change between runs.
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
    // Runs the program to the end with no timeout. A crash gives -1 in place of an exit code.
    // Standard output is followed by standard error in one string, so a failure message shows
    // both. Without a folder the process runs in the test home, so archive member names like
    // "docs" are resolved relative to it.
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
    // APPEND_STATUS_CREATE starts a new archive at the path, so loops can rewrite the same path
    // for each case. Names go in byte for byte with no checks. Method 0 stores the data at level
    // 0, and Z_DEFLATED compresses it at the default level.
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
    // A file that cannot be opened reads as an empty array, so a missing file fails any comparison
    // with non-empty expected content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate keeps a shorter replacement from leaving the old archive's tail behind.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Everything below `folder`, relative to it and sorted.
QStringList contentsOf(const QString &folder)
{
    // Folders and hidden entries are both listed, so leftovers such as created folders or
    // temporary files show up. Sorting makes the result independent of walk order.
    QStringList left;
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        left << QDir(folder).relativeFilePath(walk.next());
    left.sort();
    return left;
}

void setModified(const QString &path, const QDateTime &date)
{
    QFile file(path);
    // The time is set through an open handle, so the file must already exist.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
}

class ZipTest : public testing::Test {
protected:
    QString home = testsupport::homePath();
    QString archivePath = home + "/archive.zip";
    QString target = home + "/target";
    RecordingDelegate delegate;

    // An empty password calls the overload that takes none. The three steps stop at the first
    // failure, so the archive is closed only after a successful unpack, and the result is true
    // only if all three succeed.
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

    // unzip -Z1 prints only entry names, one per line. The single line "p/a/b.txt" shows two
    // things: folders get no entries of their own, and the prefix takes the place of the source
    // folder's name.
    const ProgramResult listing = run("unzip", {"-Z1", archivePath});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    EXPECT_EQ(listing.output.trimmed(), "p/a/b.txt");
    EXPECT_EQ(run("unzip", {"-t", archivePath}).exitCode, 0);
}

TEST_F(ZipTest, OurArchiveIsReadByUnzipWithContentsAndDates)
{
    const QString file = testsupport::writeFile("source/notes.txt", QByteArray(100000, 'n'));
    testsupport::writeFile("source/sub/ünïcode.txt", "accented");
    // A ZIP time has a two-second resolution and carries no zone. The date is therefore given in
    // local time with an even number of seconds (10), so it can come back unchanged.
    const QDateTime date(QDate(2015, 6, 7), QTime(8, 9, 10), Qt::LocalTime);
    setModified(file, date);
    {
        ZipArchive archive;
        ASSERT_TRUE(archive.CreateZipFile2(archivePath));
        ASSERT_TRUE(archive.addDirectoryToZip(home + "/source"));
        ASSERT_TRUE(archive.CloseZipFile2());
    }
    // unzip -t checks the CRC of every entry before the real extraction into a separate folder.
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
    // Running zip inside source with -r starts every name with "docs/". zip also writes entries
    // for the folders themselves, and extraction must accept them.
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
    // An archive with no entries, or one that cannot be opened, counts as not encrypted. Bit 0 of
    // each entry's general-purpose flag marks encryption. The loop ends at the first plain entry,
    // or when unzGoToNextFile reports the end of the list.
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
    // The 16-byte phrase repeated 20000 times gives 320000 bytes, which spans several read
    // buffers. The empty file checks an encrypted entry that has no data.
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
    // unzip must reject a wrong password, so the flag bit alone does not pass this test.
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
    // The plain entry is written first and the encrypted one is added by a second zip run.
    // Extraction therefore reaches plain.txt before the protected entry, and must take it back
    // once the password fails.
    ASSERT_EQ(run("zip", {"-q", archivePath, "plain.txt"}, home + "/source").exitCode, 0);
    ASSERT_EQ(run("zip", {"-q", "-P", "pw", archivePath, "sub/secret.txt"}, home + "/source").exitCode, 0);
    testsupport::writeFile("target/before.txt", "kept");

    EXPECT_FALSE(extract(true, QString::fromUtf8(row.password)));
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_TRUE(delegate.errors.first().contains(row.error)) << delegate.errors.first().toStdString();
    // The empty-password row is skipped here, because every string contains the empty string.
    if (*row.password) {
        EXPECT_FALSE(delegate.errors.first().contains(QString::fromUtf8(row.password)));
    }
    // Only before.txt may remain: neither plain.txt nor the sub folder is left.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"before.txt"});
    EXPECT_EQ(readFile(target + "/before.txt"), "kept");
}

// The lambda names each instance after its row's name, so names must stay letters and digits.
// "pw2" is the password of no archive here, yet it starts with the right one.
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
    // The refusal comes before any file is created at the path.
    EXPECT_FALSE(archive.CreateZipFile2(archivePath, "pässwört"));
    EXPECT_FALSE(QFile::exists(archivePath));
    EXPECT_EQ(delegate.errors, QStringList {"The password may hold only ASCII characters"});
}

TEST_F(ZipTest, BackslashNamesBecomeFolders)
{
    // Backslashes are read as folder separators, so the entry lands at target/dir/sub/file.txt.
    writeRawArchive(archivePath, {{"dir\\sub\\file.txt", "windows"}});
    ASSERT_TRUE(extract());
    EXPECT_EQ(readFile(target + "/dir/sub/file.txt"), "windows");
}

TEST_F(ZipTest, OverwriteRefusedByDelegateKeepsTheFileAndGoesOn)
{
    writeRawArchive(archivePath, {{"kept.txt", "new"}, {"next.txt", "next"}});
    testsupport::writeFile("target/kept.txt", "old");
    // With overWrite false, the archive asks the delegate before replacing an existing file. Only
    // kept.txt exists, so it is the only path asked about. Refusing it does not stop next.txt from
    // being written.
    delegate.allowOverwrite = false;
    ASSERT_TRUE(extract(false));
    EXPECT_EQ(readFile(target + "/kept.txt"), "old");
    EXPECT_EQ(readFile(target + "/next.txt"), "next");
    EXPECT_EQ(delegate.askedToOverwrite, QStringList {target + "/kept.txt"});

    // The second run answers yes, so the same archive now replaces kept.txt.
    delegate.allowOverwrite = true;
    ASSERT_TRUE(extract(false));
    EXPECT_EQ(readFile(target + "/kept.txt"), "new");
}

TEST_F(ZipTest, ClosingWithoutAnOpenArchive)
{
    ZipArchive archive;
    // Closing a write that never started is a failure, while closing a read that never started
    // succeeds.
    EXPECT_FALSE(archive.CloseZipFile2());
    EXPECT_TRUE(archive.UnzipCloseFile());
}

TEST(ZipDates, Date1980IsLocalMidnight)
{
    // The date must come back as midnight on 1 January 1980 in local time, not UTC. That is the
    // earliest date a ZIP entry can carry.
    const QDateTime date = ZipArchive::Date1980();
    EXPECT_EQ(date.date(), QDate(1980, 1, 1));
    EXPECT_EQ(date.time(), QTime(0, 0));
    EXPECT_EQ(date.timeSpec(), Qt::LocalTime);
}

// Names that must never be written outside the destination folder.
class HostileNameTest : public ZipTest, public testing::WithParamInterface<const char *> { };

TEST_P(HostileNameTest, IsRefusedAndNothingIsWrittenOutside)
{
    // Putting the target two levels down lets each escape land on a path the test can check.
    // "../evil" and "sub/../../evil" both resolve to a/b/evil, and "./../../evil" resolves to
    // a/evil. Since backslashes act as separators, the backslash forms resolve the same way.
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

    // The four names reach outside through the folder link, onto the file link, by making a folder
    // where the link stands, and through a folder not yet made beneath the link. The target and
    // its links stay between cases, so every case meets the same links.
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
    // The first argument caps the number of entries and the second the total bytes written. Three
    // entries against a cap of 2 must fail before anything is written, not even the first two
    // entries.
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
    // Zeros one KiB past the floor deflate to a tiny fraction of their size. With the default
    // limits, only the check on how far an archive inflates can stop this case.
    const QByteArray zeros(int(ZipArchive::kInflationFloorBytes + 1024), '\0');
    // In the second case, the 600-byte file alone stays under 1000 bytes, and the 1 MiB
    // (1048576-byte) entry takes the total past the limit.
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
        // Folder a exists before the run and receives archive entries. The expected listing
        // therefore needs a/1.txt and a/b removed while a and its own file stay.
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
        // This is the same walk as contentsOf, but without hidden entries.
        QDirIterator walk(target, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext())
            left << QDir(target).relativeFilePath(walk.next());
        left.sort();
        EXPECT_EQ(left, (QStringList {"a", "a/before.txt", "before.txt"}));
    }
}

TEST_F(ZipTest, SmallArchivesOfPlainTextStillOpen)
{
    // Half the floor of one repeated byte deflates very well, yet it must still extract, so the
    // inflation refusal must not catch content this small.
    writeRawArchive(archivePath, {{"text.txt", QByteArray(int(ZipArchive::kInflationFloorBytes / 2), 't')}});
    EXPECT_TRUE(extract());
    EXPECT_EQ(QFileInfo(target + "/text.txt").size(), qint64(ZipArchive::kInflationFloorBytes / 2));
}

// Entry names that end up as one file: the second is an error, the first stays.
TEST_F(ZipTest, EntriesThatNameOneFileAreAnError)
{
    // Each pair names one file twice. The first two pairs differ only in a single non-ASCII byte.
    // The others are an exact duplicate, a doubled slash, "." segments, and a backslash in place
    // of a slash.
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
        // Exactly one file must exist, holding the first entry's contents, so the second was
        // written neither beside it nor over it.
        QDirIterator walk(target, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(walk.hasNext());
        EXPECT_EQ(readFile(walk.next()), "first");
        EXPECT_FALSE(walk.hasNext());
    }
}

TEST_F(ZipTest, DamagedDataIsReportedAsACrcError)
{
    const QByteArray content = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Method 0 stores the bytes as they are, so the content can be found in the archive and
    // changed in place. The 'X' replaces '5', the sixth character. Sizes and headers stay valid,
    // and only the CRC disagrees.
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
    // The entry that failed its CRC must not be left in the target.
    EXPECT_FALSE(QFile::exists(target + "/stored.txt"));
    ASSERT_FALSE(delegate.errors.isEmpty());
    EXPECT_TRUE(delegate.errors.last().contains("CRC"));
}

// Sizes on either side of each multiple of the readers' 64 KiB buffers, in
// text that deflates well and in noise that does not: where the compressed
// input and the plain output of a decrypting reader run out together.
struct PasswordWriter {
    const char *name;
    // The options of the zip program, or none to write with this class.
    std::optional<QStringList> zipOptions;
};

class PasswordSizes : public ZipTest, public testing::WithParamInterface<PasswordWriter> { };

TEST_P(PasswordSizes, EveryEntryOpensWithTheRightPassword)
{
    const PasswordWriter &writer = GetParam();
    // A fixed seed of 72 makes the noise the same on every run.
    QRandomGenerator noise(72);
    QStringList names;
    std::vector<QByteArray> contents;
    for (const int multiple : {1, 2, 3, 4}) {
        for (const int offset : {-1, 0, 1}) {
            // Four multiples times three offsets give 12 sizes, from 65535 to 262145. With a text
            // file and a noise file for each, that makes 24 entries with names like
            // "text-65535.bin".
            const int size = multiple * 65536 + offset;
            // "words of a page " is 16 bytes long, so size/16+1 copies always reach the size
            // before left cuts the text to length.
            QByteArray text = QByteArray("words of a page ").repeated(size / 16 + 1).left(size);
            QByteArray random(size, '\0');
            noise.generate(random.begin(), random.end());
            for (auto &[kind, bytes] : {std::pair {"text", text}, std::pair {"noise", random}}) {
                names << QStringLiteral("%1-%2.bin").arg(QLatin1String(kind)).arg(size);
                contents.push_back(bytes);
                testsupport::writeFile("source/" + names.back(), bytes);
            }
        }
    }
    if (writer.zipOptions) {
        const ProgramResult zipped = run("zip",
            QStringList {"-q", "-P", "pw"} + *writer.zipOptions + QStringList {archivePath} + names, home + "/source");
        ASSERT_EQ(zipped.exitCode, 0) << zipped.output.toStdString();
    } else {
        ZipArchive archive;
        ASSERT_TRUE(archive.CreateZipFile2(archivePath, "pw"));
        ASSERT_TRUE(archive.addDirectoryToZip(home + "/source"));
        ASSERT_TRUE(archive.CloseZipFile2());
    }
    ASSERT_TRUE(allEntriesEncrypted(archivePath));

    EXPECT_TRUE(extract(true, "pw")) << delegate.errors.join("; ").toStdString();
    for (qsizetype index = 0; index < names.size(); ++index)
        EXPECT_TRUE(readFile(target + "/" + names.at(index)) == contents.at(size_t(index)))
            << names.at(index).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, PasswordSizes,
    testing::Values(PasswordWriter {"Ours", std::nullopt}, PasswordWriter {"ZipDeflated", QStringList {"-6"}},
        PasswordWriter {"ZipStored", QStringList {"-0"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Where the entry's data begins and where it ends, in an archive of one entry.
std::pair<qsizetype, qsizetype> dataOfTheOnlyEntry(const QByteArray &bytes)
{
    // Reads a little-endian 16-bit field. A local header is 30 bytes, followed by the name and the
    // extra field, whose lengths sit at offsets 26 and 28. The data ends where the central
    // directory's signature begins, so the range also takes in any encryption header and data
    // descriptor. For example, "page.txt" with no extra field starts its data at 38.
    const auto field
        = [&](qsizetype at) { return qsizetype(quint8(bytes[at])) | qsizetype(quint8(bytes[at + 1])) << 8; };
    return {30 + field(26) + field(28), bytes.indexOf("PK\x01\x02")};
}

// An entry that fails after its first bytes: damaged data, or one of the
// rare wrong passwords that pass the header's one-byte check. The file it
// would have replaced stays as it was, and nothing else is left.
struct FailingEntry {
    const char *name;
    int method;
    const char *password;
    // Extract with other passwords until one passes the header's check.
    bool guessPasswords;
};

class FailingEntryOverAFile : public ZipTest, public testing::WithParamInterface<FailingEntry> { };

TEST_P(FailingEntryOverAFile, LeavesTheUsersFileAsItWas)
{
    const FailingEntry &row = GetParam();
    const QByteArray content = QByteArray("the archive's version of the page ").repeated(200);
    if (*row.password) {
        testsupport::writeFile("source/page.txt", content);
        // Encrypted rows are written by zip, plain rows raw. Method 0 maps to zip's -0, any other
        // method to -6.
        const QStringList level {row.method == 0 ? "-0" : "-6"};
        ASSERT_EQ(run("zip", QStringList {"-q", "-P", row.password} + level + QStringList {archivePath, "page.txt"},
                      home + "/source")
                      .exitCode,
            0);
    } else {
        writeRawArchive(archivePath, {{"page.txt", content}}, row.method);
    }
    if (!row.guessPasswords) {
        QByteArray bytes = readFile(archivePath);
        const auto [begin, end] = dataOfTheOnlyEntry(bytes);
        // More than 20 bytes leaves room past the 12-byte encryption header, so the middle byte
        // falls in the entry's own data. XOR with 0x5a changes that byte whatever its value.
        ASSERT_GT(end - begin, 20);
        bytes[(begin + end) / 2] = char(bytes[(begin + end) / 2] ^ 0x5a);
        writeBytes(archivePath, bytes);
    }
    // The user's file exists before extraction and may be replaced only by an entry that extracts
    // whole.
    testsupport::writeFile("target/page.txt", "the user's own page");
    const QByteArray before = readFile(target + "/page.txt");

    bool failedInTheData = false;
    // With a fixed password the loop runs once and must fail in the data. When guessing, a wrong
    // password usually fails the header check with "The password is wrong for the entry", and the
    // next guess is tried. About one guess in 256 passes the check, so 20000 tries are enough to
    // reach one.
    for (int guess = 0; guess < 20000 && !failedInTheData; ++guess) {
        delegate.errors.clear();
        const QString password
            = row.guessPasswords ? QStringLiteral("guess%1").arg(guess) : QString::fromUtf8(row.password);
        EXPECT_FALSE(extract(true, password));
        ASSERT_EQ(delegate.errors.size(), 1);
        failedInTheData = !delegate.errors.first().contains("The password is wrong for the entry");
        ASSERT_TRUE(failedInTheData || row.guessPasswords) << delegate.errors.first().toStdString();
    }
    ASSERT_TRUE(failedInTheData);
    EXPECT_TRUE(delegate.errors.first().contains("damaged")) << delegate.errors.first().toStdString();
    EXPECT_EQ(readFile(target + "/page.txt"), before);
    // Only page.txt may remain: no temporary file from the failed entry is left.
    EXPECT_EQ(contentsOf(target), QStringList {"page.txt"});
}

INSTANTIATE_TEST_SUITE_P(Entries, FailingEntryOverAFile,
    testing::Values(FailingEntry {"StoredDamaged", 0, "", false},
        FailingEntry {"DeflatedDamaged", Z_DEFLATED, "", false},
        FailingEntry {"StoredDamagedWithPassword", 0, "pw", false},
        FailingEntry {"DeflatedDamagedWithPassword", Z_DEFLATED, "pw", false},
        FailingEntry {"WrongPasswordPassingTheCheck", Z_DEFLATED, "pw", true}),
    [](const auto &info) { return std::string(info.param.name); });

// An archive refused for the name of a later entry writes nothing at all,
// not even the entries before it, and replaces no file.
TEST_F(ZipTest, AnEntryRefusedForItsNameStopsTheArchiveBeforeAnythingIsWritten)
{
    // Each bad name comes third. Before it are an entry that would replace the user's first.txt
    // and one that would create the folder new.
    for (const char *name : {"../evil.txt", "/abs/evil.txt", "sub\\..\\..\\evil.txt"}) {
        SCOPED_TRACE(name);
        QDir(target).removeRecursively();
        delegate.errors.clear();
        testsupport::writeFile("target/first.txt", "the user's own");
        writeRawArchive(archivePath, {{"first.txt", "replaced"}, {"new/second.txt", "second"}, {name, "evil"}});
        EXPECT_FALSE(extract());
        ASSERT_EQ(delegate.errors.size(), 1);
        EXPECT_TRUE(delegate.errors.first().startsWith("Refused the entry")) << delegate.errors.first().toStdString();
        // Neither the folder new nor a replaced first.txt may appear, so every name must be
        // checked before the first write.
        EXPECT_EQ(contentsOf(target), QStringList {"first.txt"});
        EXPECT_EQ(readFile(target + "/first.txt"), "the user's own");
        EXPECT_FALSE(QFile::exists(home + "/evil.txt"));
    }
}

// An archive cut short or with a damaged list of entries is refused with
// what is wrong with it, and nothing is written.
TEST_F(ZipTest, ADamagedOrTruncatedArchiveSaysWhatIsWrong)
{
    writeRawArchive(archivePath, {{"first.txt", "one"}, {"second.txt", QByteArray(5000, 's')}});
    const QByteArray whole = readFile(archivePath);
    // The first central-directory signature marks where the list of entries begins. Changing its
    // second byte makes the list unreadable.
    const qsizetype list = whole.indexOf("PK\x01\x02");
    ASSERT_GT(list, 0);
    QByteArray damagedList = whole;
    damagedList[list + 1] = 'X';
    // A cut at 20 bytes ends inside the first local header, which is 30 bytes. A cut at list/2
    // ends inside the data, one at list+10 inside the first directory record, and one 10 bytes
    // short of the end inside the 22-byte end record.
    const std::vector<std::pair<const char *, QByteArray>> cases {
        {"empty", QByteArray()},
        {"cut in the first entry", whole.left(20)},
        {"cut in the data", whole.left(list / 2)},
        {"cut in the list", whole.left(list + 10)},
        {"cut in the end record", whole.left(whole.size() - 10)},
        {"damaged list", damagedList},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The target is removed first, so an empty listing shows that extraction created nothing,
        // not even the target folder.
        QDir(target).removeRecursively();
        delegate.errors.clear();
        writeBytes(archivePath, bytes);
        EXPECT_FALSE(extract());
        ASSERT_EQ(delegate.errors.size(), 1);
        EXPECT_TRUE(delegate.errors.first().contains("damaged or cut short")) << delegate.errors.first().toStdString();
        EXPECT_TRUE(contentsOf(target).isEmpty());
    }
}

} // namespace
