#include "SafeBoxTestSupport.h"

#include "metadata/FileMetaBackup.h"
#include "safebox/SafeBoxCopy.h"
#include "safebox/SafeBoxFileWorker.h"
#include "testsupport/Capabilities.h"
#include "testsupport/ImmutableFile.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>

// A document moved into the SafeBox goes in whole or stays where it was: an
// original that cannot be removed, or that changed after its copy began,
// stays in the library with its copy in the SafeBox beside it, and the
// result says which and why.
namespace {

using namespace safeboxtest;

SafeBoxFileWorker::Result moveInto(const QString &image, const QString &folder, const QStringList &sources,
    std::function<void(const QString &)> beforeOriginalGoes = {})
{
    bool done = false;
    SafeBoxFileWorker::Result moved;
    auto worker = std::make_shared<SafeBoxFileWorker>(image, folder);
    worker->setBeforeOriginalGoes(std::move(beforeOriginalGoes));
    worker->copyFiles(sources, true, {}, [&](const SafeBoxFileWorker::Result &result) {
        moved = result;
        done = true;
    });
    pumpUntil([&] { return done; });
    return moved;
}

QString outside(const QString &name)
{
    return testsupport::homePath() + QStringLiteral("/outside/") + name;
}

QString source(const QString &name, const QByteArray &content)
{
    return testsupport::writeFile(QStringLiteral("outside/") + name, content);
}

QByteArray linkTarget(const QString &path)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return length < 0 ? QByteArray() : target.left(length);
}

