#include "ImportRunFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// Removes what `descriptor` holds, by names relative to it, so that paths
// longer than the system calls take are removed too.
void removeContents(int descriptor)
{
    DIR *directory = fdopendir(descriptor);
    if (!directory)
        return;
    while (const dirent *entry = readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const int child = openat(dirfd(directory), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (child >= 0) {
            removeContents(child);
            unlinkat(dirfd(directory), name.constData(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(directory), name.constData(), 0);
        }
    }
    closedir(directory);
}

// A dropped folder with a short file and, below a chain of folders whose
// path passes PATH_MAX, a deep file, made and removed one name at a time.
class DeepPathTest : public ImportRunFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ImportRunFixture::SetUp();
        dropped_ = makeFolder(QStringLiteral("in/Deep"));
        makeFile(QStringLiteral("in/Deep/short.txt"));
        const QByteArray level(200, 'd');
        int descriptor = open(QFile::encodeName(dropped_).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(descriptor, 0);
        deepFile_ = dropped_;
        while (QFile::encodeName(deepFile_).size() < PATH_MAX + 100) {
            ASSERT_EQ(mkdirat(descriptor, level.constData(), 0755), 0);
            const int next = openat(descriptor, level.constData(), O_RDONLY | O_DIRECTORY);
            close(descriptor);
            ASSERT_GE(next, 0);
            descriptor = next;
            deepFile_ += QLatin1Char('/') + QString::fromLatin1(level);
        }
        const int file = openat(descriptor, "deep.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, "deep", 4), 4);
        close(file);
        close(descriptor);
        deepFile_ += QStringLiteral("/deep.txt");
    }

    void TearDown() override
    {
        removeContents(open(QFile::encodeName(dropped_).constData(), O_RDONLY | O_DIRECTORY));
        ImportRunFixture::TearDown();
    }

    QString dropped_;
    QString deepFile_;
};

TEST_P(DeepPathTest, FileBeyondPathMaxIsListedAsLost)
{
    expectOneKeptOneLost(GetParam(), dropped_, QStringLiteral("short.txt"), deepFile_);
}

INSTANTIATE_TEST_SUITE_P(Imports, DeepPathTest, testing::Bool(),
    [](const auto &info) { return std::string(info.param ? "KeepingFolders" : "Flat"); });

} // namespace
