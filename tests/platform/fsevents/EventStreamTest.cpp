#include "platform/fsevents/EventStream.h"
#include "testsupport/Capabilities.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace platform::fsevents;
using namespace std::chrono_literals;

namespace {

// A stream over a folder under HOME that gathers what it reports.
class EventStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = testsupport::homePath() + QStringLiteral("/Watched");
        QDir().mkpath(root_);
    }

    void startStream(StreamOptions options = {})
    {
        stream_ = std::make_unique<EventStream>(
            QStringList {root_ + QLatin1Char('/')},
            [this](const std::vector<Event> &events) {
                ++batches_;
                for (const Event &event : events)
                    events_.push_back(event);
            },
            std::move(options));
        ASSERT_TRUE(stream_->start());
        ASSERT_TRUE(stream_->waitForWatches(30s));
    }

    // Runs the main loop until an event for `path` with all of `flags` came.
    bool waitForEvent(const QString &path, quint32 flags, std::chrono::milliseconds timeout = 10s)
    {
        const QDeadlineTimer deadline(timeout);
        while (!deadline.hasExpired()) {
            if (hasEvent(path, flags))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return hasEvent(path, flags);
    }

    bool hasEvent(const QString &path, quint32 flags) const
    {
        return std::any_of(events_.begin(), events_.end(),
            [&](const Event &event) { return event.path == path && (event.flags & flags) == flags; });
    }

    int countEvents(const QString &path) const
    {
        return int(
            std::count_if(events_.begin(), events_.end(), [&](const Event &event) { return event.path == path; }));
    }

    QString root_;
    std::unique_ptr<EventStream> stream_;
    std::vector<Event> events_;
    int batches_ = 0;
};

void writeInPieces(const QString &path, int pieces)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < pieces; ++i) {
        file.write("piece");
        file.flush();
    }
}

// Runs a test of this program again through unshare with `arguments`, with
// `variable` set so that it does its part there; fails with its output.
void runAgainUnder(const char *variable, const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("unshare"), arguments);
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                   << child.readAllStandardError().toStdString();
}

// The main loop does not run while the files are made, so the kernel's
// queue (16,384 events by default) fills up and what follows is lost.
void overflowTheQueue(const QString &folder)
{
    for (int i = 0; i < 17000; ++i) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/f%1.pdf").arg(i));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

TEST_F(EventStreamTest, FileWrittenInPiecesIsOneEventWhenClosed)
{
    startStream();
    const QString path = root_ + QStringLiteral("/a.pdf");
    writeInPieces(path, 50);
    ASSERT_TRUE(waitForEvent(path, kItemIsFile | kItemModified));
    EXPECT_EQ(countEvents(path), 1);
}

TEST_F(EventStreamTest, FolderMadeAfterStartIsWatchedAndReported)
{
    startStream();
    const QString folder = root_ + QStringLiteral("/New/Deeper");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder made first is walked once watched, and reported for a rescan.
    ASSERT_TRUE(waitForEvent(root_ + QStringLiteral("/New"), kMustScanSubDirs | kItemIsDir));
    ASSERT_TRUE(stream_->waitForWatches(10s));
    const QString file = folder + QStringLiteral("/b.pdf");
    testsupport::writeFile(file.mid(testsupport::homePath().size() + 1), "x");
    EXPECT_TRUE(waitForEvent(file, kItemIsFile | kItemModified));
}

TEST_F(EventStreamTest, FolderMovedInIsWatched)
{
    const QString outside = testsupport::homePath() + QStringLiteral("/Outside/Inner");
    QDir().mkpath(outside);
    startStream();
    const QString moved = root_ + QStringLiteral("/Outside");
    ASSERT_TRUE(QDir().rename(testsupport::homePath() + QStringLiteral("/Outside"), moved));
    ASSERT_TRUE(waitForEvent(moved, kMustScanSubDirs));
    ASSERT_TRUE(stream_->waitForWatches(10s));
    const QString file = moved + QStringLiteral("/Inner/c.pdf");
    testsupport::writeFile(file.mid(testsupport::homePath().size() + 1), "x");
    EXPECT_TRUE(waitForEvent(file, kItemModified));
}

TEST_F(EventStreamTest, HiddenExcludedAndLinkedFoldersAreNotWatched)
{
    QDir().mkpath(root_ + QStringLiteral("/.hiddenFolder"));
    QDir().mkpath(root_ + QStringLiteral("/Library"));
    QDir().mkpath(root_ + QStringLiteral("/Listed"));
    testsupport::writeFile(QStringLiteral("Watched/.hidden"), "Listed\n");
    const QString elsewhere = testsupport::homePath() + QStringLiteral("/Elsewhere");
    QDir().mkpath(elsewhere);
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(root_ + "/Link").constData()), 0);
    // A link back to the root would loop forever if it were followed.
    ASSERT_EQ(::symlink(QFile::encodeName(root_).constData(), QFile::encodeName(root_ + "/Loop").constData()), 0);
    StreamOptions options;
    options.excludedFolders = {root_ + QStringLiteral("/Library")};
    startStream(options);
    EXPECT_EQ(stream_->watchCount(), 1);
}

