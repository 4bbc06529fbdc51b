/*
 * Exercises the library file manager directly, without imports. It covers the folder layout and
 * today's dated folder, the set-up of a new library folder, copies, moves and folders made under
 * free names, refusal of target folders outside the library, concurrent copies, failed copies,
 * what a copy keeps (content, extended attributes, modification time, sparse holes and whole
 * packages), thumbnail naming and format, and relative paths and membership. Each test starts from
 * ImportFixture's fresh library, so names such as report.pdf begin unused in today's folder.
 */
#include "ImportFixture.h"

#include "platform/foundation/Clock.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "support/MD5Generator.h"

#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

#include <thread>
#include <vector>

namespace {

class LibraryFileManagerTest : public ImportFixture {
protected:
    QWLibraryFileManager &library() { return QWLibraryFileManager::defaultManager(); }
    // The result ends in "/", so a file name appends directly to it.
    QString dayFolderRelative() { return library().removeAbsolutePath(library().toDayFolder()); }
};

TEST_F(LibraryFileManagerTest, LayoutFollowsTheSettingsAndTheLocalDay)
{
    // 23:30 UTC is already the next day east of Greenwich and still the same
    // day west of it: the folder follows the local calendar.
    const QDateTime instant(QDate(2013, 3, 4), QTime(12, 0), Qt::UTC);
    platform::clock::setFixedNow(instant);
    // The manager is reset after the clock is fixed. The expectations below then see the day of
    // the fixed instant.
    QWLibraryFileManager::resetForTesting();
    // The C locale keeps month names in English. Where noon UTC is still March 4 locally, this
    // gives "Mar 04, 2013".
    const QString expected = QLocale::c().toString(instant.toLocalTime(), QStringLiteral("MMM dd, yyyy"));
    EXPECT_EQ(library().workFolder(), libraryFolder_);
    EXPECT_EQ(library().documentsFolder(), libraryFolder_ + QStringLiteral("/Documents"));
    EXPECT_EQ(library().toDayFolder(), libraryFolder_ + QStringLiteral("/Documents/") + expected + QLatin1Char('/'));
    EXPECT_EQ(library().thumbFolder(), libraryFolder_ + QStringLiteral("/Thumbnail"));
    EXPECT_EQ(library().safeBoxFile(), libraryFolder_ + QStringLiteral("/safebox.db"));
    EXPECT_TRUE(QFileInfo(library().toDayFolder()).isDir());
    EXPECT_TRUE(QFileInfo(library().thumbFolder()).isDir());
    // The real clock is restored so later tests date their folders by the actual day.
    platform::clock::reset();
}

// Windows that ask for the SafeBox's image before any library is chosen
// (its set-up panel) must not have the library's folders made at the root.
TEST_F(LibraryFileManagerTest, NoFolderIsMadeBeforeALibraryIsChosen)
{
    // If either folder already sits at the root, the existence checks below could not tell whether
    // this test made it.
    for (const QString &rooted : {QStringLiteral("/Documents"), QStringLiteral("/Thumbnail")})
        if (QFileInfo::exists(rooted))
            GTEST_SKIP() << rooted.toStdString() << " is already on this machine";
    // With an empty library path the folders would resolve to "/Documents" and "/Thumbnail" at the
    // root.
    SupportSettings::setLibraryPath(QString());
    QWLibraryFileManager::resetForTesting();
    EXPECT_TRUE(library().workFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(library().documentsFolder()));
    EXPECT_FALSE(QFileInfo::exists(library().thumbFolder()));
    // Once a library is chosen, it is the one the manager keeps.
    SupportSettings::setLibraryPath(libraryFolder_);
    EXPECT_EQ(library().workFolder(), libraryFolder_);
    EXPECT_TRUE(QFileInfo(library().thumbFolder()).isDir());
    // The default manager is reset again so the next test begins from the fixture's state.
    QWLibraryFileManager::resetForTesting();
}

TEST_F(LibraryFileManagerTest, LibraryFolderGetsItsFlagFileOnce)
{
    // SetUp's initApplicationFolder made the flag file.
    const QString flags = libraryFolder_ + QStringLiteral("/flagconfig.plist");
    ASSERT_TRUE(QFileInfo::exists(flags));
    // A second initApplicationFolder call must keep this content rather than write the file again.
    testsupport::writeFile(QStringLiteral("Library Under Test/flagconfig.plist"), "mine");
    EXPECT_TRUE(QWLibraryFileManager::initApplicationFolder(libraryFolder_));
    QFile file(flags);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("mine"));
    // A folder whose parent is missing is not made, and the call reports false.
    EXPECT_FALSE(QWLibraryFileManager::initApplicationFolder(home() + QStringLiteral("/missing/deeper")));
}

