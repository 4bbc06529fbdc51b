/*
 * Exercises the encrypted disk image functions end to end with gocryptfs mounts inside a temporary
 * HOME: create, attach, detach, passphrase change, resize, and the checks on what is attached.
 * Most tests create the image at the fixture's path, attach it at the fixture's mount point and
 * work through that mount. SetUp skips every test when diskimagefixture reports missing mount
 * support. Several tests use installStandInTool to put a shell script under the name gocryptfs or
 * fusermount3, either to record arguments or to force failures. Results are judged through
 * Outcome's ok, busy and error fields, and several tests also check that the error text names no
 * path.
 */
#include "platform/diskimage/DiskImage.h"
#include "fixture/MountFixture.h"
#include "platform/diskimage/MountTable.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::diskimage;
using diskimagefixture::readFile;
using diskimagefixture::serverOf;
using diskimagefixture::writeFile;

namespace {

// The capacity in bytes given to every createImage call. The resize test doubles it and expects
// capacityOf to report the doubled figure exactly.
constexpr quint64 kCapacity = 104857600;

class DiskImageTest : public testing::Test {
protected:
    QString home() const { return testsupport::homePath(); }
    // The image is a folder, even though its name ends in .db. Its files, such as gocryptfs.conf,
    // live inside it, which is what the refused-attach cases spoil.
    QString image() const { return home() + QStringLiteral("/library/safebox.db"); }
    // Tests expect this path to be gone after a successful detach and after a refused attach.
    QString mountPoint() const { return home() + QStringLiteral("/run/.1234"); }

    void SetUp() override
    {
        // Skips before anything is created, with the fixture's message naming what the machine
        // lacks.
        if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        QDir().mkpath(home() + QStringLiteral("/library"));
    }
    void createImage(const QByteArray &passphrase = "first")
    {
        const Outcome created = platform::diskimage::createImage(image(), passphrase, kCapacity);
        // An ASSERT inside a void helper ends only the helper: gtest records the failure, but the
        // calling test goes on to its next line.
        ASSERT_TRUE(created.ok) << created.error.toStdString();
    }
    void attach(const QByteArray &passphrase = "first")
    {
        const Outcome attached = attachImage(image(), mountPoint(), passphrase);
        ASSERT_TRUE(attached.ok) << attached.error.toStdString();
    }
    QString insideFile() const { return mountPoint() + QStringLiteral("/report.pdf"); }

    // As a member it is constructed before and destroyed after each test body.
    diskimagefixture::MountSweeper sweeper_;
};

// The round trip: data written through one attachment must be read back through the next one, and
// a detach must remove the emptied mount point.
TEST_F(DiskImageTest, whatIsWrittenWhileAttachedIsReadAfterAttachingAgain)
{
    createImage();
    EXPECT_EQ(capacityOf(image()), kCapacity);
    attach();
    EXPECT_TRUE(isAttachedAt(image(), mountPoint()));
    ASSERT_TRUE(writeFile(insideFile(), "secret pages"));
    ASSERT_TRUE(detachImage(mountPoint()).ok);
    EXPECT_FALSE(isAttachedAt(image(), mountPoint()));
    EXPECT_FALSE(QFileInfo::exists(mountPoint())) << "an empty mount point is taken away";
    attach();
    EXPECT_EQ(readFile(insideFile()), "secret pages");
    // The image folder itself never shows the name in the clear.
    for (const QString &name : QDir(image()).entryList(QDir::Files))
        EXPECT_FALSE(name.contains(QStringLiteral("report")));
}

TEST_F(DiskImageTest, theServerLeftRunningWritesToNoPipe)
{
    createImage();
    attach();
    const pid_t server = serverOf(mountPoint());
    ASSERT_GT(server, 0);
    // Reads the /proc links of the server's descriptors 1 and 2, its standard output and standard
    // error, to see what they point at.
    for (const int stream : {1, 2}) {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(server).arg(stream));
        EXPECT_FALSE(target.contains(QStringLiteral("pipe:"))) << target.toStdString();
        EXPECT_FALSE(target.contains(QStringLiteral("socket:"))) << "a socket would be the system log";
    }
}

