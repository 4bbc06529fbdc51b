#include "SafeBoxTestSupport.h"

#include "safebox/SafeBoxFileWorker.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// The calls that flush, name and remove files, of the whole test program:
// its own definitions come before the C library's, so while a test records,
// each one is noted in the order the system saw it (a flush and a naming once
// done, a removal before it begins) with the identity of what it touched,
// and then handed on to the C library.
namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity &) const = default;
};

struct Call {
    enum Kind { Flush, Name, Remove } kind;
    Identity identity;
};

class CallLog {
public:
    void add(Call::Kind kind, const struct stat &info)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({kind, {info.st_dev, info.st_ino}});
    }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

std::atomic<CallLog *> recording {nullptr};

template<typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void noteAt(Call::Kind kind, int folder, const char *name)
{
    struct stat info { };
    if (CallLog *log = recording.load(); log && fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        log->add(kind, info);
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    const int result = real(fd);
    struct stat info { };
    if (CallLog *log = recording.load(); log && result == 0 && fstat(fd, &info) == 0)
        log->add(Call::Flush, info);
    return result;
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0)
        noteAt(Call::Name, toFolder, to);
    return result;
}

int unlink(const char *path)
{
    static const auto real = next<int (*)(const char *)>("unlink");
    noteAt(Call::Remove, AT_FDCWD, path);
    return real(path);
}

int unlinkat(int folder, const char *path, int flags)
{
    static const auto real = next<int (*)(int, const char *, int)>("unlinkat");
    noteAt(Call::Remove, folder, path);
    return real(folder, path, flags);
}

int rmdir(const char *path)
{
    static const auto real = next<int (*)(const char *)>("rmdir");
    noteAt(Call::Remove, AT_FDCWD, path);
    return real(path);
}

} // extern "C"

namespace {

using namespace safeboxtest;

Identity identityOf(const QString &path)
{
    struct stat info { };
    lstat(QFile::encodeName(path).constData(), &info);
    return {info.st_dev, info.st_ino};
}

// The item and, for a package, everything inside it.
std::vector<Identity> treeOf(const QString &path)
{
    std::vector<Identity> tree {identityOf(path)};
    QDirIterator inside(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (inside.hasNext())
        tree.push_back(identityOf(inside.next()));
    return tree;
}

class SafeBoxMoveOrder : public SafeBoxFixture {
protected:
    void TearDown() override { recording = nullptr; }

    // Where the first call of `kind` on `identity` stands in the log, after
    // `after`; none when there is none.
    std::optional<size_t> firstCall(Call::Kind kind, const Identity &identity, size_t after = 0) const
    {
        const std::vector<Call> calls = log_.calls();
        for (size_t index = after; index < calls.size(); ++index) {
            if (calls[index].kind == kind && calls[index].identity == identity)
                return index;
        }
        return std::nullopt;
    }
    std::optional<size_t> firstRemoval(const std::vector<Identity> &tree) const
    {
        std::optional<size_t> first;
        for (const Identity &identity : tree) {
            if (const std::optional<size_t> removed = firstCall(Call::Remove, identity))
                first = std::min(first.value_or(*removed), *removed);
        }
        return first;
    }

    CallLog log_;
};

// Before an original and its records go, its copy in the SafeBox is on the
// disk: each of its files and folders flushed, and the SafeBox's folder
// flushed after the copy took its name there, so that a power cut finds the
// document in one place at least.
TEST_F(SafeBoxMoveOrder, eachCopyAndItsNameAreOnTheDiskBeforeItsOriginalGoes)
{
    const QString folder = attach();
    // A package among the files: a folder of files and folders.
    testsupport::writeFile(QStringLiteral("outside/notes.rtfd/inner/TXT.rtf"), "text");
    testsupport::writeFile(QStringLiteral("outside/notes.rtfd/cover.png"), "png");
    const QStringList sources {
        testsupport::writeFile(QStringLiteral("outside/report.pdf"), "pages"),
        testsupport::homePath() + QStringLiteral("/outside/notes.rtfd"),
        testsupport::writeFile(QStringLiteral("outside/letter.pdf"), "words"),
    };
    std::vector<std::vector<Identity>> originals;
    for (const QString &source : sources)
        originals.push_back(treeOf(source));

    recording = &log_;
    bool done = false;
    SafeBoxFileWorker::Result result;
    std::make_shared<SafeBoxFileWorker>(image(), folder)
        ->copyFiles(sources, true, {}, [&](const SafeBoxFileWorker::Result &finished) {
            result = finished;
            done = true;
        });
    pumpUntil([&] { return done; });
    recording = nullptr;
    ASSERT_EQ(result.handled, (QList<int> {0, 1, 2})) << result.error.toStdString();

    const Identity box = identityOf(folder);
    for (size_t item = 0; item < size_t(sources.size()); ++item) {
        const QString name = sources[qsizetype(item)].section(u'/', -1);
        SCOPED_TRACE(name.toStdString());
        const std::vector<Identity> copy = treeOf(folder + u'/' + name);
        const std::optional<size_t> removed = firstRemoval(originals[item]);
        ASSERT_TRUE(removed) << "the original is removed";
        for (const Identity &part : copy) {
            const std::optional<size_t> flushed = firstCall(Call::Flush, part);
            EXPECT_TRUE(flushed && *flushed < *removed) << "every file and folder of the copy flushed before";
        }
        const std::optional<size_t> named = firstCall(Call::Name, copy.front());
        ASSERT_TRUE(named) << "the copy took its name";
        const std::optional<size_t> nameFlushed = firstCall(Call::Flush, box, *named);
        EXPECT_TRUE(nameFlushed && *nameFlushed < *removed) << "the SafeBox's folder flushed with its name before";
    }
}

} // namespace
