/*
 * Tests SafeBoxFileWorker, which copies, moves and removes documents in the folder where an
 * encrypted disk image is attached, along with the copy-naming helper it uses. copyInto runs one
 * copy or move on a fresh worker and spins the event loop through pumpUntil until the completion
 * callback fires, collecting the status lines and the final Result. Most tests attach the fixture
 * image and put sources under an outside folder in the temporary home. They then inspect the
 * attached folder, the Result's handled, notCopied, spaceRanOut and error fields, and whether the
 * sources survived. To reach the failure paths, other tests shrink the image, fill a tmpfs, kill
 * the image's server or the copying process, or cancel beforehand.
 */
#include "SafeBoxTestSupport.h"

#include "import/LibraryCopy.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/diskimage/ToolRunner.h"
#include "safebox/SafeBoxCopy.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxFileWorker.h"
#include "safebox/SafeBoxFolderSyncer.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace safeboxtest;

namespace {

// Collects what one worker run reports: done flips once the completion callback has run, and
// statuses keeps each progress message in order.
struct Finished {
    bool done = false;
    SafeBoxFileWorker::Result result;
    QStringList statuses;
};

Finished copyInto(const QString &image, const QString &folder, const QStringList &sources, bool move = false)
{
    Finished finished;
    // The callbacks capture finished by reference; that holds because pumpUntil below does not
    // return until the completion has set done.
    std::make_shared<SafeBoxFileWorker>(image, folder)
        ->copyFiles(
            sources, move, [&](const QString &status, int, int) { finished.statuses.append(status); },
            [&](const SafeBoxFileWorker::Result &result) {
                finished.result = result;
                finished.done = true;
            });
    pumpUntil([&] { return finished.done; });
    return finished;
}

QString source(const QString &name, const QByteArray &content)
{
    // Sources live under outside/ in the temporary home, away from the attached folder.
    return testsupport::writeFile(QStringLiteral("outside/") + name, content);
}

QStringList namesIn(const QString &folder)
{
    // Hidden entries are listed too, so an unfinished dot-file left by a copy is caught; entries
    // are sorted by name so comparisons are stable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(SafeBoxCopyName, clashesTakeCopyThenANumberBeforeTheExtension)
{
    struct Case {
        const char *name;
        int number;
        const char *expected;
    };
    // Number 0 keeps the name, 1 adds " copy", and any n from 2 on adds " copy n", all before the
    // last dot. A name with no extension, such as "README", ends with a bare dot, and ".profile"
    // is treated as having none.
    const std::vector<Case> cases = {
        {"report.pdf", 0, "/f/report.pdf"},
        {"report.pdf", 1, "/f/report copy.pdf"},
        {"report.pdf", 2, "/f/report copy 2.pdf"},
        {"report.pdf", 3, "/f/report copy 3.pdf"},
        {"README", 1, "/f/README copy."},
        {"README", 2, "/f/README copy 2."},
        {"archive.tar.gz", 1, "/f/archive.tar copy.gz"},
        {".profile", 1, "/f/.profile copy."},
    };
    for (const Case &one : cases) {
        EXPECT_EQ(librarycopy::copyCandidateName(QStringLiteral("/f/"), QString::fromLatin1(one.name), one.number),
            QString::fromLatin1(one.expected));
    }
}

using SafeBoxWork = SafeBoxFixture;

TEST_F(SafeBoxWork, aNameThatIsTakenGetsTheNextCopyName)
{
    const QString folder = attach();
    const QString report = source(QStringLiteral("report.pdf"), "pages");
    // Each round copies the same source into the same folder, so round 4 lands as "report copy
    // 3.pdf"; handled {0} means the single item succeeded every time.
    for (int round = 0; round < 4; ++round)
        ASSERT_EQ(copyInto(image(), folder, {report}).result.handled, QList<int> {0});
    EXPECT_EQ(namesIn(folder),
        (QStringList {QStringLiteral("report copy 2.pdf"), QStringLiteral("report copy 3.pdf"),
            QStringLiteral("report copy.pdf"), QStringLiteral("report.pdf")}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/report copy 3.pdf")), "pages");
    // A copy, not a move, so the source stays.
    EXPECT_TRUE(QFile::exists(report));
    const Finished named = copyInto(image(), folder, {report});
    // The status names the source, not the copy name it ends up with.
    EXPECT_EQ(named.statuses.value(0), QStringLiteral("Copying \"report.pdf\""));
}

// Copies written side by side still take their names in the items' order.
TEST_F(SafeBoxWork, itemsOfOneNameAreNamedInTheirOrder)
{
    const QString folder = attach();
    QStringList sources;
    for (const char *from : {"x", "y", "z", "w", "v", "u"})
        sources.append(source(QString::fromLatin1(from) + QStringLiteral("/report.pdf"), from));
    const Finished copied = copyInto(image(), folder, sources);
    EXPECT_EQ(copied.result.handled, (QList<int> {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(copied.statuses.size(), 6);
    EXPECT_EQ(readFile(folder + QStringLiteral("/report.pdf")), "x");
    EXPECT_EQ(readFile(folder + QStringLiteral("/report copy.pdf")), "y");
    for (int number = 2; number <= 5; ++number) {
        EXPECT_EQ(
            readFile(folder + QStringLiteral("/report copy %1.pdf").arg(number)), QByteArray(1, "xyzwvu"[number]));
    }
    // Exactly six entries, so no temporary file from the parallel copies is left over.
    EXPECT_EQ(namesIn(folder).size(), 6) << "nothing unfinished is left";
}

TEST_F(SafeBoxWork, aMoveWhoseSecondItemFailsMovesTheOthersAndKeepsIt)
{
    const QString folder = attach();
    // A leading dash and a newline in the name must pass through unchanged.
    const QString one = source(QStringLiteral("-one\n.pdf"), "1");
    const QString three = source(QStringLiteral("three.pdf"), "3");
    // A pipe is not a document: its copy is refused and it stays where it is.
    const QString two = testsupport::homePath() + QStringLiteral("/outside/two.pdf");
    ASSERT_EQ(mkfifo(QFile::encodeName(two).constData(), 0600), 0);
    // Never created, so this item fails as missing.
    const QString vanished = testsupport::homePath() + QStringLiteral("/outside/vanished.pdf");
    const Finished moved = copyInto(image(), folder, {one, two, vanished, three}, true);
    // Items 1 (the pipe) and 2 (missing) fail without stopping items 0 and 3, and only the moved
    // items lose their source.
    EXPECT_EQ(moved.result.handled, (QList<int> {0, 3}));
    EXPECT_FALSE(moved.result.spaceRanOut);
    EXPECT_EQ(namesIn(folder), (QStringList {QStringLiteral("-one\n.pdf"), QStringLiteral("three.pdf")}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/-one\n.pdf")), "1");
    EXPECT_FALSE(QFileInfo::exists(one));
    EXPECT_FALSE(QFileInfo::exists(three));
    EXPECT_TRUE(QFileInfo::exists(two));
    // A status is still posted for the item that then fails.
    EXPECT_EQ(moved.statuses.value(1), QStringLiteral("Moving \"two.pdf\""));
}

TEST_F(SafeBoxWork, anItemAsLargeAsTheFreeSpaceIsRefusedAndAFolderCountsWhatItHolds)
{
    const QString folder = attach();
    const quint64 free = 200000;
    // Resizes the image so exactly 200000 bytes stay free.
    ASSERT_TRUE(platform::diskimage::resizeImage(image(), platform::diskimage::bytesInUse(image()) + free).ok);
    const QString exact = source(QStringLiteral("exact.pdf"), QByteArray(int(free), 'x'));
    // A file exactly as large as the free space is refused and sets spaceRanOut.
    const Finished refused = copyInto(image(), folder, {exact});
    EXPECT_TRUE(refused.result.spaceRanOut);
    EXPECT_TRUE(refused.result.handled.isEmpty());

    // The package's own entry is small; what it holds is not.
    const QString package = testsupport::homePath() + QStringLiteral("/outside/big.rtfd");
    // The package is a folder whose single file is one byte larger than the free space.
    source(QStringLiteral("big.rtfd/TXT.rtf"), QByteArray(int(free) + 1, 'y'));
    const QString small = source(QStringLiteral("small.pdf"), "s");
    // The order is small, package, small: the first is copied, the package is refused for the size
    // of its contents, and the run stops there, so the third item is not copied either.
    const Finished packageRefused = copyInto(image(), folder, {small, package, small});
    EXPECT_TRUE(packageRefused.result.spaceRanOut);
    EXPECT_EQ(packageRefused.result.handled, QList<int> {0});
    EXPECT_EQ(namesIn(folder), QStringList {QStringLiteral("small.pdf")});
}

TEST_F(SafeBoxWork, aCopyThatFindsTheDiskFullIsAnErrorNamingTheFileAndLeavesNoPartBehind)
{
    // An image on a small disk that runs out of room (here, of files) while
    // the space check still sees bytes free.
    const QString small = testsupport::homePath() + QStringLiteral("/small");
    QDir().mkpath(small);
    // A 4 MiB tmpfs with only 64 inodes holds the image, so the disk under it can run out of files
    // while bytes are still free.
    ASSERT_TRUE(
        platform::diskimage::runTool({QStringLiteral("mount"),
                                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                             QStringLiteral("size=4m,nr_inodes=64"), QStringLiteral("tmpfs"), small}})
            .succeeded());
    const QString smallImage = small + QStringLiteral("/safebox.db");
    ASSERT_TRUE(platform::diskimage::createImage(smallImage, "pass", 104857600).ok);
    const QString folder = testsupport::homePath() + QStringLiteral("/run/small-box");
    ASSERT_TRUE(platform::diskimage::attachImage(smallImage, folder, "pass").ok);
    // Creates empty files until writeFile fails, using up the tmpfs's remaining inodes.
    for (int i = 0; writeFile(small + QStringLiteral("/filler%1").arg(i), {}); ++i) { }
    const QString big = source(QStringLiteral("big.pdf"), QByteArray(1000, 'z'));
    const Finished full = copyInto(smallImage, folder, {big});
    EXPECT_TRUE(full.result.handled.isEmpty());
    // The space check passed, so this is reported as an error rather than as spaceRanOut; the item
    // is listed in notCopied and no partial file remains.
    EXPECT_FALSE(full.result.spaceRanOut);
    EXPECT_EQ(full.result.notCopied, QList<int> {0});
    EXPECT_TRUE(full.result.error.contains(QStringLiteral("full"))) << full.result.error.toStdString();
    EXPECT_TRUE(full.result.error.contains(QStringLiteral("\"big.pdf\""))) << full.result.error.toStdString();
    EXPECT_TRUE(namesIn(folder).isEmpty()) << namesIn(folder).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(big));
}

TEST_F(SafeBoxWork, theSpaceCheckCountsWhatTheFilesTakeEncipheredWithTheirThumbnails)
{
    const QString folder = attach();
    // Leaves 100 × 4096 = 409600 bytes free for 200 one-byte files.
    const quint64 capacity = platform::diskimage::bytesInUse(image()) + 100 * 4096;
    ASSERT_TRUE(platform::diskimage::resizeImage(image(), capacity).ok);
    QStringList sources;
    for (int i = 0; i < 200; ++i)
        sources.append(source(QStringLiteral("one%1.pdf").arg(i), "1"));
    const Finished copied = copyInto(image(), folder, sources);
    EXPECT_TRUE(copied.result.spaceRanOut);
    EXPECT_FALSE(copied.result.handled.isEmpty());
    // Requires room for 128 KiB per handled item on top of what is in use now. With 409600 bytes
    // free and nothing else grown, at most three items pass, since 4 × 131072 = 524288 is over the
    // limit.
    EXPECT_LE(platform::diskimage::bytesInUse(image()) + copied.result.handled.size() * 128 * 1024, capacity)
        << "the files and the thumbnails still to come fit the capacity";
}

TEST_F(SafeBoxWork, aSafeBoxWhoseServerDiedIsAnErrorThatNamesWhatWasNotCopied)
{
    const QString folder = attach();
    QStringList sources;
    for (int i = 0; i < 10; ++i)
        sources.append(source(QStringLiteral("doc%1.pdf").arg(i), QByteArray(4 << 20, char('a' + i))));
    Finished finished;
    std::make_shared<SafeBoxFileWorker>(image(), folder)
        ->copyFiles(
            sources, false,
            [&](const QString &, int handled, int) {
                // Kills the process serving the attached image once the first item is reported
                // handled.
                if (handled == 1)
                    kill(diskimagefixture::serverOf(folder), SIGKILL);
            },
            [&](const SafeBoxFileWorker::Result &result) {
                finished.result = result;
                finished.done = true;
            });
    pumpUntil([&] { return finished.done; });
    const SafeBoxFileWorker::Result &result = finished.result;
    ASSERT_LT(result.handled.size(), 10) << "the copy ended before the server was stopped";
    EXPECT_EQ(result.handled.size() + result.notCopied.size(), 10);
    EXPECT_TRUE(result.error.contains(QStringLiteral("not connected"))) << result.error.toStdString();
    // Each item not copied must be named in the error by its own file name.
    for (const int i : result.notCopied)
        EXPECT_TRUE(result.error.contains(QStringLiteral("\"doc%1.pdf\"").arg(i))) << result.error.toStdString();

    // Later work on the same folder keeps failing with the same error, both for copies and for the
    // folder listing.
    const Finished afterwards = copyInto(image(), folder, {sources.last()});
    EXPECT_TRUE(afterwards.result.error.contains(QStringLiteral("not connected")));
    EXPECT_EQ(afterwards.result.notCopied, QList<int> {0});
    bool listed = false;
    QString listingError;
    std::make_shared<SafeBoxFolderSyncer>(folder)->startSyncWithCompleted(
        [&](const QVariantList &, const QString &error) {
            listingError = error;
            listed = true;
        });
    pumpUntil([&] { return listed; });
    EXPECT_TRUE(listingError.contains(QStringLiteral("not connected"))) << listingError.toStdString();
}

TEST_F(SafeBoxWork, aCopyKilledMidwayLeavesNoDocumentAndTheNextAttachClearsWhatItLeft)
{
    const QString folder = attach();
    // 96 MiB, so the child is still writing when it is killed.
    const QString big = source(QStringLiteral("big.pdf"), QByteArray(96 << 20, 'b'));
    pid_t copier = -1;
    {
        const platform::diskimage::AttachedFolder box = platform::diskimage::AttachedFolder::open(folder);
        ASSERT_TRUE(box.isOpen());
        // The child copies straight through the descriptor of the attached folder, without a
        // worker.
        copier = fork();
        if (copier == 0) {
            safeboxcopy::copyInto(box.descriptor(), big, librarycopy::copyCandidateName);
            // _exit skips the test framework's exit handlers and destructors in the forked child.
            _exit(0);
        }
    }
    ASSERT_GT(copier, 0);
    // Polls every 200 µs until the child's first file appears.
    while (namesIn(folder).isEmpty())
        usleep(200);
    kill(copier, SIGKILL);
    waitpid(copier, nullptr, 0);
    const QStringList left = namesIn(folder);
    ASSERT_EQ(left.size(), 1);
    // The unfinished file is hidden behind a leading dot, so the syncer's snapshot lists nothing.
    EXPECT_TRUE(left.first().startsWith(QLatin1Char('.'))) << "hidden while unfinished: " << left.first().toStdString();
    EXPECT_TRUE(std::make_shared<SafeBoxFolderSyncer>(folder)->snapShotByPath(folder).isEmpty());

    SafeBoxCreator detacher(image(), {});
    QString error;
    // Detaching and then attaching again must remove the leftover hidden file.
    ASSERT_TRUE(detacher.detach(folder, false, &error)) << error.toStdString();
    attach();
    EXPECT_TRUE(namesIn(folder).isEmpty()) << namesIn(folder).join(QLatin1Char(',')).toStdString();
}

TEST_F(SafeBoxWork, aCancelledCopyEndsAfterTheItemInHand)
{
    const QString folder = attach();
    const QStringList sources {source(QStringLiteral("a.pdf"), "a"), source(QStringLiteral("b.pdf"), "b")};
    auto worker = std::make_shared<SafeBoxFileWorker>(image(), folder);
    // Cancelled before the run begins, yet the first item is still fully handled before the run
    // stops.
    worker->cancel();
    Finished finished;
    worker->copyFiles(sources, true, {}, [&](const SafeBoxFileWorker::Result &result) {
        finished.result = result;
        finished.done = true;
    });
    pumpUntil([&] { return finished.done; });
    EXPECT_EQ(finished.result.handled, QList<int> {0});
    EXPECT_EQ(namesIn(folder), QStringList {QStringLiteral("a.pdf")});
    EXPECT_FALSE(QFileInfo::exists(sources[0])) << "a moved item's source goes even after a cancel";
    EXPECT_TRUE(QFileInfo::exists(sources[1]));
}

TEST_F(SafeBoxWork, nothingIsWrittenIntoAFolderThatIsNotTheAttachedImage)
{
    // The mount point exists only as a plain directory, with no image attached there.
    const QString folder = SafeBoxCreator::mountPointForImage(image());
    QDir().mkpath(folder);
    const Finished refused = copyInto(image(), folder, {source(QStringLiteral("a.pdf"), "a")});
    EXPECT_TRUE(refused.result.handled.isEmpty());
    // The worker refuses with an error instead of writing into the plain folder.
    EXPECT_FALSE(refused.result.error.isEmpty());
    EXPECT_TRUE(namesIn(folder).isEmpty());
}

TEST_F(SafeBoxWork, removesTakeTheThumbnailWithTheFileAndKeepWhatFails)
{
    const QString folder = attach();
    QDir().mkpath(folder + QStringLiteral("/.Thumbnail"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/a.pdf"), "a"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.Thumbnail/a.jpg"), "t"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/b.pdf"), "b"));
    const QString outside = source(QStringLiteral("c.pdf"), "c");
    // Each Removal pairs a file with its thumbnail: a file with its own thumbnail, a missing file,
    // a file outside the folder, and a folder file whose thumbnail path lies outside.
    const QList<SafeBoxFileWorker::Removal> items {
        {folder + QStringLiteral("/a.pdf"), folder + QStringLiteral("/.Thumbnail/a.jpg")},
        {folder + QStringLiteral("/gone.pdf"), {}},
        {outside, {}},
        {folder + QStringLiteral("/b.pdf"), outside},
    };
    Finished finished;
    std::make_shared<SafeBoxFileWorker>(image(), folder)
        ->removeFiles(
            items, [&](const QString &status, int, int) { finished.statuses.append(status); },
            [&](const SafeBoxFileWorker::Result &result) {
                finished.result = result;
                finished.done = true;
            });
    pumpUntil([&] { return finished.done; });
    // Items 0 and 3 are removed; the missing file fails, and the outside paths stay, whether given
    // as a file or as a thumbnail.
    EXPECT_EQ(finished.result.handled, (QList<int> {0, 3}));
    EXPECT_EQ(namesIn(folder), QStringList {QStringLiteral(".Thumbnail")});
    EXPECT_TRUE(namesIn(folder + QStringLiteral("/.Thumbnail")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside)) << "nothing outside the SafeBox is removed";
    EXPECT_EQ(finished.statuses.value(0), QStringLiteral("Deleting \"a.pdf\""));
}

} // namespace