// A wrong old passphrase fails with the authentication message and an empty new one is refused.
// After a successful change, only the new passphrase attaches.
TEST_F(DiskImageTest, aChangedPassphraseTakesTheNewOneAndRefusesTheOld)
{
    createImage();
    const Outcome wrongOld = changePassphrase(image(), "not it", "second");
    EXPECT_FALSE(wrongOld.ok);
    EXPECT_TRUE(wrongOld.error.contains(QStringLiteral("Authentication error"))) << wrongOld.error.toStdString();
    EXPECT_FALSE(changePassphrase(image(), "first", "").ok);
    ASSERT_TRUE(changePassphrase(image(), "first", "second").ok);
    const Outcome old = attachImage(image(), mountPoint(), "first");
    EXPECT_FALSE(old.ok);
    EXPECT_TRUE(old.error.contains(QStringLiteral("Authentication error"))) << old.error.toStdString();
    attach("second");
}

TEST_F(DiskImageTest, resizeKeepsTheNewCapacityButNeverBelowTheBytesInUse)
{
    createImage();
    attach();
    ASSERT_TRUE(writeFile(insideFile(), QByteArray(300000, 'x')));
    ASSERT_TRUE(detachImage(mountPoint()).ok);
    // Measured after detaching, with 300000 bytes written inside, so `used` is at least that.
    const quint64 used = bytesInUse(image());
    EXPECT_GE(used, 300000u);
    ASSERT_TRUE(resizeImage(image(), 2 * kCapacity).ok);
    EXPECT_EQ(capacityOf(image()), 2 * kCapacity);
    // One byte less than what is stored is the largest size that cannot hold it. Given the check
    // above, `used - 1` cannot wrap below zero.
    const Outcome tooSmall = resizeImage(image(), used - 1);
    EXPECT_FALSE(tooSmall.ok);
    EXPECT_TRUE(tooSmall.error.startsWith(QStringLiteral("resize failed")));
    EXPECT_EQ(capacityOf(image()), 2 * kCapacity);
}

// createImage must refuse an existing image folder, a plain file already at the path, and an empty
// passphrase. In the last case it must leave nothing behind.
TEST_F(DiskImageTest, createNeverOverwritesWhatIsThere)
{
    createImage();
    attach();
    ASSERT_TRUE(writeFile(insideFile(), "kept"));
    ASSERT_TRUE(detachImage(mountPoint()).ok);
    const Outcome again = platform::diskimage::createImage(image(), "other", kCapacity);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.error.startsWith(QStringLiteral("create failed")));
    attach();
    EXPECT_EQ(readFile(insideFile()), "kept");

    const QString macImage = home() + QStringLiteral("/library/mac.db");
    ASSERT_TRUE(writeFile(macImage, "koly"));
    EXPECT_FALSE(platform::diskimage::createImage(macImage, "x", kCapacity).ok);
    EXPECT_EQ(readFile(macImage), "koly");
    EXPECT_FALSE(platform::diskimage::createImage(home() + QStringLiteral("/library/new.db"), "", kCapacity).ok);
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/library/new.db")));
}

// One way to spoil a freshly created image before attaching. `spoil` changes the image on disk,
// and `expected` is text the error must contain besides the common "attach failed" prefix.
struct RefusedAttach {
    const char *name;
    std::function<void(const QString &image)> spoil;
    QByteArray passphrase;
    const char *expected;
};

TEST_F(DiskImageTest, aRefusedAttachSaysWhyAndLeavesNoMountBehind)
{
    const std::vector<RefusedAttach> cases = {
        {"wrong password", [](const QString &) {}, "wrong", "Authentication error"},
        {"empty password", [](const QString &) {}, "", "password is empty"},
        {"damaged image", [](const QString &image) { QFile::remove(image + QStringLiteral("/gocryptfs.conf")); },
            "first", "damaged"},
        {"key file garbled",
            [](const QString &image) {
                const QString key = image + QStringLiteral("/gocryptfs.conf");
                // Makes gocryptfs.conf writable by its owner so the write below can replace it,
                // whatever mode it was created with.
                QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                writeFile(key, "{ not json");
            },
            "first", "attach failed"},
        {"a Mac's image file",
            [](const QString &image) {
                // The image folder is replaced by a plain file of the same name.
                QDir(image).removeRecursively();
                writeFile(image, QByteArray("koly").repeated(100));
            },
            "first", "not an image of this system"},
    };
    for (const RefusedAttach &refused : cases) {
        SCOPED_TRACE(refused.name);
        // Each case starts from a new image: the folder or the plain file left by the previous
        // case is removed first.
        QDir(image()).removeRecursively();
        QFile::remove(image());
        createImage();
        refused.spoil(image());
        const Outcome attached = attachImage(image(), mountPoint(), refused.passphrase);
        EXPECT_FALSE(attached.ok);
        EXPECT_TRUE(attached.error.startsWith(QStringLiteral("attach failed")));
        EXPECT_TRUE(attached.error.contains(QLatin1String(refused.expected))) << attached.error.toStdString();
        // The error must not reveal the image path, and no mount or mount point may be left
        // behind.
        EXPECT_FALSE(attached.error.contains(image()));
        EXPECT_FALSE(mountAt(mountPoint()).has_value());
        EXPECT_FALSE(QFileInfo::exists(mountPoint()));
    }
}