bool setModified(const QString &path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Writes over the file's bytes where they are, as a program saving in place
// does: the same file, of the same size.
bool rewriteInPlace(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.write(content) == content.size();
}

// Adds to a file the moment something first reads it, and only then lets
// that read go on: a program writing to a document while it is copied. The
// system holds every read of the file until this answers it (a permission
// event of the file-access notices), so the write always falls inside the
// copy.
class WriteOnFirstRead {
public:
    WriteOnFirstRead(const QString &path, const QByteArray &more)
        : path_(path)
        , more_(more)
    {
        notices_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (notices_ < 0 || pipe2(stop_, O_CLOEXEC) != 0
            || fanotify_mark(notices_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, QFile::encodeName(path).constData())
                != 0) {
            missing_ = QStringLiteral("cannot hold the reads of a file here (%1)").arg(strerror(errno));
            return;
        }
        listener_ = std::thread([this] { answer(); });
    }
    ~WriteOnFirstRead()
    {
        if (listener_.joinable()) {
            const char stop = 0;
            (void)!write(stop_[1], &stop, 1);
            listener_.join();
        }
        for (const int fd : {notices_, stop_[0], stop_[1]}) {
            if (fd >= 0)
                close(fd);
        }
    }
    WriteOnFirstRead(const WriteOnFirstRead &) = delete;
    WriteOnFirstRead &operator=(const WriteOnFirstRead &) = delete;

    // Why this machine cannot hold a read; empty when it can.
    QString missing() const { return missing_; }
    bool wrote() const { return wrote_; }

private:
    void answer()
    {
        for (;;) {
            pollfd watched[2] = {{notices_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(watched, 2, -1) < 0 && errno != EINTR)
                return;
            if (watched[1].revents)
                return;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t length = read(notices_, buffer, sizeof(buffer));
            for (auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
                 length > 0 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                if (!wrote_.exchange(true)) {
                    QFile file(path_);
                    EXPECT_TRUE(file.open(QIODevice::Append) && file.write(more_) == more_.size());
                }
                const fanotify_response allowed {event->fd, FAN_ALLOW};
                (void)!write(notices_, &allowed, sizeof(allowed));
                close(event->fd);
            }
        }
    }

    QString path_;
    QByteArray more_;
    int notices_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<bool> wrote_ {false};
    QString missing_;
    std::thread listener_;
};

// What keeps an original where it is.
enum class Keeper {
    ImmutableFile,
    ReadOnlyMount,
    PackageHoldingAnImmutableFile,
    // What the package holds could go, the package itself not.
    PackageInALockedFolder,
    // Its folder takes new entries and lets none go.
    PackageInAnAppendOnlyFolder,
    PackageHoldingAnAppendOnlyFolder,
    ReadOnlyFolder
};

struct KeeperCase {
    const char *name;
    Keeper keeper;
};

// Names the case in a failure.
void PrintTo(const KeeperCase &one, std::ostream *out)
{
    *out << one.name;
}

class SafeBoxMoveStays : public SafeBoxFixture, public testing::WithParamInterface<KeeperCase> {
protected:
    void TearDown() override
    {
        // The backup queued again for an original that stayed is written
        // while it is there, not in a later test.
        FileMetaBackup::flushBackups();
        locks_.clear();
        if (!readOnlyFolder_.isEmpty())
            chmod(QFile::encodeName(readOnlyFolder_).constData(), 0755);
    }

    // The original "kept.pdf" (a package of that name for a package), made
    // so that it cannot be removed; why this machine cannot, or empty.
    QString makeUnremovable(Keeper keeper, QString *path)
    {
        switch (keeper) {
        case Keeper::ImmutableFile:
            *path = source(QStringLiteral("kept.pdf"), "kept");
            return lock(*path);
        case Keeper::ReadOnlyMount: {
            const QString mount = outside(QStringLiteral("disk"));
            QDir().mkpath(mount);
            if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=1m") != 0)
                return QStringLiteral("cannot mount a file system here (%1)").arg(strerror(errno));
            *path = source(QStringLiteral("disk/kept.pdf"), "kept");
            if (::mount(nullptr, QFile::encodeName(mount).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return QStringLiteral("cannot make a mount read-only here (%1)").arg(strerror(errno));
            return {};
        }
        case Keeper::PackageHoldingAnImmutableFile:
            source(QStringLiteral("kept.pdf/a.txt"), "a");
            source(QStringLiteral("kept.pdf/z.txt"), "z");
            *path = outside(QStringLiteral("kept.pdf"));
            return lock(source(QStringLiteral("kept.pdf/m.txt"), "kept"));
        case Keeper::PackageInALockedFolder:
            source(QStringLiteral("locked/kept.pdf/a.txt"), "a");
            source(QStringLiteral("locked/kept.pdf/m.txt"), "kept");
            *path = outside(QStringLiteral("locked/kept.pdf"));
            return lock(outside(QStringLiteral("locked")));
        case Keeper::PackageInAnAppendOnlyFolder:
            source(QStringLiteral("appending/kept.pdf/a.txt"), "a");
            source(QStringLiteral("appending/kept.pdf/m.txt"), "kept");
            *path = outside(QStringLiteral("appending/kept.pdf"));
            return lock(outside(QStringLiteral("appending")), FS_APPEND_FL);
        case Keeper::PackageHoldingAnAppendOnlyFolder:
            source(QStringLiteral("kept.pdf/a.txt"), "a");
            source(QStringLiteral("kept.pdf/m.txt"), "kept");
            *path = outside(QStringLiteral("kept.pdf"));
            return lock(QFileInfo(source(QStringLiteral("kept.pdf/inner/z.txt"), "z")).path(), FS_APPEND_FL);
        case Keeper::ReadOnlyFolder:
            if (geteuid() == 0)
                return QStringLiteral("runs as root, whom a read-only folder does not stop");
            *path = source(QStringLiteral("locked/kept.pdf"), "kept");
            readOnlyFolder_ = outside(QStringLiteral("locked"));
            chmod(QFile::encodeName(readOnlyFolder_).constData(), 0555);
            return {};
        }
        return {};
    }

private:
    QString lock(const QString &path, int flag = FS_IMMUTABLE_FL)
    {
        locks_.push_back(std::make_unique<testsupport::ImmutableFile>(path, flag));
        return locks_.back()->missing();
    }

    std::vector<std::unique_ptr<testsupport::ImmutableFile>> locks_;
    QString readOnlyFolder_;
};

// An original that cannot be removed has not moved: it stays where it was,
// readable, its copy stays in the SafeBox, and the result names it with the
// reason; the documents around it move.
TEST_P(SafeBoxMoveStays, anOriginalThatCannotBeRemovedStaysAndIsNamed)
{
    const QString first = source(QStringLiteral("first.pdf"), "1");
    QString kept;
    SKIP_UNLESS_CAPABLE(makeUnremovable(GetParam().keeper, &kept));
    const QString last = source(QStringLiteral("last.pdf"), "3");
    const QString folder = attach();

    const SafeBoxFileWorker::Result moved = moveInto(image(), folder, {first, kept, last});
    EXPECT_EQ(moved.handled, (QList<int> {0, 2}));
    EXPECT_EQ(moved.stayed, QList<int> {1});
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(last));
    const QString lockedPart = QFileInfo(kept).isDir() ? QStringLiteral("/m.txt") : QString();
    EXPECT_EQ(readFile(kept + lockedPart), "kept") << "the original is where it was, readable";
    if (!lockedPart.isEmpty()) {
        EXPECT_EQ(readFile(kept + QStringLiteral("/a.txt")), "a") << "the package stays whole";
    }
    EXPECT_EQ(readFile(folder + QStringLiteral("/kept.pdf") + lockedPart), "kept") << "its copy stays in the SafeBox";
    EXPECT_TRUE(
        moved.error.contains(QStringLiteral("\"kept.pdf\" stays in the library because its file could not be deleted")))
        << moved.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keepers, SafeBoxMoveStays,
    testing::Values(KeeperCase {"ImmutableFile", Keeper::ImmutableFile},
        KeeperCase {"ReadOnlyMount", Keeper::ReadOnlyMount},
        KeeperCase {"PackageHoldingAnImmutableFile", Keeper::PackageHoldingAnImmutableFile},
        KeeperCase {"PackageInALockedFolder", Keeper::PackageInALockedFolder},
        KeeperCase {"PackageInAnAppendOnlyFolder", Keeper::PackageInAnAppendOnlyFolder},
        KeeperCase {"PackageHoldingAnAppendOnlyFolder", Keeper::PackageHoldingAnAppendOnlyFolder},
        KeeperCase {"ReadOnlyFolder", Keeper::ReadOnlyFolder}),
    [](const testing::TestParamInfo<KeeperCase> &info) { return std::string(info.param.name); });

using SafeBoxMoveChecks = SafeBoxFixture;

// A document written to after its copy began is no longer what its copy
// holds: it stays, with what was written, and the result says so. The
// change comes between the copy and the check, where a program saving in
// place would make it.
TEST_F(SafeBoxMoveChecks, anOriginalChangedDuringItsMoveStaysWithWhatWasWritten)
{
    struct Case {
        const char *name;
        // Changes the original at the moment it would go.
        std::function<bool(const QString &original)> change;
        // The part of the original that changed ("" for a plain file).
        const char *part;
        QByteArray written;
    };
    const std::vector<Case> cases = {
        {"rewritten in place", [](const QString &p) { return rewriteInPlace(p, "after!"); }, "", "after!"},
        {"rewritten in place, its modification time put back",
            [](const QString &p) { return rewriteInPlace(p, "after!") && setModified(p, 1000000000); }, "", "after!"},
        {"replaced under its name",
            [](const QString &p) {
                return writeFile(p + QStringLiteral(".new"), "after!")
                    && rename(
                           QFile::encodeName(p + QStringLiteral(".new")).constData(), QFile::encodeName(p).constData())
                    == 0;
            },
            "", "after!"},
        {"given a new file inside its package",
            [](const QString &p) { return writeFile(p + QStringLiteral("/new.txt"), "after!"); }, "/new.txt", "after!"},
    };
    QStringList originals;
    for (const Case &one : cases) {
        const QString name = QString::fromLatin1(one.name).replace(u' ', u'-').remove(u',');
        const QString original = *one.part ? outside(name) : source(name, "before");
        if (*one.part)
            source(name + QStringLiteral("/TXT.rtf"), "before");
        // Its last change long past, so that only a change now shows.
        ASSERT_TRUE(setModified(original, 1000000000));
        originals.append(original);
    }
    const QString unchanged = source(QStringLiteral("unchanged.pdf"), "same");
    const QString folder = attach();

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &one = cases[i];
        SCOPED_TRACE(one.name);
        const QString &original = originals[qsizetype(i)];
        bool changed = false;
        const SafeBoxFileWorker::Result moved
            = moveInto(image(), folder, {original, unchanged}, [&](const QString &going) {
                  if (going == original)
                      changed = one.change(going);
              });
        ASSERT_TRUE(changed);
        EXPECT_EQ(moved.handled, QList<int> {1});
        EXPECT_EQ(moved.stayed, QList<int> {0});
        EXPECT_EQ(readFile(original + QLatin1String(one.part)), one.written) << "what was written is kept";
        const QString copy = folder + u'/' + original.section(u'/', -1);
        EXPECT_NE(readFile(copy + QLatin1String(one.part)), one.written) << "the copy is from before";
        EXPECT_TRUE(moved.error.contains(QStringLiteral("\"%1\" stays in the library because it changed while it "
                                                        "was moved")
                                             .arg(original.section(u'/', -1))))
            << moved.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(unchanged));
        writeFile(unchanged, "same");
    }
}

// A document written to while it is copied is not copied, and the result
// names it with the reason; it stays where it was with what was written, and
// the documents around it move.
TEST_F(SafeBoxMoveChecks, aDocumentWrittenToDuringItsCopyIsNamedWithTheReason)
{
    const QByteArray before(1 << 20, 'w');
    const QString written = source(QStringLiteral("written.pdf"), before);
    const QString plain = source(QStringLiteral("plain.pdf"), "p");
    WriteOnFirstRead writer(written, "more");
    SKIP_UNLESS_CAPABLE(writer.missing());
    const QString folder = attach();

    const SafeBoxFileWorker::Result moved = moveInto(image(), folder, {written, plain});
    ASSERT_TRUE(writer.wrote());
    EXPECT_EQ(moved.handled, QList<int> {1});
    EXPECT_EQ(moved.notCopied, QList<int> {0});
    EXPECT_TRUE(moved.error.contains(
        QStringLiteral("Not copied: \"written.pdf\" because it changed while it was being copied")))
        << moved.error.toStdString();
    EXPECT_EQ(readFile(written), before + "more") << "what was written is kept";
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/written.pdf")));
    EXPECT_FALSE(QFileInfo::exists(plain));
}

// A package's links go into the SafeBox as the links they are, wherever they
// point, before the package leaves.
TEST_F(SafeBoxMoveChecks, aPackageMovesWithItsLinks)
{
    const QString package = outside(QStringLiteral("notes.rtfd"));
    source(QStringLiteral("notes.rtfd/TXT.rtf"), "text");
    source(QStringLiteral("notes.rtfd/inner/cover.png"), "png");
    const QList<std::pair<QString, QByteArray>> links {
        {QStringLiteral("/same.rtf"), "TXT.rtf"},
        {QStringLiteral("/inner/up"), ".."},
        {QStringLiteral("/elsewhere"), QFile::encodeName(outside(QStringLiteral("other.pdf")))},
        {QStringLiteral("/nowhere"), "missing/file"},
    };
    for (const auto &[name, target] : links)
        ASSERT_EQ(symlink(target.constData(), QFile::encodeName(package + name).constData()), 0) << strerror(errno);
    const QString folder = attach();

    const SafeBoxFileWorker::Result moved = moveInto(image(), folder, {package});
    EXPECT_EQ(moved.handled, QList<int> {0}) << moved.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(package));
    const QString copy = folder + QStringLiteral("/notes.rtfd");
    for (const auto &[name, target] : links) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QFileInfo(copy + name).isSymLink());
        EXPECT_EQ(linkTarget(copy + name), target);
    }
    EXPECT_EQ(readFile(copy + QStringLiteral("/same.rtf")), "text");
    EXPECT_EQ(readFile(copy + QStringLiteral("/inner/cover.png")), "png");
}

