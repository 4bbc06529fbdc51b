#include "IndexFolderFixture.h"

#include "indexfolder/FolderMount.h"
#include "platform/foundation/Paths.h"

#include <sys/stat.h>

namespace iftest {
namespace {

dev_t deviceOf(const QString &path)
{
    struct stat status { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_dev;
}

// Where the file system of a folder begins: /proc is a file system of its
// own on every Linux system, the test's folders lie on another.
TEST(FolderMountRootTest, IsTheOutermostFolderOnTheSameDevice)
{
    const QString folder = testsupport::homePath() + QStringLiteral("/One/Two");
    QDir().mkpath(folder);
    const QString root = FolderMount::mountRootOf(folder + QLatin1Char('/'));
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(platform::paths::isInsideFolder(folder, root)) << root.toStdString();
    EXPECT_EQ(deviceOf(root), deviceOf(folder));
    if (root != QLatin1String("/")) {
        const QString above = root.left(std::max<qsizetype>(1, root.lastIndexOf(QLatin1Char('/'))));
        EXPECT_NE(deviceOf(above), deviceOf(folder));
    }

    EXPECT_EQ(FolderMount::mountRootOf(QStringLiteral("/proc/self")), QStringLiteral("/proc"));
    EXPECT_EQ(FolderMount::mountRootOf(QStringLiteral("/")), QStringLiteral("/"));
    QFile file(folder + QStringLiteral("/a.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString &none : {folder + QStringLiteral("/a.pdf"), folder + QStringLiteral("/Not There"), QString()})
        EXPECT_TRUE(FolderMount::mountRootOf(none).isEmpty()) << none.toStdString();
}

class FolderMountTest : public IndexFolderFixture {
protected:
    void SetUp() override
    {
        IndexFolderFixture::SetUp();
        openLibrary();
    }
};

// The first sync remembers the folder's mount root with its record; a folder
// whose remembered root is no longer where its file system begins (the disk
// was unmounted, leaving its mount point or the folder above behind) is not
// present, though it can be read.
TEST_F(FolderMountTest, FirstSyncRemembersTheMountRootThatTellsWhetherTheFolderIsPresent)
{
    const auto folder = folderRecord(watched_);
    EXPECT_TRUE(FolderMount::isPresent(*folder));
    sync(folder);
    const QString root = FolderMount::mountRootOf(watched_);
    EXPECT_EQ(FolderMount::rememberedRoot(*folder), root);
    EXPECT_TRUE(FolderMount::isPresent(*folder));

    folder->setData(watched_.toUtf8());
    EXPECT_FALSE(FolderMount::isPresent(*folder));
    EXPECT_EQ(FolderMount::rememberRoot(*folder), watched_);
    folder->setData(root.toUtf8());
    ASSERT_TRUE(QDir(watched_).removeRecursively());
    EXPECT_FALSE(FolderMount::isPresent(*folder));
}

} // namespace
} // namespace iftest
