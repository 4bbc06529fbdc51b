/*
 * Checks which files and folders QWFolderSnapshot places in its tree and what it reports about the
 * walk. Each test lays out files under the watched folder, takes a snapshot, and compares sorted
 * absolute paths that filesOf or foldersOf gather from the returned root. Other tests cover
 * walkedFolderHolding, rootWasRead, cancel and unreadableFolders. The unreadable-folder test
 * reruns its own binary as an unprivileged user and takes a separate branch when that child's
 * environment variable is set.
 */
#include "IndexFolderFixture.h"

#include "indexfolder/QWFolderSnapshot.h"
#include "support/SupportSettings.h"
#include "testsupport/Capabilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iftest {
namespace {

// Gathers the paths of file nodes at every depth, using an explicit stack rather than recursion so
// that depth costs heap, not call frames; sorting makes the walk order irrelevant.
QStringList filesOf(const QWFileNode &root)
{
    QStringList paths;
    std::vector<const QWFileNode *> pending {&root};
    while (!pending.empty()) {
        const QWFileNode *node = pending.back();
        pending.pop_back();
        for (const QWFileNodePtr &file : node->fileNodes())
            paths.append(file->path());
        for (const QWFileNodePtr &folder : node->folderNodes())
            pending.push_back(folder.get());
    }
    paths.sort();
    return paths;
}

// Same walk as filesOf, but it records folder paths; the root itself is not included.
QStringList foldersOf(const QWFileNode &root)
{
    QStringList paths;
    std::vector<const QWFileNode *> pending {&root};
    while (!pending.empty()) {
        const QWFileNode *node = pending.back();
        pending.pop_back();
        for (const QWFileNodePtr &folder : node->folderNodes()) {
            paths.append(folder->path());
            pending.push_back(folder.get());
        }
    }
    paths.sort();
    return paths;
}

class SnapshotTest : public IndexFolderFixture {
protected:
    QString at(const QString &relative) const { return watched_ + QLatin1Char('/') + relative; }
};

// Paths are relative to the watched folder; expected is made absolute and sorted before
// comparison, so its order here does not matter.
struct SnapshotCase {
    const char *name;
    std::vector<const char *> files; // created under the watched folder
    std::vector<const char *> expected; // documents of the full snapshot
};

TEST_F(SnapshotTest, RecordsOnlyVisibleSupportedDocuments)
{
    const std::vector<SnapshotCase> cases {
        {"plain", {"a.pdf", "Sub/b.pdf"}, {"Sub/b.pdf", "a.pdf"}},
        {"hidden names", {".a.pdf", ".Hidden/b.pdf", "c.pdf"}, {"c.pdf"}},
        {"unsupported kind", {"a.unknownkind", "b.pdf"}, {"b.pdf"}},
        {"folder with an extension", {"Old.stuff/a.pdf"}, {"Old.stuff/a.pdf"}},
        {"application package", {"Tool.app/Contents/a.pdf", "b.pdf"}, {"b.pdf"}},
    };
    for (const SnapshotCase &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from an empty watched folder, so files from an earlier case cannot leak
        // into the next.
        QDir(watched_).removeRecursively();
        QDir().mkpath(watched_);
        for (const char *file : test.files)
            write(at(QString::fromUtf8(file)));
        QWFolderSnapshot snapshot(watched_);
        const QWFileNodePtr root = snapshot.snapShotAndChildren();
        QStringList expected;
        for (const char *file : test.expected)
            expected.append(at(QString::fromUtf8(file)));
        expected.sort();
        EXPECT_EQ(filesOf(*root), expected);
        // The root counts as read in every case, however few files the case expects.
        EXPECT_TRUE(snapshot.rootWasRead());
    }
}

TEST_F(SnapshotTest, LeavesOutListedHiddenLinksFifosAndTheLibrary)
{
    write(at(QStringLiteral("shown.pdf")));
    write(at(QStringLiteral("listed.pdf")));
    // The .hidden file lists names to leave out; its own leading dot keeps it out too.
    write(at(QStringLiteral(".hidden")), "listed.pdf\n");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(at("shown.pdf")).constData(), QFile::encodeName(at("link.pdf")).constData()), 0);
    // Loop points back at the watched folder itself; since only shown.pdf is expected, neither
    // link is followed.
    ASSERT_EQ(::symlink(QFile::encodeName(watched_).constData(), QFile::encodeName(at("Loop")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.pdf")).constData(), 0644), 0);
    // The library inside the watched folder is never taken for documents.
    SupportSettings::setLibraryPath(at("Library"));
    write(at(QStringLiteral("Library/Documents/in-library.pdf")));
    QWFolderSnapshot snapshot(watched_);
    EXPECT_EQ(filesOf(*snapshot.snapShotAndChildren()), QStringList {at("shown.pdf")});
}

TEST_F(SnapshotTest, NameThatIsNotTextIsSkipped)
{
    write(at(QStringLiteral("good.pdf")));
    // The name is built as raw bytes and created with open, which bypasses QString.
    const QByteArray bad = QFile::encodeName(watched_) + "/bad\xff\xfe.pdf";
    ASSERT_EQ(::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // A newline is still text, so that name is kept.
    write(at(QStringLiteral("new\nline.pdf")));
    QWFolderSnapshot snapshot(watched_);
    EXPECT_EQ(filesOf(*snapshot.snapShotAndChildren()), (QStringList {at("good.pdf"), at("new\nline.pdf")}));
    // Such a name cannot be removed by a text path; the temporary home is removed that way.
    EXPECT_EQ(::unlink(bad.constData()), 0);
}

TEST_F(SnapshotTest, RootOnlyAndFoldersOnly)
{
    write(at(QStringLiteral("a.pdf")));
    write(at(QStringLiteral("Sub/b.pdf")));
    QDir().mkpath(at(QStringLiteral("Named.folder")));
    QWFolderSnapshot rootOnly(watched_);
    // snapShot reads only the root: a.pdf is listed, but Sub gets no node.
    const QWFileNodePtr top = rootOnly.snapShot();
    EXPECT_EQ(filesOf(*top), QStringList {at("a.pdf")});
    EXPECT_TRUE(top->folderNodes().empty());

    QWFolderSnapshot folders(watched_);
    // Files are left out; the empty Named.folder is not listed either, so only Sub remains.
    folders.setBSnapshotFile(false);
    const QWFileNodePtr tree = folders.snapShotAndChildren();
    EXPECT_TRUE(filesOf(*tree).isEmpty());
    EXPECT_EQ(foldersOf(*tree), QStringList {at("Sub")});
}

TEST_F(SnapshotTest, ChangeBelongsToTheDeepestFolderTheWalkEnters)
{
    write(at("A/B/a.pdf"));
    write(at("A/.git/objects/x"));
    write(at("A/Listed/Inner/y.pdf"));
    write(at("A/.hidden"), "Listed\n");
    write(at("A/Tool.app/Contents/z.pdf"));
    write(at("A/Old.stuff/Inner/w.pdf"));
    write(testsupport::homePath() + QStringLiteral("/Elsewhere/Deep/v.pdf"));
    ASSERT_EQ(::symlink(QFile::encodeName(testsupport::homePath() + QStringLiteral("/Elsewhere")).constData(),
                  QFile::encodeName(at("A/Link")).constData()),
        0);
    // Pairs of changed path and expected folder: a trailing slash is ignored; hidden, listed,
    // package and linked folders give A because the walk does not enter them; Old.stuff is
    // entered; a path that no longer exists gives its deepest walked ancestor.
    const std::vector<std::pair<const char *, const char *>> cases {
        {"A/B", "A/B"},
        {"A/B/", "A/B"},
        {"A/.git/objects", "A"},
        {"A/Listed/Inner", "A"},
        {"A/Tool.app/Contents", "A"},
        {"A/Old.stuff/Inner", "A/Old.stuff/Inner"},
        {"A/Link/Deep", "A"},
        {"A/Gone/Deeper", "A"},
        {"", ""},
    };
    const QWFolderSnapshot whole(watched_);
    for (const auto &[changed, expected] : cases) {
        SCOPED_TRACE(changed);
        // An empty string stands for the watched root on both sides.
        const QString expectedPath = *expected ? at(QString::fromUtf8(expected)) : watched_;
        EXPECT_EQ(whole.walkedFolderHolding(*changed ? at(QString::fromUtf8(changed)) : watched_), expectedPath);
    }
    // Not below the root at all, or a sibling whose name only begins like it.
    EXPECT_EQ(whole.walkedFolderHolding(testsupport::homePath() + QStringLiteral("/Elsewhere")), watched_);
    // watched_ + "2" shares the root's prefix but is a sibling, so it falls back to the root.
    EXPECT_EQ(whole.walkedFolderHolding(watched_ + QStringLiteral("2/A")), watched_);
}

TEST_F(SnapshotTest, MissingRootIsNotReadAndCancelledWalkIsPartial)
{
    QWFolderSnapshot missing(watched_ + QStringLiteral("/Gone"));
    // A missing root gives an empty tree and rootWasRead false, unlike an empty folder that was
    // read.
    EXPECT_TRUE(missing.snapShotAndChildren()->fileNodes().empty());
    EXPECT_FALSE(missing.rootWasRead());

    write(at(QStringLiteral("a.pdf")));
    QWFolderSnapshot cancelled(watched_);
    // Cancelled before walking: a.pdf exists, yet no files are returned.
    cancelled.cancel();
    EXPECT_TRUE(filesOf(*cancelled.snapShotAndChildren()).isEmpty());
}

TEST_F(SnapshotTest, TenThousandLevelsAreWalkedWhole)
{
    // Deeper than any path the system resolves: reached relative to the open folder above.
    QByteArray relative;
    const int depth = 10000;
    // Each level is made and opened relative to the previous descriptor, and the parent is closed,
    // so only one descriptor is open at a time.
    int fd = ::open(QFile::encodeName(watched_).constData(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(::openat(fd, "deep.pdf", O_CREAT | O_WRONLY, 0644));
    ::close(fd);
    QWFolderSnapshot snapshot(watched_);
    const QStringList files = filesOf(*snapshot.snapShotAndChildren());
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.front().endsWith(QStringLiteral("/d/deep.pdf")));
    // Every path component named "d" is one level, so the count must equal depth.
    EXPECT_EQ(files.front().split(QLatin1Char('/')).count(QStringLiteral("d")), depth);
    // Removing such a tree needs a tool that walks relative to open folders.
    EXPECT_EQ(std::system(QStringLiteral("rm -rf '%1/d'").arg(watched_).toLocal8Bit().constData()), 0);
}

// Run again as an unprivileged user, since the tests run as root, which reads everything.
TEST_F(SnapshotTest, UnreadableFolderIsReportedNotEmpty)
{
    const QByteArray tree = qgetenv("PAPERLOFT_UNREADABLE_TREE");
    // Set only in the child started below, which checks the prepared tree and returns.
    if (!tree.isEmpty()) {
        QWFolderSnapshot snapshot(QString::fromLocal8Bit(tree));
        const QWFileNodePtr root = snapshot.snapShotAndChildren();
        EXPECT_TRUE(snapshot.rootWasRead());
        // Locked is reported as unreadable rather than treated as empty, and inside.pdf is not
        // listed.
        EXPECT_EQ(snapshot.unreadableFolders(), QStringList {QString::fromLocal8Bit(tree) + QStringLiteral("/Locked")});
        EXPECT_EQ(filesOf(*root), QStringList {QString::fromLocal8Bit(tree) + QStringLiteral("/open.pdf")});
        return;
    }
    const QString shared = QDir::tempPath() + QStringLiteral("/unreadable-tree");
    QDir(shared).removeRecursively();
    write(shared + QStringLiteral("/open.pdf"));
    write(shared + QStringLiteral("/Locked/inside.pdf"));
    // The folders of this test run are opened to the child; those above them
    // are the machine's, and the child must be able to pass them as they are.
    const QString testRoot = QString::fromLocal8Bit(qgetenv("PAPERLOFT_TEST_ROOT"));
    // Walks up from shared, making each folder below the test root traversable; the loop stops
    // once the path leaves testRoot.
    for (QString folder = shared; folder.startsWith(testRoot); folder = QFileInfo(folder).path())
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(shared + QStringLiteral("/open.pdf")).constData(), 0644);
    ::chmod(QFile::encodeName(shared + QStringLiteral("/Locked")).constData(), 0700);
    SKIP_UNLESS_CAPABLE(testsupport::missingUnprivilegedChild(
        {QCoreApplication::applicationFilePath()}, {shared + QStringLiteral("/open.pdf")}));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PAPERLOFT_UNREADABLE_TREE"), shared);
    // The child's own temporary files, in a folder it may write.
    const QString childTemp = QDir::tempPath() + QStringLiteral("/unprivileged-tmp");
    QDir().mkpath(childTemp);
    ASSERT_EQ(
        ::chown(QFile::encodeName(childTemp).constData(), testsupport::kUnprivilegedId, testsupport::kUnprivilegedId),
        0);
    environment.insert(QStringLiteral("TMPDIR"), childTemp);
    child.setProcessEnvironment(environment);
    // setpriv reruns this binary with uid and gid 65534 and no supplementary groups, limited to
    // this test; the environment variable sends it into the child branch.
    child.start(QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=SnapshotTest.UnreadableFolderIsReportedNotEmpty")});
    ASSERT_TRUE(child.waitForFinished(120000));
    // Exit code 0 means the child's expectations held; its output is printed when they did not.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                   << child.readAllStandardError().toStdString();
    QDir(shared).removeRecursively();
    QDir(childTemp).removeRecursively();
}

} // namespace
} // namespace iftest