TEST_F(EventStreamTest, FolderNoLongerListedAsHiddenIsWatched)
{
    QDir().mkpath(root_ + QStringLiteral("/Listed"));
    testsupport::writeFile(QStringLiteral("Watched/.hidden"), "Listed\n");
    startStream();
    ASSERT_EQ(stream_->watchCount(), 1);
    testsupport::writeFile(QStringLiteral("Watched/.hidden"), "");
    ASSERT_TRUE(waitForEvent(root_ + QStringLiteral("/.hidden"), kItemIsFile | kItemModified));
    ASSERT_TRUE(stream_->waitForWatches(10s));
    const QString file = root_ + QStringLiteral("/Listed/a.pdf");
    testsupport::writeFile(QStringLiteral("Watched/Listed/a.pdf"), "x");
    EXPECT_TRUE(waitForEvent(file, kItemIsFile | kItemModified));
}

TEST_F(EventStreamTest, DeletedRootIsReportedAsChanged)
{
    startStream();
    ASSERT_TRUE(QDir(root_).removeRecursively());
    EXPECT_TRUE(waitForEvent(root_, kRootChanged | kMustScanSubDirs));
}

// A root moved away and back, or deleted and made again, is reported when
// it is back and watched again; where it went while away is not watched.
TEST_F(EventStreamTest, RootThatComesBackIsReportedAndWatchedAgain)
{
    const QString away = testsupport::homePath() + QStringLiteral("/Away");
    const struct {
        const char *name;
        std::function<bool()> leave, comeBack;
    } cases[] = {
        {"moved", [&] { return QDir().rename(root_, away); }, [&] { return QDir().rename(away, root_); }},
        {"remade", [&] { return QDir(root_).removeRecursively(); }, [&] { return QDir().mkpath(root_); }},
    };
    QDir().mkpath(root_ + QStringLiteral("/Sub"));
    startStream();
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        events_.clear();
        ASSERT_TRUE(test.leave());
        ASSERT_TRUE(waitForEvent(root_, kRootChanged));
        testsupport::writeFile(QStringLiteral("Away/Sub/there.pdf"), "x");
        events_.clear();
        ASSERT_TRUE(test.comeBack());
        EXPECT_TRUE(waitForEvent(root_, kRootChanged | kMustScanSubDirs));
        ASSERT_TRUE(stream_->waitForWatches(30s));
        testsupport::writeFile(QStringLiteral("Watched/here.pdf"), "x");
        EXPECT_TRUE(waitForEvent(root_ + QStringLiteral("/here.pdf"), kItemIsFile | kItemModified));
        EXPECT_EQ(countEvents(root_ + QStringLiteral("/Sub/there.pdf")), 0);
    }
}