// The desktop takes a folder's own icon from the "Icon" key of its
// ".directory" file.
TEST_F(LibraryFileManagerTest, ANewLibraryFolderIsMadeWithItsIcon)
{
    QFile entry(libraryFolder_ + QStringLiteral("/.directory"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    const QStringList icons = lines.filter(QRegularExpression(QStringLiteral("^Icon=")));
    ASSERT_EQ(icons.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    // mid(5) drops the "Icon=" prefix, leaving the image path.
    const QImage icon(icons.front().mid(5));
    EXPECT_EQ(icon.size(), QSize(256, 256)) << icons.front().toStdString();
    EXPECT_TRUE(icon.hasAlphaChannel());

    // A folder that already exists is the user's: it keeps its own look.
    const QString existing = makeFolder(QStringLiteral("Existing Library"));
    // A folder that already exists is accepted as a library but gets no .directory file.
    EXPECT_TRUE(QWLibraryFileManager::initApplicationFolder(existing));
    EXPECT_FALSE(QFileInfo::exists(existing + QStringLiteral("/.directory")));
}

TEST_F(LibraryFileManagerTest, CopiesIntoAFolderOfTheLibraryOnly)
{
    const QString source = makeFile(QStringLiteral("in/report.pdf"));
    ASSERT_TRUE(QDir().mkpath(libraryFolder_ + QStringLiteral("/Documents/Kept")));
    // Every case copies with override set. Repeats in the same folder take _1 and then _2. A
    // folder given without slashes is still found. A path that climbs out of the library, a
    // sibling folder whose name only starts with the library's name, and a missing folder all give
    // an empty result.
    const struct {
        const char *folder;
        const char *expected;
    } cases[] = {
        {"/Documents/Kept/", "/Documents/Kept/report.pdf"},
        {"/Documents/Kept/", "/Documents/Kept/report_1.pdf"},
        {"Documents/Kept", "/Documents/Kept/report_2.pdf"},
        {"/Documents/../../", ""},
        {"/../Library Under Test Else/", ""},
        {"/Documents/Missing/", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(library().addFile(source, QString::fromUtf8(c.folder), true), QString::fromUtf8(c.expected));
    }
    // "/Documents/../../" would have reached HOME, and nothing was written there.
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/report.pdf")));
    // The override flag never replaces a file of the library.
    for (bool needOverride : {false, true}) {
        // Without a folder the copy goes to today's folder, under a free name whichever flag is
        // given, so two files result.
        const QString relative = library().addFile(source, needOverride);
        EXPECT_TRUE(relative.startsWith(dayFolderRelative() + QStringLiteral("report"))) << relative.toStdString();
        EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + relative));
    }
    EXPECT_EQ(QDir(library().toDayFolder()).entryList(QDir::Files).size(), 2);
}

struct NameCase {
    const char *name;
    const char *file;
    std::vector<const char *> expected;
};

class FreeNameTest : public LibraryFileManagerTest, public testing::WithParamInterface<NameCase> { };

TEST_P(FreeNameTest, CopiesGetFreeNames)
{
    const QString source = makeFile(QStringLiteral("in/") + QString::fromUtf8(GetParam().file));
    // Each source is copied once per expected name, and the names must come back in the listed
    // order.
    for (const char *name : GetParam().expected)
        EXPECT_EQ(library().addFile(source), dayFolderRelative() + QString::fromUtf8(name));
}

INSTANTIATE_TEST_SUITE_P(Names, FreeNameTest,
    testing::Values(NameCase {"WithExtension", "report.pdf", {"report.pdf", "report_1.pdf", "report_2.pdf"}},
        NameCase {"WithoutExtension", "README", {"README", "README_1."}},
        NameCase {"TwoDots", "a.tar.gz", {"a.tar.gz", "a.tar_1.gz"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LibraryFileManagerTest, ConcurrentCopiesNeverShareAFile)
{
    const QString source = makeFile(QStringLiteral("in/same.pdf"), QByteArray(4096, 'x'));
    constexpr int kWriters = 8;
    std::vector<QString> results(kWriters);
    std::vector<std::thread> writers;
    for (int index = 0; index < kWriters; ++index)
        writers.emplace_back([&, index] { results[index] = library().addFile(source); });
    for (std::thread &writer : writers)
        writer.join();
    QSet<QString> distinct(results.begin(), results.end());
    EXPECT_EQ(distinct.size(), kWriters);
    EXPECT_FALSE(distinct.contains(QString()));
    for (const QString &relative : distinct)
        EXPECT_EQ(QFileInfo(library().absolutePath(relative)).size(), 4096);
}

TEST_F(LibraryFileManagerTest, FailedCopiesLeaveNothing)
{
    // A missing source gives an empty result.
    EXPECT_TRUE(library().addFile(home() + QStringLiteral("/in/gone.pdf")).isEmpty());
    const QString fifo = home() + QStringLiteral("/in/pipe.pdf");
    QDir().mkpath(home() + QStringLiteral("/in"));
    // A FIFO is not a regular file. The System filter below also lists special files, so a copied
    // FIFO would show up.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    EXPECT_TRUE(library().addFile(fifo).isEmpty());
    EXPECT_TRUE(QDir(library().toDayFolder()).entryList(QDir::Files | QDir::System).isEmpty());
}

TEST_F(LibraryFileManagerTest, CopyKeepsContentTagsAndDates)
{
    const QString source = makeFile(QStringLiteral("in/tagged.txt"), "hello");
    ASSERT_EQ(platform::xattr::set(source, QStringLiteral("user.test"), "value"), 0);
    const QDateTime modified = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The time is set while the file is still open. Its copy must carry the same modification
        // time.
        file.setFileTime(modified, QFileDevice::FileModificationTime);
    }
    const QString copy = library().absolutePath(library().addFile(source));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("hello"));
    QByteArray value;
    EXPECT_EQ(platform::xattr::get(copy, QStringLiteral("user.test"), &value, 100), 0);
    EXPECT_EQ(value, QByteArray("value"));
    // Both times are compared in UTC, so the machine's time zone does not matter.
    EXPECT_EQ(QFileInfo(copy).lastModified().toUTC(), modified);
}

// A sparse file's copy keeps its holes: it neither fills the disk with
// zeros nor takes the time to write them, and reads the same.
TEST_F(LibraryFileManagerTest, CopyOfASparseFileKeepsItsHoles)
{
    // 64 MiB, that is 67,108,864 bytes.
    constexpr qint64 size = qint64(64) << 20;
    const QString source = makeFile(QStringLiteral("in/sparse.pdf"), "%PDF-1.4\n");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(size / 2));
        ASSERT_EQ(file.write("middle"), 6);
        // "middle" goes at 32 MiB, and resize extends the file to 64 MiB, leaving holes on both
        // sides.
        ASSERT_TRUE(file.resize(size));
    }
    struct stat original { };
    ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &original), 0);
    // st_blocks counts 512-byte units. If the allocated space reaches the full size, the file
    // system keeps no holes.
    if (qint64(original.st_blocks) * 512 >= size)
        GTEST_SKIP() << "this file system keeps no holes";
    const QString copy = library().absolutePath(library().addFile(source));
    struct stat copied { };
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &copied), 0);
    EXPECT_EQ(copied.st_size, size);
    // At most 1 MiB of the 64 MiB may be allocated for the copy.
    EXPECT_LE(qint64(copied.st_blocks) * 512, qint64(1) << 20);
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(9), QByteArray("%PDF-1.4\n"));
    ASSERT_TRUE(file.seek(size / 2 - 4));
    // Reading from 4 bytes before "middle" gives 4 zero bytes, then the word.
    EXPECT_EQ(file.read(10), QByteArray(4, '\0') + "middle");
    ASSERT_TRUE(file.seek(size - 4));
    // Only 4 bytes remain before the end of the file, and all of them are zeros.
    EXPECT_EQ(file.read(8), QByteArray(4, '\0'));
}

