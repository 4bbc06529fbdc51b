#include "ContentIndexFixture.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace {

// A layer under SQLite whose writes to the content index fail while
// `diskFull` is set, as they do on a full disk. Everything else passes
// straight through to the system's own layer.
std::atomic_bool diskFull = false;
sqlite3_vfs *systemVfs = nullptr;

struct FullableFile {
    sqlite3_file base;
    bool isIndex;
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

FullableFile *wrapper(sqlite3_file *file)
{
    return reinterpret_cast<FullableFile *>(file);
}

int write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    if (diskFull && wrapper(file)->isIndex)
        return SQLITE_FULL;
    sqlite3_file *real = wrapper(file)->real();
    return real->pMethods->xWrite(real, data, amount, offset);
}

#define FORWARD(name, signature, ...)                                                                                  \
    auto name = [] signature {                                                                                         \
        sqlite3_file *real = wrapper(file)->real();                                                                    \
        return real->pMethods->name(real, ##__VA_ARGS__);                                                              \
    }

const sqlite3_io_methods *fullableMethods()
{
    FORWARD(xClose, (sqlite3_file * file));
    FORWARD(xRead, (sqlite3_file * file, void *data, int amount, sqlite3_int64 offset), data, amount, offset);
    FORWARD(xTruncate, (sqlite3_file * file, sqlite3_int64 size), size);
    FORWARD(xSync, (sqlite3_file * file, int flags), flags);
    FORWARD(xFileSize, (sqlite3_file * file, sqlite3_int64 * size), size);
    FORWARD(xLock, (sqlite3_file * file, int lock), lock);
    FORWARD(xUnlock, (sqlite3_file * file, int lock), lock);
    FORWARD(xCheckReservedLock, (sqlite3_file * file, int *out), out);
    FORWARD(xFileControl, (sqlite3_file * file, int op, void *arg), op, arg);
    FORWARD(xSectorSize, (sqlite3_file * file));
    FORWARD(xDeviceCharacteristics, (sqlite3_file * file));
    FORWARD(
        xShmMap, (sqlite3_file * file, int page, int size, int extend, void volatile **out), page, size, extend, out);
    FORWARD(xShmLock, (sqlite3_file * file, int offset, int count, int flags), offset, count, flags);
    auto xShmBarrier = [](sqlite3_file *file) {
        sqlite3_file *real = wrapper(file)->real();
        real->pMethods->xShmBarrier(real);
    };
    FORWARD(xShmUnmap, (sqlite3_file * file, int deleteFlag), deleteFlag);
    static const sqlite3_io_methods methods {2, xClose, xRead, write, xTruncate, xSync, xFileSize, xLock, xUnlock,
        xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier,
        xShmUnmap, nullptr, nullptr};
    return &methods;
}

int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    FullableFile *wrapped = wrapper(file);
    wrapped->isIndex = name && std::strstr(name, "contentIndex.index");
    const int rc = systemVfs->xOpen(systemVfs, name, wrapped->real(), flags, outFlags);
    file->pMethods = wrapped->real()->pMethods ? fullableMethods() : nullptr;
    return rc;
}

void installFullableVfs()
{
    static sqlite3_vfs vfs = [] {
        systemVfs = sqlite3_vfs_find(nullptr);
        sqlite3_vfs copy = *systemVfs;
        copy.zName = "fullable";
        copy.szOsFile = int(sizeof(FullableFile)) + systemVfs->szOsFile;
        copy.xOpen = open;
        copy.pAppData = nullptr;
        return copy;
    }();
    sqlite3_vfs_register(&vfs, 1);
}

class FullDiskTest : public ContentIndexTest {
protected:
    void SetUp() override
    {
        ContentIndexTest::SetUp();
        installFullableVfs();
    }
    void TearDown() override
    {
        diskFull = false;
        ContentIndexTest::TearDown();
        sqlite3_vfs_register(systemVfs, 1);
    }
};

TEST_F(FullDiskTest, DocumentsStayWaitingWhenTheIndexCannotBeWritten)
{
    const auto first = addDocument(QStringLiteral("first.txt"), "first");
    indexWaitingDocuments();
    ASSERT_GT(stateOf(*first), 0);

    const auto second = addDocument(QStringLiteral("second.txt"), "second");
    diskFull = true;
    indexWaitingDocuments();
    EXPECT_EQ(stateOf(*second), -1) << "a text the index could not keep is not recorded as indexed";

    diskFull = false;
    indexWaitingDocuments();
    EXPECT_GT(stateOf(*second), stateOf(*first));
    EXPECT_GT(stateOf(*first), 0);
}

} // namespace
