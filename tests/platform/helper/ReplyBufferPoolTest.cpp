/*
 * Tests the process-wide reply buffer pool. take hands out a buffer of at least the asked size,
 * reusing the smallest kept buffer that fits when the request is large. giveBack keeps a buffer
 * only if its size is in the kept range, nothing else shares its data, and the kept total stays
 * within kMostKeptBytes. The pool is shared, so each test starts from emptiedPool and several
 * empty it again at the end. The last test uses a real HelperClient to show previews still held
 * keep their memory out of the pool.
 */
#include "Fixtures.h"

#include "platform/helper/HelperClient.h"
#include "platform/helper/ReplyBufferPool.h"
#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::helper;

namespace {

// Twice the smallest kept size, so a buffer of this size is one the pool keeps.
constexpr qsizetype kLarge = 2 * ReplyBufferPool::kSmallestKept;

// Empties the process's pool, so that a test sees only its own buffers.
ReplyBufferPool &emptiedPool()
{
    ReplyBufferPool &pool = ReplyBufferPool::shared();
    // Ends only because a request of kSmallestKept is served from a kept buffer whenever any is
    // kept; each take removes one and drops it.
    while (pool.keptCount() > 0)
        pool.take(ReplyBufferPool::kSmallestKept);
    return pool;
}

TEST(ReplyBufferPool, aBufferGivenBackIsReceivedIntoAgain)
{
    ReplyBufferPool &pool = emptiedPool();
    QByteArray buffer = pool.take(kLarge);
    const char *memory = buffer.constData();
    pool.giveBack(std::move(buffer));
    // The same data pointer shows the buffer was reused, and a request 100 bytes smaller is served
    // by it.
    EXPECT_EQ(pool.take(kLarge - 100).constData(), memory);
}

TEST(ReplyBufferPool, aBufferStillReadElsewhereIsNotKept)
{
    ReplyBufferPool &pool = emptiedPool();
    QByteArray buffer = pool.take(kLarge);
    buffer.fill('a');
    // The copy shares the buffer's data. Had the pool kept it, next.fill('b') would overwrite what
    // reader sees.
    const QByteArray reader = buffer;
    pool.giveBack(std::move(buffer));
    QByteArray next = pool.take(kLarge);
    next.fill('b');
    EXPECT_EQ(reader, QByteArray(kLarge, 'a'));
}

TEST(ReplyBufferPool, smallRepliesLeaveTheKeptBuffersToPreviews)
{
    ReplyBufferPool &pool = emptiedPool();
    pool.giveBack(pool.take(kLarge));
    // A 100-byte request gets a new buffer, leaving the one kept buffer in place.
    EXPECT_EQ(pool.take(100).size(), 100);
    EXPECT_EQ(pool.keptCount(), 1);
    emptiedPool();
}

TEST(ReplyBufferPool, keepsOnlyLargeBuffersAndBoundedMemory)
{
    ReplyBufferPool &pool = emptiedPool();
    pool.giveBack(QByteArray(ReplyBufferPool::kSmallestKept / 2, 'x'));
    pool.giveBack(QByteArray(ReplyBufferPool::kLargestKept + 1, 'x'));
    EXPECT_EQ(pool.keptCount(), 0);
    // Giving back five more buffers than fit in kMostKeptBytes checks that the pool keeps some but
    // stops at the byte bound.
    const int fitting = int(ReplyBufferPool::kMostKeptBytes / kLarge);
    std::vector<QByteArray> taken;
    for (int i = 0; i < fitting + 5; ++i)
        taken.push_back(pool.take(kLarge));
    for (QByteArray &buffer : taken)
        pool.giveBack(std::move(buffer));
    EXPECT_LE(pool.keptBytes(), ReplyBufferPool::kMostKeptBytes);
    EXPECT_GE(pool.keptCount(), 1);
    emptiedPool();
}

TEST(ReplyBufferPool, aReplyTakesTheSmallestBufferThatHoldsIt)
{
    ReplyBufferPool &pool = emptiedPool();
    QByteArray larger = pool.take(2 * kLarge);
    QByteArray smaller = pool.take(kLarge);
    const char *smallerMemory = smaller.constData();
    pool.giveBack(std::move(larger));
    pool.giveBack(std::move(smaller));
    // Best fit: kLarge - 100 takes the smaller buffer. kLarge + 100 fits only the larger one,
    // whose capacity is 2 * kLarge.
    EXPECT_EQ(pool.take(kLarge - 100).constData(), smallerMemory);
    EXPECT_EQ(pool.take(kLarge + 100).capacity(), 2 * kLarge);
    emptiedPool();
}

TEST(ReplyBufferPool, aFullPoolMakesRoomForALargerBuffer)
{
    ReplyBufferPool &pool = emptiedPool();
    std::vector<QByteArray> small;
    // Fills the pool until the kept kLarge buffers reach kMostKeptBytes, so the larger buffer
    // given back next can be kept only by dropping some of them.
    while (qsizetype(small.size()) * kLarge < ReplyBufferPool::kMostKeptBytes)
        small.push_back(pool.take(kLarge));
    for (QByteArray &buffer : small)
        pool.giveBack(std::move(buffer));
    QByteArray larger = pool.take(2 * kLarge);
    const char *largerMemory = larger.constData();
    pool.giveBack(std::move(larger));
    EXPECT_LE(pool.keptBytes(), ReplyBufferPool::kMostKeptBytes);
    EXPECT_EQ(pool.take(kLarge + 100).constData(), largerMemory);
    emptiedPool();
}

// A preview of 512 by 512 pixels and its fields is a little over 1 MiB.
TEST(ReplyBufferPool, aNewBufferIsLittleLargerThanItsReply)
{
    ReplyBufferPool &pool = emptiedPool();
    // The first size is 512 * 512 * 4 + 4096 = 1,052,672 bytes, so its capacity may be at most a
    // quarter more, 1,315,840.
    for (const qsizetype size : {qsizetype(512 * 512 * 4 + 4096), kLarge + 1, ReplyBufferPool::kLargestKept - 1}) {
        const QByteArray buffer = pool.take(size);
        EXPECT_GE(buffer.capacity(), size);
        EXPECT_LE(buffer.capacity(), size + size / 4) << size;
    }
}

// Previews live on the buffers they arrived in; a buffer goes back to the
// pool only when its preview is gone, so later replies never draw over a
// preview still shown.
TEST(ReplyBufferPool, previewsStillHeldAreNeverOverwritten)
{
    HelperClient client(QStringLiteral(PAPERLOFT_TEST_HELPER), 2);
    std::vector<QString> paths;
    // Eight JPEGs of growing width, each bigger than 512 pixels one way, so every preview is
    // scaled into the 512 by 512 box.
    for (int i = 0; i < 8; ++i) {
        paths.push_back(testsupport::writeFile(
            QStringLiteral("photo%1.jpg").arg(i), helperfixtures::image({600 + 20 * i, 450}, "jpg")));
    }
    std::vector<QImage> held;
    std::vector<QImage> copies;
    for (const QString &path : paths) {
        held.push_back(client.previewAndMetadata(path, {512, 512}).preview.image);
        ASSERT_FALSE(held.back().isNull());
        copies.push_back(held.back().copy());
    }
    // Dropping the first four previews frees their buffers for reuse, while the last four, and
    // their copies, are still held.
    held.erase(held.begin(), held.begin() + 4);
    copies.erase(copies.begin(), copies.begin() + 4);
    // Three rounds of eight previews reuse the freed buffers; the held previews must still match
    // the copies taken before.
    for (int round = 0; round < 3; ++round) {
        for (const QString &path : paths)
            EXPECT_FALSE(client.preview(path, {512, 512}).image.isNull());
    }
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(held[i], copies[i]) << i;
}

} // namespace
