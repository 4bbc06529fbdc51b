#include "StoreFixture.h"

#include <atomic>

namespace storetest {
namespace {

// Counts the temporary files SQLite opens (statement journals, temporary
// tables and indexes) through the default file system layer, which it
// stands in for while a test runs. The layer itself outlives the test: a
// connection opened meanwhile on a worker may still use it afterwards.
class TemporaryFileCounter {
public:
    TemporaryFileCounter()
    {
        opened_ = 0;
        sqlite3_vfs_register(&counting(), 1);
    }
    ~TemporaryFileCounter()
    {
        sqlite3_vfs_unregister(&counting());
        sqlite3_vfs_register(original_, 1);
    }
    TemporaryFileCounter(const TemporaryFileCounter &) = delete;
    TemporaryFileCounter &operator=(const TemporaryFileCounter &) = delete;

    int opened() const { return opened_.load(); }

private:
    // Made once, from the default layer as it was before any test stood in for it.
    static sqlite3_vfs &counting()
    {
        static sqlite3_vfs layer = [] {
            original_ = sqlite3_vfs_find(nullptr);
            sqlite3_vfs made = *original_;
            made.zName = "temporary-file-counter";
            made.xOpen = &TemporaryFileCounter::open;
            return made;
        }();
        return layer;
    }

    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        constexpr int temporary
            = SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB;
        if (flags & temporary)
            ++opened_;
        return original_->xOpen(original_, name, file, flags, outFlags);
    }

    static inline sqlite3_vfs *original_ = nullptr;
    static inline std::atomic<int> opened_ {0};
};

// A save that changes thousands of records alike (documents put back from
// the Trash) keeps what it may have to undo in memory: no temporary file
// takes copies of the rows, which would cost a write each and leave the
// rows readable on the disk.
TEST(TemporaryFiles, aSaveChangingThousandsOfRecordsOpensNoTemporaryFile)
{
    constexpr int kDocuments = 3000;
    TemporaryFileCounter counter;
    const std::shared_ptr<PersistentStore> store = openStore();
    ASSERT_TRUE(store);
    const auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    std::vector<ManagedObjectPtr> documents;
    for (int i = 0; i < kDocuments; ++i) {
        documents.push_back(context->insertNewObjectForEntityForName(QStringLiteral("Doc")));
        documents.back()->setValueForKey(QStringLiteral("document %1").arg(i), QStringLiteral("title"));
    }
    ASSERT_TRUE(context->save());
    for (const ManagedObjectPtr &document : documents)
        document->setValueForKey(true, QStringLiteral("isTrash"));
    QString error;
    ASSERT_TRUE(context->save(&error)) << error.toStdString();

    EXPECT_EQ(counter.opened(), 0);
    const auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const FetchResult trashed
        = reader->executeFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == YES"))));
    ASSERT_TRUE(trashed.ok()) << trashed.error.toStdString();
    EXPECT_EQ(trashed.objects.size(), size_t(kDocuments));
}

} // namespace
} // namespace storetest
