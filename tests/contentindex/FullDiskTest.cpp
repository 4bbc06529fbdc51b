/*
 * Checks that a document whose text the content index cannot write, because the wrapped index file
 * reports a full disk, is left waiting at -1 and is indexed on a later pass once writes succeed.
 */
#include "ContentIndexFixture.h"

#include "testsupport/FaultyDisk.h"

#include <memory>

namespace {

// The content index's writes fail while `disk` is full, as they do on a full
// disk.
class FullDiskTest : public ContentIndexTest {
protected:
    void SetUp() override
    {
        ContentIndexTest::SetUp();
        disk = std::make_unique<testsupport::FaultyDisk>("contentIndex.index");
    }
    void TearDown() override
    {
        // The fault is cleared before the base teardown so closing the index can write, and the
        // disk object is released only after that teardown.
        disk->setFault(testsupport::FaultyDisk::Fault::None);
        ContentIndexTest::TearDown();
        disk.reset();
    }
    void setDiskFull(bool full)
    {
        disk->setFault(full ? testsupport::FaultyDisk::Fault::Full : testsupport::FaultyDisk::Fault::None);
    }

    std::unique_ptr<testsupport::FaultyDisk> disk;
};

TEST_F(FullDiskTest, DocumentsStayWaitingWhenTheIndexCannotBeWritten)
{
    const auto first = addDocument(QStringLiteral("first.txt"), "first");
    indexWaitingDocuments();
    ASSERT_GT(stateOf(*first), 0);

    const auto second = addDocument(QStringLiteral("second.txt"), "second");
    setDiskFull(true);
    indexWaitingDocuments();
    EXPECT_EQ(stateOf(*second), -1) << "a text the index could not keep is not recorded as indexed";

    setDiskFull(false);
    indexWaitingDocuments();
    // Once writes succeed again, the second document gets a fresh id above the first's, and the
    // first keeps its positive id.
    EXPECT_GT(stateOf(*second), stateOf(*first));
    EXPECT_GT(stateOf(*first), 0);
}

} // namespace