// A change within the clock's tick in which the copy began may leave the
// file's times as they were: such a file is compared by its bytes.
TEST(SafeBoxCopyCheck, aFileChangedWithinTheTickOfItsCopyIsComparedByItsBytes)
{
    const QString original = testsupport::writeFile(QStringLiteral("outside/report.pdf"), "before");
    const QString box = testsupport::homePath() + QStringLiteral("/box");
    ASSERT_TRUE(QDir().mkpath(box));
    const int folder = open(QFile::encodeName(box).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const safeboxcopy::Outcome copied = safeboxcopy::copyUnnamed(folder, original);
    ASSERT_TRUE(copied.ok()) << copied.error.toStdString();
    ASSERT_EQ(copied.source.size(), 1U);
    safeboxcopy::SourceState sameTick = copied.source;
    sameTick.front().fresh = true;
    EXPECT_EQ(safeboxcopy::changeSinceCopy(original, sameTick, folder, copied.name), QString())
        << "the same bytes are the same document";

    ASSERT_TRUE(rewriteInPlace(original, "after!"));
    struct stat now { };
    ASSERT_EQ(stat(QFile::encodeName(original).constData(), &now), 0);
    // As the file system may have stamped it: with the times it had.
    sameTick.front().modified = now.st_mtim;
    sameTick.front().changed = now.st_ctim;
    EXPECT_FALSE(safeboxcopy::changeSinceCopy(original, sameTick, folder, copied.name).isEmpty());
    safeboxcopy::discardCopy(folder, copied.name);
    close(folder);
}

} // namespace