// Covers two refusals. A mount point folder that already holds a file is refused, and the file is
// kept. A mount point where the image is already attached is refused, and the first attachment
// keeps working.
TEST_F(DiskImageTest, aMountPointInUseIsRefusedAndKeepsWhatItHolds)
{
    createImage();
    QDir().mkpath(mountPoint());
    ASSERT_TRUE(writeFile(mountPoint() + QStringLiteral("/mine.txt"), "mine"));
    const Outcome busy = attachImage(image(), mountPoint(), "first");
    EXPECT_FALSE(busy.ok);
    EXPECT_TRUE(busy.error.contains(QStringLiteral("in use"))) << busy.error.toStdString();
    EXPECT_EQ(readFile(mountPoint() + QStringLiteral("/mine.txt")), "mine");
    // Emptying the folder lets the attach below take it, as an empty leftover mount point is
    // accepted.
    QFile::remove(mountPoint() + QStringLiteral("/mine.txt"));

    attach();
    ASSERT_TRUE(writeFile(insideFile(), "inside"));
    const Outcome twice = attachImage(image(), mountPoint(), "first");
    EXPECT_FALSE(twice.ok);
    EXPECT_TRUE(twice.error.contains(QStringLiteral("attached already"))) << twice.error.toStdString();
    EXPECT_EQ(readFile(insideFile()), "inside") << "the first attachment stays";
}

// Paths with a space, a newline and a leading dash must reach the tools as single arguments and
// not as options. The mount table lookups must decode them back to the same text.
TEST_F(DiskImageTest, pathsWithBlanksNewlinesAndLeadingDashesAreTakenAsThey)
{
    const QString odd = home() + QStringLiteral("/-lib rary\nx/-safebox.db");
    const QString oddMount = home() + QStringLiteral("/run/-mount point\n2");
    QDir().mkpath(home() + QStringLiteral("/-lib rary\nx"));
    ASSERT_TRUE(platform::diskimage::createImage(odd, "first", kCapacity).ok);
    const Outcome attached = attachImage(odd, oddMount, "first");
    ASSERT_TRUE(attached.ok) << attached.error.toStdString();
    EXPECT_TRUE(isAttachedAt(odd, oddMount));
    EXPECT_EQ(attachedMountPoints(odd), QStringList {oddMount});
    ASSERT_TRUE(detachImage(oddMount).ok);
    EXPECT_TRUE(attachedMountPoints(odd).isEmpty());
}

// A descriptor held open inside the mount makes a normal detach fail with `busy` set, and the
// message must not name the mount point. Force then detaches anyway, after which the old
// descriptor fails both reads and writes.
TEST_F(DiskImageTest, aDetachWithAFileOpenIsRefusedAsBusyAndForceCutsTheFileOff)
{
    createImage();
    attach();
    ASSERT_TRUE(writeFile(insideFile(), "open"));
    const int open = ::open(QFile::encodeName(insideFile()).constData(), O_RDWR);
    ASSERT_GE(open, 0);
    const Outcome busy = detachImage(mountPoint());
    EXPECT_FALSE(busy.ok);
    EXPECT_TRUE(busy.busy);
    EXPECT_TRUE(busy.error.contains(QStringLiteral("busy"))) << busy.error.toStdString();
    EXPECT_FALSE(busy.error.contains(mountPoint()));
    EXPECT_TRUE(isAttachedAt(image(), mountPoint())) << "still attached, and said so";

    const Outcome forced = detachImage(mountPoint(), DetachMode::Force);
    EXPECT_TRUE(forced.ok) << forced.error.toStdString();
    EXPECT_FALSE(forced.busy);
    EXPECT_FALSE(mountAt(mountPoint()).has_value());
    char byte = 0;
    EXPECT_LT(pread(open, &byte, 1, 0), 0) << "the contents are no longer readable through what was open";
    EXPECT_LT(pwrite(open, "x", 1, 0), 0);
    close(open);
    EXPECT_FALSE(QFileInfo::exists(mountPoint()));
}

