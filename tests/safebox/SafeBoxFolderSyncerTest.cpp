/*
 * Tests the SafeBox folder listing. SafeBoxFolderSyncer walks a folder and reports each file the
 * library could import as a map of path, id, size, dates and type. The asynchronous route goes
 * through startSyncWithCompleted, whose callback only runs once pumpUntil drives the event loop
 * until a flag flips. snapShotByPath returns the same listing directly. relativePaths turns the
 * reported absolute paths back into names under the root, so a whole listing is compared as one
 * ordered list.
 */
#include "SafeBoxTestSupport.h"

#include "import/ImportSettings.h"
#include "import/QWFileFormatManager.h"
#include "safebox/SafeBoxFolderSyncer.h"
#include "safebox/SafeBoxKeys.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace safeboxtest;

namespace {

// Writes a 32-byte FinderInfo attribute whose bytes 8 and 9 hold the flags, high byte first, so
// 0x4000 gives 0x40 then 0x00; all other bytes stay zero. Returns true only when setxattr
// succeeds.
bool setFinderFlags(const QString &path, quint16 flags)
{
    QByteArray info(32, '\0');
    info[8] = char(flags >> 8);
    info[9] = char(flags & 0xFF);
    return setxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo", info.constData(), 32, 0) == 0;
}

QStringList relativePaths(const QVariantList &files, const QString &folder)
{
    QStringList paths;
    for (const QVariant &file : files)
        paths.append(file.toMap().value(safeboxkey::path).toString().mid(folder.size() + 1));
    return paths;
}

using SafeBoxListing = SafeBoxFixture;

TEST_F(SafeBoxListing, listsWhatTheLibraryCouldImportLastNameFirst)
{
    const QString root = attach();
    struct Made {
        const char *path;
        // Link makes a symlink to a.pdf, Folder makes a directory holding d.pdf, and the rest are
        // plain 5000-byte files; the two Flag kinds differ only in the flags set below.
        enum { File, Folder, Link, InvisibleFlag, AliasFlag } kind;
    };
    const std::vector<Made> tree = {
        {"a.pdf", Made::File},
        {"b.pdf", Made::File},
        {".dot.pdf", Made::File},
        {".Thumbnail/x.pdf", Made::File},
        {"notes.xyz", Made::File},
        {"sub/c.pdf", Made::File},
        {"stuff.d/e.pdf", Made::File},
        {"doc.rtfd/TXT.rtf", Made::File},
        {"tool.app/inside.pdf", Made::File},
        {"hidden.pdf", Made::InvisibleFlag},
        {"alias.pdf", Made::AliasFlag},
        {"hiddenfolder", Made::Folder},
        {"link.pdf", Made::Link},
    };
    for (const Made &made : tree) {
        const QString path = root + QLatin1Char('/') + QString::fromLatin1(made.path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (made.kind == Made::Link)
            ASSERT_EQ(symlink("a.pdf", QFile::encodeName(path).constData()), 0);
        else if (made.kind == Made::Folder)
            ASSERT_TRUE(QDir().mkpath(path) && writeFile(path + QStringLiteral("/d.pdf"), "x"));
        else
            ASSERT_TRUE(writeFile(path, QByteArray(5000, 'x')));
        // AliasFlag gets 0x8000; InvisibleFlag and Folder get 0x4000, so hiddenfolder is flagged
        // as a whole while its d.pdf is not.
        const quint16 flags = made.kind == Made::AliasFlag                  ? 0x8000
            : made.kind == Made::InvisibleFlag || made.kind == Made::Folder ? 0x4000
                                                                            : 0;
        if (flags != 0) {
            ASSERT_TRUE(setFinderFlags(path, flags));
        }
    }
    // A name whose bytes are not UTF-8 cannot be opened again by its text.
    const int odd = open(QByteArray(QFile::encodeName(root) + "/\xff\xfe.pdf").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(odd, 0);
    close(odd);

    auto syncer = std::make_shared<SafeBoxFolderSyncer>(root);
    QVariantList files;
    bool done = false;
    syncer->startSyncWithCompleted([&](const QVariantList &found, const QString &) {
        files = found;
        done = true;
    });
    // The callback fires from the event loop, so events are pumped until it has run.
    pumpUntil([&] { return done; });
    // Only five entries remain. The dot names, the .Thumbnail folder, the xyz kind, the file
    // inside tool.app, both flagged files, the flagged folder's file, the symlink and the
    // non-UTF-8 name are all left out. The order is the reverse of sorted path order, and doc.rtfd
    // appears once as a whole rather than by its inner file.
    EXPECT_EQ(relativePaths(files, root),
        (QStringList {QStringLiteral("sub/c.pdf"), QStringLiteral("stuff.d/e.pdf"), QStringLiteral("doc.rtfd"),
            QStringLiteral("b.pdf"), QStringLiteral("a.pdf")}));
    ASSERT_EQ(files.size(), 5);
    const QVariantMap package = files[2].toMap();
    // The package entry reports size 0 although its inner file holds 5000 bytes.
    EXPECT_EQ(package.value(safeboxkey::size).toULongLong(), 0u);
    const QVariantMap a = files[4].toMap();
    struct stat status { };
    ASSERT_EQ(stat(QFile::encodeName(root + QStringLiteral("/a.pdf")).constData(), &status), 0);
    EXPECT_EQ(a.value(safeboxkey::type).toString(), QStringLiteral("SafeBox"));
    // The id is the inode number and the size is allocated blocks times 512, not the byte length,
    // hence a lower bound of 5000 rather than equality.
    EXPECT_EQ(a.value(safeboxkey::id).toLongLong(), qint64(status.st_ino));
    EXPECT_EQ(a.value(safeboxkey::size).toULongLong(), quint64(status.st_blocks) * 512);
    EXPECT_GE(a.value(safeboxkey::size).toULongLong(), 5000u);
    EXPECT_TRUE(a.value(safeboxkey::date).toDateTime().isValid());
    EXPECT_TRUE(a.value(safeboxkey::createDate).toDateTime().isValid());
}

// A folder as the listing walks it; no mount is needed for the walk itself.
TEST(SafeBoxListingKinds, aKindSwitchedOffForImportsStaysListed)
{
    const QString root = testsupport::homePath() + QStringLiteral("/box");
    testsupport::writeFile(QStringLiteral("box/a.pdf"), "x");
    testsupport::writeFile(QStringLiteral("box/notes.xyz"), "x");
    QWFileFormatManager &formats = QWFileFormatManager::fileFormatManager();
    // Marks the pdf kind as unsupported for import, which checkFileIsSupportImport then confirms,
    // to show the listing ignores that switch.
    ImportSettings::setUnSupportKindIDS(QString::number(formats.kindIDByExtenstion(QStringLiteral("pdf"))));
    formats.reloadUnSupportKindIDS();
    ASSERT_FALSE(formats.checkFileIsSupportImport(root + QStringLiteral("/a.pdf")));
    const QVariantList files = SafeBoxFolderSyncer(root).snapShotByPath(root);
    // The setting is restored before the expectations run, so later tests see the empty setting
    // again.
    ImportSettings::setUnSupportKindIDS({});
    formats.reloadUnSupportKindIDS();
    EXPECT_EQ(relativePaths(files, root), QStringList {QStringLiteral("a.pdf")});
}

TEST_F(SafeBoxListing, anEmptyVolumeGivesAnEmptyListAndAStoppedListingNoCallback)
{
    const QString root = attach();
    auto syncer = std::make_shared<SafeBoxFolderSyncer>(root);
    bool done = false;
    // Seeded with one entry, so an empty result proves the callback replaced it.
    QVariantList files {QStringLiteral("placeholder")};
    syncer->startSyncWithCompleted([&](const QVariantList &found, const QString &) {
        files = found;
        done = true;
    });
    pumpUntil([&] { return done; });
    EXPECT_TRUE(files.isEmpty());

    ASSERT_TRUE(writeFile(root + QStringLiteral("/a.pdf"), "x"));
    auto stopped = std::make_shared<SafeBoxFolderSyncer>(root);
    bool called = false;
    stopped->startSyncWithCompleted([&](const QVariantList &, const QString &) { called = true; });
    // Stopped right after starting, with no events pumped in between, so the callback must never
    // fire.
    stopped->stopSync();
    std::weak_ptr<SafeBoxFolderSyncer> watched = stopped;
    stopped.reset();
    // The walk and its reply hold the syncer; once both are done it goes.
    pumpUntil([&] { return watched.expired(); });
    EXPECT_FALSE(called);
    // The file is really there, so the missing callback comes from the stop, not from an empty
    // listing.
    EXPECT_TRUE(SafeBoxFolderSyncer(root).snapShotByPath(root).size() == 1);
}

} // namespace