TEST_F(LibraryFileManagerTest, DocumentPackagesAreCopiedWhole)
{
    const QString package = makeFolder(QStringLiteral("in/Doc.pages"));
    makeFile(QStringLiteral("in/Doc.pages/index.xml"), "<xml/>");
    makeFile(QStringLiteral("in/Doc.pages/Data/p.png"), "png");
    const QString first = library().addFile(package);
    const QString second = library().addFile(package);
    EXPECT_EQ(first, dayFolderRelative() + QStringLiteral("Doc.pages"));
    // The package folder is copied with its contents, and the free name goes before its extension.
    EXPECT_EQ(second, dayFolderRelative() + QStringLiteral("Doc_1.pages"));
    EXPECT_TRUE(QFileInfo::exists(library().absolutePath(second) + QStringLiteral("/Data/p.png")));
}

TEST_F(LibraryFileManagerTest, MoveAndFoldersUseFreeNames)
{
    const QString source = makeFile(QStringLiteral("in/moved.pdf"));
    library().addFile(source);
    // moved.pdf is already taken by the copy above, so the move takes moved_1.pdf and the source
    // is gone.
    EXPECT_EQ(library().moveFile(source), dayFolderRelative() + QStringLiteral("moved_1.pdf"));
    EXPECT_FALSE(QFileInfo::exists(source));
    // newFilePathByName answers with an absolute path and skips both names already used.
    EXPECT_EQ(library().newFilePathByName(QStringLiteral("moved.pdf")),
        library().toDayFolder() + QStringLiteral("moved_2.pdf"));
    // Folder results end in "/", and a repeated name takes F_1.
    EXPECT_EQ(library().addFolderByName(QStringLiteral("F")), dayFolderRelative() + QStringLiteral("F/"));
    EXPECT_EQ(library().addFolderByName(QStringLiteral("F")), dayFolderRelative() + QStringLiteral("F_1/"));
}