// A forced detach takes the image out of the file system itself, in one
// unmount whether a file inside is open or not: a gentle try first would be
// refused for a busy image, a run of the tool bound to fail. The server is
// then ended, not asked to end: asked, it would go on trying to unmount what
// is no longer mounted, for a second or two, holding the detach (and a quit
// that waits for it). The file-system tool runs for that one unmount alone.
TEST_F(DiskImageTest, aForcedDetachUnmountsOnceAndLeavesTheServerNothingToUnmountAgain)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
    ASSERT_FALSE(tool.isEmpty());
    // The script appends one line to this record for each call that carries -u, holding all of
    // that call's arguments.
    const QString record = home() + QStringLiteral("/unmounts.txt");
    // An unmount is a call with the argument -u, whatever the paths hold.
    diskimagefixture::installStandInTool(QStringLiteral("fusermount3"),
        "for a in \"$@\"; do [ \"$a\" = -u ] && echo \"$*\" >>'" + QFile::encodeName(record)
            + "' && break; done\nexec '" + QFile::encodeName(tool) + "' \"$@\"\n");
    createImage();
    // The image is created once and attached again in each round. The record is cleared each
    // round, so the count below covers one forced detach.
    for (const bool fileHeldOpen : {true, false}) {
        SCOPED_TRACE(fileHeldOpen ? "a file held open inside" : "nothing open inside");
        QFile::remove(record);
        attach();
        ASSERT_TRUE(writeFile(insideFile(), "open"));
        const int open = fileHeldOpen ? ::open(QFile::encodeName(insideFile()).constData(), O_RDONLY) : -1;
        ASSERT_TRUE(!fileHeldOpen || open >= 0);
        const pid_t server = diskimagefixture::serverOf(mountPoint());
        ASSERT_GT(server, 0);

        const Outcome forced = detachImage(mountPoint(), DetachMode::Force);
        EXPECT_TRUE(forced.ok) << forced.error.toStdString();
        EXPECT_FALSE(mountAt(mountPoint()).has_value());
        // serverOf gives 0 when no server is found for the mount point.
        EXPECT_EQ(diskimagefixture::serverOf(mountPoint()), 0) << "no server stays behind";
        if (open >= 0) {
            char byte = 0;
            EXPECT_LT(pread(open, &byte, 1, 0), 0) << "the server no longer answers what was open";
            close(open);
        }
        const QList<QByteArray> unmounts = readFile(record).trimmed().split('\n');
        EXPECT_EQ(unmounts.size(), 1) << readFile(record).constData();
    }
}

// The image is already attached. A second attach is refused whether the image is named by its own
// path or through a symbolic link to its folder, and whatever mount point is asked for.
TEST_F(DiskImageTest, anImageIsNeverAttachedTwiceWhateverItsPathOrMountPoint)
{
    createImage();
    attach();
    const QString linked = home() + QStringLiteral("/linked library");
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/library"), linked));
    const QString other = home() + QStringLiteral("/other-runtime/.1234");
    for (const QString &path : {image(), linked + QStringLiteral("/safebox.db")}) {
        SCOPED_TRACE(path.toStdString());
        const Outcome again = attachImage(path, other, "first");
        EXPECT_FALSE(again.ok);
        EXPECT_TRUE(again.error.contains(QStringLiteral("attached already"))) << again.error.toStdString();
        EXPECT_FALSE(mountAt(other).has_value());
    }
    // The linked path is matched to the same image, which reports its one existing mount point.
    EXPECT_EQ(attachedMountPoints(linked + QStringLiteral("/safebox.db")), QStringList {mountPoint()});
}