// A root on a disk is back when the disk is mounted again, though nothing
// changes in the folders above it. Memory file systems, mounted in a mount
// namespace of the test's own, stand for the disk; the second is made
// elsewhere and moved into place, as a disk comes with its folders.
TEST_F(EventStreamTest, RootOnADiskMountedAgainIsReported)
{
    if (qEnvironmentVariableIsSet("PAPERLOFT_MOUNT_NAMESPACE")) {
        const QString media = testsupport::homePath() + QStringLiteral("/Media");
        const QString staging = testsupport::homePath() + QStringLiteral("/Staging");
        QDir().mkpath(media);
        QDir().mkpath(staging);
        const auto mountDisk = [](const QString &at) {
            return ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, nullptr) == 0
                && QDir().mkpath(at + QStringLiteral("/Watched"));
        };
        ASSERT_TRUE(mountDisk(media));
        // The temporary HOME is removed whole only once nothing is mounted in it.
        const std::shared_ptr<void> unmountAtEnd(nullptr, [&](void *) {
            for (const QString &folder : {media, staging})
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        });
        root_ = media + QStringLiteral("/Watched");
        startStream();
        ASSERT_EQ(::umount2(QFile::encodeName(media).constData(), 0), 0) << std::strerror(errno);
        ASSERT_TRUE(waitForEvent(root_, kRootChanged));
        events_.clear();
        ASSERT_TRUE(mountDisk(staging));
        ASSERT_EQ(::mount(QFile::encodeName(staging).constData(), QFile::encodeName(media).constData(), nullptr,
                      MS_MOVE, nullptr),
            0)
            << std::strerror(errno);
        EXPECT_TRUE(waitForEvent(root_, kRootChanged | kMustScanSubDirs));
        return;
    }
    SKIP_UNLESS_CAPABLE(testsupport::missingUserNamespaces());
    runAgainUnder("PAPERLOFT_MOUNT_NAMESPACE",
        {QStringLiteral("-Urm"), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=EventStreamTest.RootOnADiskMountedAgainIsReported")});
}

// A disk mounted over a root, or unmounted from under it, leaves the folders
// above untouched: the root is reported all the same, and watched on the
// disk it is on now. A memory file system, mounted in a mount namespace of
// the test's own and bound over the root, stands for the disk.
TEST_F(EventStreamTest, RootADiskIsMountedOverOrUnmountedFromIsReported)
{
    if (qEnvironmentVariableIsSet("PAPERLOFT_MOUNT_NAMESPACE")) {
        const QString disk = testsupport::homePath() + QStringLiteral("/Disk");
        QDir().mkpath(disk);
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, nullptr), 0)
            << std::strerror(errno);
        const auto mountOverRoot = [&] {
            return ::mount(QFile::encodeName(disk).constData(), QFile::encodeName(root_).constData(), nullptr, MS_BIND,
                       nullptr)
                == 0;
        };
        ASSERT_TRUE(mountOverRoot()) << std::strerror(errno);
        const std::shared_ptr<void> unmountAtEnd(nullptr, [&](void *) {
            for (const QString &folder : {root_, disk})
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        });
        startStream();
        ASSERT_EQ(::umount2(QFile::encodeName(root_).constData(), 0), 0) << std::strerror(errno);
        ASSERT_TRUE(waitForEvent(root_, kRootChanged));
        ASSERT_TRUE(stream_->waitForWatches(30s));
        events_.clear();
        ASSERT_TRUE(mountOverRoot()) << std::strerror(errno);
        EXPECT_TRUE(waitForEvent(root_, kRootChanged | kMustScanSubDirs));
        ASSERT_TRUE(stream_->waitForWatches(30s));
        testsupport::writeFile(QStringLiteral("Watched/on the disk.pdf"), "x");
        EXPECT_TRUE(waitForEvent(root_ + QStringLiteral("/on the disk.pdf"), kItemIsFile | kItemModified));
        return;
    }
    SKIP_UNLESS_CAPABLE(testsupport::missingUserNamespaces());
    runAgainUnder("PAPERLOFT_MOUNT_NAMESPACE",
        {QStringLiteral("-Urm"), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=EventStreamTest.RootADiskIsMountedOverOrUnmountedFromIsReported")});
}

TEST_F(EventStreamTest, OverflowWhileTheReaderIsHeldReportsTheRoot)
{
    startStream();
    overflowTheQueue(root_);
    EXPECT_TRUE(waitForEvent(root_, kMustScanSubDirs | kItemIsDir));
}

TEST_F(EventStreamTest, FolderMovedWhileEventsWereLostIsKnownByItsNewPath)
{
    QDir().mkpath(root_ + QStringLiteral("/Before/Inner"));
    QDir().mkpath(root_ + QStringLiteral("/Many"));
    startStream();
    overflowTheQueue(root_ + QStringLiteral("/Many"));
    ASSERT_TRUE(QDir().rename(root_ + QStringLiteral("/Before"), root_ + QStringLiteral("/After")));
    ASSERT_TRUE(waitForEvent(root_, kMustScanSubDirs | kItemIsDir));
    ASSERT_TRUE(stream_->waitForWatches(30s));
    events_.clear();
    testsupport::writeFile(QStringLiteral("Watched/After/Inner/a.pdf"), "x");
    EXPECT_TRUE(waitForEvent(root_ + QStringLiteral("/After/Inner/a.pdf"), kItemIsFile | kItemModified));
    EXPECT_EQ(countEvents(root_ + QStringLiteral("/Before/Inner/a.pdf")), 0);
}

TEST_F(EventStreamTest, ManyEventsInOneLatencyAreOneBatch)
{
    StreamOptions options;
    options.latency = 2000ms;
    startStream(options);
    for (int i = 0; i < 5; ++i)
        testsupport::writeFile(QStringLiteral("Watched/g%1.pdf").arg(i), "x");
    ASSERT_TRUE(waitForEvent(root_ + QStringLiteral("/g4.pdf"), kItemModified));
    EXPECT_EQ(batches_, 1);
}

// Whoever asks has heard of every change made before it asked, without
// running the main loop and without the latency.
TEST_F(EventStreamTest, DeliveredNowHandsOverEveryChangeMadeSoFar)
{
    StreamOptions options;
    options.latency = 2000ms;
    startStream(options);
    testsupport::writeFile(QStringLiteral("Watched/first.pdf"), "x");
    ASSERT_TRUE(waitForEvent(root_ + QStringLiteral("/first.pdf"), kItemModified));
    testsupport::writeFile(QStringLiteral("Watched/second.pdf"), "x");
    ASSERT_TRUE(QFile::rename(root_ + QStringLiteral("/second.pdf"), root_ + QStringLiteral("/moved.pdf")));
    stream_->deliverNow();
    EXPECT_TRUE(hasEvent(root_ + QStringLiteral("/second.pdf"), kItemRenamed));
    EXPECT_TRUE(hasEvent(root_ + QStringLiteral("/moved.pdf"), kItemRenamed));
    EXPECT_EQ(batches_, 2);
}

// The per-user watch limit is met for real, in a private user namespace
// whose limit is set low: the test runs itself again in such a namespace.
TEST_F(EventStreamTest, WatchLimitReportsTheRootPeriodically)
{
    if (qEnvironmentVariableIsSet("PAPERLOFT_LOW_WATCH_LIMIT")) {
        for (int i = 0; i < 40; ++i)
            QDir().mkpath(root_ + QStringLiteral("/Sub%1").arg(i));
        StreamOptions options;
        options.unwatchedRootInterval = 300ms;
        startStream(options);
        EXPECT_LT(stream_->watchCount(), 40);
        events_.clear();
        EXPECT_TRUE(waitForEvent(root_, kMustScanSubDirs));
        events_.clear();
        EXPECT_TRUE(waitForEvent(root_, kMustScanSubDirs));
        return;
    }
    // The limit is lowered inside a user namespace of the test's own.
    SKIP_UNLESS_CAPABLE(testsupport::missingUserNamespaces());
    runAgainUnder("PAPERLOFT_LOW_WATCH_LIMIT",
        {QStringLiteral("-Ur"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("echo 10 > /proc/sys/user/max_inotify_watches && exec \"$0\" "
                           "--gtest_filter=EventStreamTest.WatchLimitReportsTheRootPeriodically"),
            QCoreApplication::applicationFilePath()});
}

} // namespace