TEST_F(LibraryFileManagerTest, RenameRefusesClashes)
{
    const QString a = makeFile(QStringLiteral("in/a.pdf"));
    makeFile(QStringLiteral("in/b.pdf"));
    // The rename is refused when the target name exists or when the source is missing.
    EXPECT_FALSE(library().renameNameByFile(a, QStringLiteral("b.pdf")));
    EXPECT_FALSE(library().renameNameByFile(home() + QStringLiteral("/in/none.pdf"), QStringLiteral("c.pdf")));
    EXPECT_TRUE(library().renameNameByFile(a, QStringLiteral("c.pdf")));
    // Only the file name of the first argument is looked up in the folder: "/x/c.pdf" finds
    // in/c.pdf after the rename.
    EXPECT_TRUE(library().checkFileExistInFolder(QStringLiteral("/x/c.pdf"), home() + QStringLiteral("/in/")));
    EXPECT_FALSE(library().checkFileExistInFolder(QStringLiteral("/x/a.pdf"), home() + QStringLiteral("/in/")));
}

TEST_F(LibraryFileManagerTest, ThumbnailsAreNamedByTheirKey)
{
    QImage opaque(8, 8, QImage::Format_RGB32);
    opaque.fill(Qt::red);
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString first = library().addThumbByFile(QStringLiteral("/Documents/day/a.pdf"), opaque);
    const QString second = library().addThumbByFile(QStringLiteral("/Documents/day/a_1.pdf"), clear);
    // A thumbnail is named by the MD5 of its document's library-relative path, under
    // "/Thumbnail/".
    EXPECT_EQ(
        first, QStringLiteral("/Thumbnail/") + MD5Generator::createMD5ByString(QStringLiteral("/Documents/day/a.pdf")));
    EXPECT_NE(first, second);
    QFile jpeg(library().absolutePath(first));
    QFile png(library().absolutePath(second));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly) && png.open(QIODevice::ReadOnly));
    // The opaque image is saved as JPEG, whose file starts FF D8. The transparent one is saved as
    // PNG, whose bytes 1 to 3 read "PNG".
    EXPECT_TRUE(jpeg.read(3).startsWith("\xff\xd8"));
    EXPECT_TRUE(png.read(4).endsWith("PNG"));
    // A null image gives no thumbnail.
    EXPECT_TRUE(library().addThumbByFile(QStringLiteral("x"), QImage()).isEmpty());
}

TEST_F(LibraryFileManagerTest, RelativePathsAndMembership)
{
    // The library folder itself maps to an empty path, and a null input maps to a null result.
    EXPECT_TRUE(library().removeAbsolutePath(libraryFolder_).isEmpty());
    EXPECT_EQ(library().removeAbsolutePath(libraryFolder_ + QStringLiteral("/Documents/a.pdf")),
        QStringLiteral("/Documents/a.pdf"));
    EXPECT_TRUE(library().removeAbsolutePath(QString()).isNull());
    // Membership ignores case, so the upper-cased library path still counts as inside.
    EXPECT_TRUE(library().checkIsInLibraryFile(libraryFolder_.toUpper() + QStringLiteral("/x.pdf")));
    EXPECT_FALSE(library().checkIsInLibraryFile(QString()));
    EXPECT_FALSE(library().checkIsInLibraryFile(home() + QStringLiteral("/x.pdf")));
}

} // namespace