// The mount table's source field must contain neither the library folder name nor HOME, yet
// isAttachedAt must still pair the image with its mount point.
TEST_F(DiskImageTest, theMountTableNamesNoPathOfTheImage)
{
    createImage();
    attach();
    const std::optional<MountEntry> entry = mountAt(mountPoint());
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->source.contains(QStringLiteral("library"))) << entry->source.toStdString();
    EXPECT_FALSE(entry->source.contains(home()));
    EXPECT_TRUE(isAttachedAt(image(), mountPoint()));
}

// A secret environment variable and a descriptor without close-on-exec exist only while attach
// runs. Afterwards, the server's /proc environ and descriptor links must show neither.
TEST_F(DiskImageTest, theServerKeepsNeitherTheEnvironmentNorTheDescriptorsOfTheProgram)
{
    createImage();
    qputenv("PAPERLOFT_TEST_SECRET", "library-secret");
    const QString held = home() + QStringLiteral("/held.txt");
    ASSERT_TRUE(writeFile(held, "held"));
    // Opened the way a library or a plug-in might: without close-on-exec.
    const int inherited = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    attach();
    close(inherited);
    qunsetenv("PAPERLOFT_TEST_SECRET");
    const pid_t server = serverOf(mountPoint());
    ASSERT_GT(server, 0);
    EXPECT_FALSE(readFile(QStringLiteral("/proc/%1/environ").arg(server)).contains("library-secret"));
    for (const QString &fd : QDir(QStringLiteral("/proc/%1/fd").arg(server)).entryList(QDir::System)) {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(server).arg(fd));
        EXPECT_NE(target, held) << "descriptor " << fd.toStdString();
    }
}

// A leftover mount point folder that holds anything, here a hidden .Thumbnail folder, is refused
// and its contents kept. Once it is empty it is taken, even though other users have been given
// read and enter rights on it.
TEST_F(DiskImageTest, aStaleMountPointIsTakenWhenEmptyAndReportedWithItsContentsKeptWhenNot)
{
    createImage();
    QDir().mkpath(mountPoint() + QStringLiteral("/.Thumbnail"));
    const Outcome refused = attachImage(image(), mountPoint(), "first");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("left alone"))) << refused.error.toStdString();
    EXPECT_TRUE(QFileInfo(mountPoint() + QStringLiteral("/.Thumbnail")).isDir());
    QDir(mountPoint()).rmdir(QStringLiteral(".Thumbnail"));
    QFile::setPermissions(mountPoint(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    attach();
    EXPECT_TRUE(checkAttached(mountPoint()).ok);
}

TEST_F(DiskImageTest, aServerThatDiedIsAnErrorToWhoeverLooks)
{
    createImage();
    attach();
    EXPECT_TRUE(checkAttached(mountPoint()).ok);
    const pid_t server = serverOf(mountPoint());
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    // Signal 0 only tests whether the process exists. The loop polls every 10 ms until the killed
    // server is gone.
    while (kill(server, 0) == 0)
        usleep(10000);
    const Outcome dead = checkAttached(mountPoint());
    EXPECT_FALSE(dead.ok);
    EXPECT_TRUE(dead.error.contains(QStringLiteral("not connected"))) << dead.error.toStdString();
    EXPECT_FALSE(AttachedFolder::open(mountPoint()).isOpen());
    EXPECT_FALSE(writeIntoAttached(mountPoint(), QStringLiteral("a.txt"), "a").ok);
}

// writeIntoAttached creates the missing .Thumbnail folder inside the image, without read rights
// for others. After a detach, the same call on the bare, empty mount point fails and writes
// nothing there, and the earlier file is still inside the image.
TEST_F(DiskImageTest, writesIntoTheImageLandInsideItAndNeverOnTheBareMountPoint)
{
    createImage();
    attach();
    const QString thumbnail = QStringLiteral(".Thumbnail/0123");
    const Outcome written = writeIntoAttached(mountPoint(), thumbnail, "preview");
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    EXPECT_EQ(readFile(mountPoint() + QLatin1Char('/') + thumbnail), "preview");
    EXPECT_EQ(QFileInfo(mountPoint() + QStringLiteral("/.Thumbnail")).permissions() & QFileDevice::ReadOther, 0);
    ASSERT_TRUE(detachImage(mountPoint()).ok);

    QDir().mkpath(mountPoint());
    const Outcome bare = writeIntoAttached(mountPoint(), thumbnail, "preview");
    EXPECT_FALSE(bare.ok);
    EXPECT_TRUE(QDir(mountPoint()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    attach();
    EXPECT_EQ(readFile(mountPoint() + QLatin1Char('/') + thumbnail), "preview");
}

// Both a plain empty folder and the root folder are refused.
TEST_F(DiskImageTest, detachRefusesWhatIsNotAnAttachedImage)
{
    QDir().mkpath(mountPoint());
    const Outcome detached = detachImage(mountPoint());
    EXPECT_FALSE(detached.ok);
    EXPECT_TRUE(detached.error.startsWith(QStringLiteral("detach failed")));
    EXPECT_FALSE(detachImage(QStringLiteral("/")).ok);
}

// Three failing tools. A script that exits 1 with no message gives "unknown error", one that exits
// 0 without mounting gives "did not appear", and a PATH naming a folder with no tool gives "cannot
// run". Each script reads its standard input to the end before it exits.
TEST_F(DiskImageTest, aToolThatFailsSilentlyOrNeverMountsIsAFailure)
{
    createImage();
    diskimagefixture::installStandInTool(QStringLiteral("gocryptfs"), "cat >/dev/null\nexit 1\n");
    const Outcome failed = attachImage(image(), mountPoint(), "first");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.contains(QStringLiteral("unknown error"))) << failed.error.toStdString();
    EXPECT_FALSE(changePassphrase(image(), "first", "second").ok);
    EXPECT_FALSE(platform::diskimage::createImage(image() + QStringLiteral("2"), "first", kCapacity).ok);

    diskimagefixture::installStandInTool(QStringLiteral("gocryptfs"), "cat >/dev/null\nexit 0\n");
    const Outcome unmounted = attachImage(image(), mountPoint(), "first");
    EXPECT_FALSE(unmounted.ok);
    EXPECT_TRUE(unmounted.error.contains(QStringLiteral("did not appear"))) << unmounted.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(image() + QStringLiteral("3")));
    // A tool that exits 0 but writes nothing must not count as having created an image.
    EXPECT_FALSE(platform::diskimage::createImage(image() + QStringLiteral("3"), "first", kCapacity).ok)
        << "a created image must hold its key file";

    qputenv("PATH", "/nonexistent");
    const Outcome missing = attachImage(image(), mountPoint(), "first");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("cannot run"))) << missing.error.toStdString();
}

TEST_F(DiskImageTest, aHungToolIsStoppedAndLeavesNoMount)
{
    createImage();
    // Lowers the tool timeout to 300 ms, so the sleeping script is stopped quickly.
    setToolTimeoutForTesting(std::chrono::milliseconds(300));
    diskimagefixture::installStandInTool(QStringLiteral("gocryptfs"), "exec sleep 600\n");
    const Outcome hung = attachImage(image(), mountPoint(), "first");
    EXPECT_FALSE(hung.ok);
    EXPECT_TRUE(hung.error.contains(QStringLiteral("did not finish in time"))) << hung.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(mountPoint()));
}

TEST_F(DiskImageTest, thePassphraseReachesTheToolOnlyOnItsStandardInput)
{
    const QString record = home() + QStringLiteral("/record.txt");
    // The script appends every argument and the whole environment to the record, then runs
    // gocryptfs itself. So create, attach, change and a second attach must each pass the
    // passphrase on standard input alone.
    diskimagefixture::installStandInTool(QStringLiteral("gocryptfs"),
        "{ printf '%s\\n' \"$@\"; env; } >>'" + QFile::encodeName(record) + "'\nexec /usr/bin/gocryptfs \"$@\"\n");
    const QByteArray passphrase = "0123456789abcdef0123456789abcdef";
    const QByteArray changed = "fedcba9876543210fedcba9876543210";
    createImage(passphrase);
    attach(passphrase);
    ASSERT_TRUE(detachImage(mountPoint()).ok);
    ASSERT_TRUE(changePassphrase(image(), passphrase, changed).ok);
    attach(changed);
    const QByteArray recorded = readFile(record);
    EXPECT_TRUE(recorded.contains("-passwd")) << "every command went through the stand-in";
    EXPECT_FALSE(recorded.contains(passphrase));
    EXPECT_FALSE(recorded.contains(changed));
}

} // namespace
