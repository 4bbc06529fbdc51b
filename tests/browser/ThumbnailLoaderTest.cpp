/*
 * Tests the thumbnail loader. Records are queued, and the loader reads a stored thumbnail file
 * when one decodes. Otherwise it asks the preview function given in its Options, writes the result
 * as JPEG or PNG, and marks the record loaded or failed. Previews makes the preview from the
 * document file itself and keeps a log of the names it was asked for. Its gate can hold the worker
 * inside one preview, so tests can queue more records behind it and observe queue order, clearing,
 * folder closing and the bound on held bytes. waitForResult pumps events until the record stops
 * loading, so every check after it sees a finished load.
 */
#include "ItemFixture.h"

#include "browser/QWThumbnailLoader.h"
#include "database/DBHelper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OwnReads.h"
#include "platform/helper/HelperClient.h"
#include "platform/helper/Wire.h"
#include "support/Categories.h"
#include "testsupport/IconThemes.h"
#include "testsupport/TempHome.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QtEndian>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Encodes the image in memory, for writing straight into thumbnail files.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The bitwise CRC-32 (reflected polynomial 0xedb88320) that PNG chunks carry, starting from all
// ones and inverted at the end.
quint32 crc32Of(QByteArrayView bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A well-formed PNG whose header claims `side` x `side` pixels over the few
// it holds: decoding it would ask for gigabytes.
QByteArray pngClaimingSide(quint32 side)
{
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray png = encoded(small, "PNG");
    // Signature (8), chunk length (4), "IHDR" (4), then width and height.
    qToBigEndian(side, png.data() + 16);
    qToBigEndian(side, png.data() + 20);
    // The IHDR CRC covers the 4-byte chunk type and its 13 data bytes: 17 bytes from offset 12. It
    // sits right after them, at 12 + 17 = 29. Without the fix-up, the file would fail as corrupt
    // rather than as oversized.
    qToBigEndian(crc32Of(QByteArrayView(png).sliced(12, 17)), png.data() + 29);
    return png;
}

// Previews made from the document file itself (it is an image), with a
// gate that can hold the worker inside its first preview.
class Previews {
public:
    // Logs the document's base name, signals that the worker has entered, then blocks while the
    // gate is closed. After that it returns an empty image if failing, else the file's image
    // scaled down only when it exceeds the requested size.
    QImage make(const QString &path, QSize size)
    {
        {
            // The lock is scoped to this block so decoding runs without it.
            std::unique_lock lock(mutex_);
            made_.append(QFileInfo(path).completeBaseName());
            entered_ = true;
            changed_.notify_all();
            // The wait releases the mutex, so openGate can take it to reopen.
            changed_.wait(lock, [this] { return !closed_; });
        }
        if (failing_)
            return {};
        const QImage image(path);
        return image.width() > size.width() || image.height() > size.height() ? image.scaled(size, Qt::KeepAspectRatio)
                                                                              : image;
    }

    void closeGate()
    {
        std::lock_guard lock(mutex_);
        // Clearing entered_ makes waitUntilHeld wait for a new entry, not one seen before the gate
        // closed.
        closed_ = true;
        entered_ = false;
    }
    // Returns once the worker is held at the gate.
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        // The wait is bounded at 30 seconds. A failed ASSERT here ends only this helper, not the
        // calling test.
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [this] { return entered_; }));
    }
    void openGate()
    {
        std::lock_guard lock(mutex_);
        closed_ = false;
        changed_.notify_all();
    }
    // failing_ is atomic because the worker reads it outside the mutex.
    void setFailing(bool failing) { failing_ = failing; }
    QStringList made() const
    {
        std::lock_guard lock(mutex_);
        return made_;
    }

private:
    // The mutex guards made_, closed_ and entered_, and pairs with changed_ for both waits.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QStringList made_;
    bool closed_ = false;
    bool entered_ = false;
    std::atomic<bool> failing_ = false;
};

class ThumbnailLoaderTest : public ItemLibraryTest {
protected:
    void TearDown() override
    {
        // The gate opens before the loader is destroyed, so a worker held in make is not left
        // blocked.
        previews.openGate();
        loader.reset();
        ItemLibraryTest::TearDown();
    }

    void start(qint64 byteLimit = QWThumbnailLoader::kDefaultByteLimit)
    {
        loader = std::make_unique<QWThumbnailLoader>(QWThumbnailLoader::Options {
            1, byteLimit, [this](const QString &path, QSize size) { return FilePreview {previews.make(path, size)}; }});
    }

    void queue(const QWItemDataPtr &record) { loader->addResourceToQueue(record, {150, 170}, {150, 128}, false); }

    static void waitForResult(const QWItemDataPtr &record)
    {
        // Events are pumped while waiting, so work the loader hands back through the event loop
        // can complete.
        dbtest::pumpUntil([&] { return !record->bLoadingResource(); });
    }

    Previews previews;
    std::unique_ptr<QWThumbnailLoader> loader;
};

TEST_F(ThumbnailLoaderTest, NewestRequestIsServedFirst)
{
    start();
    const auto held = imageItem(QStringLiteral("held"));
    const auto a = imageItem(QStringLiteral("a"));
    const auto b = imageItem(QStringLiteral("b"));
    const auto c = imageItem(QStringLiteral("c"));
    previews.closeGate();
    // The first record holds the worker at the gate, so a, b and c wait in the queue behind it.
    queue(held);
    previews.waitUntilHeld();
    queue(a);
    queue(b);
    queue(c);
    // A record counts as loading from the moment it is queued, not only once work on it starts.
    EXPECT_TRUE(a->bLoadingResource());
    previews.openGate();
    for (const auto &record : {held, a, b, c}) {
        waitForResult(record);
        EXPECT_TRUE(record->bLoadedResource());
        EXPECT_FALSE(record->bNeedReloadResource());
        EXPECT_EQ(record->imageOriginalSize(), QSize(400, 200));
        // A 400 by 200 original yields a 130 by 65 preview, keeping the 2:1 shape.
        EXPECT_EQ(record->previewImage().size(), QSize(130, 65));
    }
    // After the held record, the newest request goes first: c, b, a.
    EXPECT_EQ(previews.made(), (QStringList {"held", "c", "b", "a"}));
}

TEST_F(ThumbnailLoaderTest, ClearingTheQueueLeavesWaitingRecordsStale)
{
    start();
    const auto held = imageItem(QStringLiteral("held"));
    const auto a = imageItem(QStringLiteral("a"));
    const auto b = imageItem(QStringLiteral("b"));
    previews.closeGate();
    queue(held);
    previews.waitUntilHeld();
    queue(a);
    queue(b);
    // Removing a queued record leaves one waiting and clears b's loading flag.
    loader->removeResourceFromQueue(b);
    EXPECT_EQ(loader->queuedCount(), 1);
    EXPECT_FALSE(b->bLoadingResource());
    // Clearing the queue marks each waiting record stale (need reload) and not loading, so no
    // preview is made for it.
    loader->clearImageQueue();
    EXPECT_EQ(loader->queuedCount(), 0);
    EXPECT_FALSE(a->bLoadingResource());
    EXPECT_TRUE(a->bNeedReloadResource());
    previews.openGate();
    waitForResult(held);
    EXPECT_EQ(previews.made(), QStringList {"held"});

    queue(a);
    waitForResult(a);
    EXPECT_TRUE(a->bLoadedResource()) << "a cleared record loads when it is shown again";
}

TEST_F(ThumbnailLoaderTest, PreviewIsStoredAsPngWithAlphaElseJpegAndReadBackLater)
{
    start();
    const auto opaque = imageItem(QStringLiteral("opaque"));
    // The second record is 200 by 400 and, judging by the PNG check below, carries alpha.
    const auto clear = imageItem(QStringLiteral("clear"), {200, 400}, true);
    for (const auto &record : {opaque, clear}) {
        queue(record);
        waitForResult(record);
    }
    EXPECT_EQ(QImageReader(opaque->thumbPath()).format(), "jpeg");
    EXPECT_EQ(QImageReader(clear->thumbPath()).format(), "png");
    // 200 by 400 becomes 54 by 108, keeping the 1:2 shape.
    EXPECT_EQ(clear->previewImage().size(), QSize(54, 108));

    // A fresh record over the same data finds the thumbnail file written by the first load.
    const auto again = std::make_shared<QWItemData>(clear->data());
    again->loadDataContent();
    queue(again);
    waitForResult(again);
    EXPECT_TRUE(again->bLoadedResource());
    EXPECT_EQ(previews.made().size(), 2) << "the stored thumbnail is read, no new preview is made";
}

TEST_F(ThumbnailLoaderTest, UnreadableStoredThumbnailIsMadeAgain)
{
    start();
    struct Case {
        const char *name;
        QByteArray content;
    };
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QByteArray jpeg = encoded(picture, "JPEG");
    // Cases: text that is no image, an empty file, the first 40 bytes of a JPEG, and a PNG
    // claiming 60000 by 60000 pixels. Each must fall back to a new preview and a rewritten file,
    // one preview per case.
    const QList<Case> cases {
        {"garbage", QByteArray("this is not an image")},
        {"empty", QByteArray()},
        {"truncated", jpeg.left(40)},
        {"huge", pngClaimingSide(60000)},
    };
    for (const Case &c : cases) {
        const auto record = imageItem(QString::fromLatin1(c.name));
        writeBytes(record->thumbPath(), c.content);
        queue(record);
        waitForResult(record);
        EXPECT_TRUE(record->bLoadedResource()) << c.name;
        EXPECT_FALSE(QImage(record->thumbPath()).isNull()) << c.name << ": the thumbnail file was written again";
    }
    EXPECT_EQ(previews.made().size(), cases.size());
}

TEST_F(ThumbnailLoaderTest, HugeStoredThumbnailIsDecodedAtItsDisplaySizeWithinTheAllocationLimit)
{
    // Decoding all 6000 x 6000 pixels would need far more than the limit;
    // only a decode at the display size fits.
    const int previousLimit = QImageReader::allocationLimit();
    // The limit is in megabytes. A full 6000 by 6000 one-byte-per-pixel decode needs about 36
    // million bytes, far above 16 MB.
    QImageReader::setAllocationLimit(16);
    start();
    const auto record = imageItem(QStringLiteral("poster"));
    QImage poster(6000, 6000, QImage::Format_Grayscale8);
    poster.fill(128);
    writeBytes(record->thumbPath(), encoded(poster, "JPEG"));
    queue(record);
    waitForResult(record);
    // The limit is restored before the ASSERT below, so a failure cannot leave it lowered for
    // later tests.
    QImageReader::setAllocationLimit(previousLimit);
    ASSERT_TRUE(record->bLoadedResource());
    // The square poster becomes a 130 by 130 preview, while the record keeps the original 6000 by
    // 6000 size.
    EXPECT_EQ(record->previewImage().size(), QSize(130, 130));
    EXPECT_EQ(record->imageOriginalSize(), QSize(6000, 6000));
    EXPECT_TRUE(previews.made().isEmpty()) << "read from the stored file, no preview made";
}

TEST_F(ThumbnailLoaderTest, ASafeBoxPreviewIsShownButNeverWrittenWhereNoImageIsAttached)
{
    start();
    // The mount point after a detach: a bare folder.
    const QString mountPoint = testsupport::homePath() + QStringLiteral("/run/.1234");
    QDir().mkpath(mountPoint);
    const QString document = imageItem(QStringLiteral("boxed"))->filePath();
    const auto record
        = std::make_shared<QWSafeBoxItemData>(QVariantMap {{QStringLiteral("Path"), document}}, mountPoint);
    queue(record);
    waitForResult(record);
    EXPECT_TRUE(record->bLoadedResource());
    EXPECT_TRUE(QDir(mountPoint).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "no thumbnail folder and no preview on the bare mount point";
}

// A SafeBox about to be locked waits for the loads of its files under way
// and lets no new one start.
TEST_F(ThumbnailLoaderTest, AFolderBeingClosedWaitsForItsLoadsAndRefusesNewOnes)
{
    start();
    const QWItemDataPtr first = imageItem(QStringLiteral("first"));
    const QWItemDataPtr second = imageItem(QStringLiteral("second"));
    const QString folder = QFileInfo(first->filePath()).absolutePath();
    // Both documents share one folder, so closing it covers both.
    ASSERT_EQ(QFileInfo(second->filePath()).absolutePath(), folder);
    previews.closeGate();
    queue(first);
    previews.waitUntilHeld();
    std::future<bool> closed = std::async(
        std::launch::async, [&] { return platform::ownreads::closeFolder(folder, std::chrono::seconds(30)); });
    // closeFolder blocks for at least 300 ms while the first preview is held at the gate.
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the load under way is waited for";
    previews.openGate();
    // Once the held load finishes, closeFolder returns true.
    EXPECT_TRUE(closed.get());
    waitForResult(first);
    // The second record, queued after the close, is refused. No preview is made for it, and it
    // ends up not loaded.
    queue(second);
    waitForResult(second);
    platform::ownreads::reopenFolder(folder);
    EXPECT_TRUE(first->bLoadedResource());
    EXPECT_FALSE(second->bLoadedResource());
    EXPECT_EQ(previews.made(), QStringList {QStringLiteral("first")});
}

// A document that records no thumbnail (it had no preview when it came
// in) keeps the first real preview made for it like any other thumbnail, so
// that a second load makes none; a kind's icon standing in is never kept.
TEST_F(ThumbnailLoaderTest, ADocumentWithoutAThumbnailKeepsItsFirstRealPreview)
{
    struct Case {
        const char *name;
        bool kindIcon;
        int previewsForTwoLoads;
    };
    for (const Case &c : {Case {"real preview", false, 1}, Case {"kind icon", true, 2}}) {
        std::atomic<int> asked = 0;
        // Each case replaces the loader. The preview function counts its calls and reports whether
        // it returned a kind icon.
        loader = std::make_unique<QWThumbnailLoader>(
            QWThumbnailLoader::Options {1, QWThumbnailLoader::kDefaultByteLimit, [&](const QString &path, QSize) {
                                            ++asked;
                                            return FilePreview {QImage(path), c.kindIcon};
                                        }});
        const std::shared_ptr<DBFileInfo> document = imageItem(QString::fromLatin1(c.name))->data();
        // An empty thumbnail path means the document records no thumbnail yet.
        document->setThumbPath({});
        const auto load = [&] {
            const auto record = std::make_shared<QWItemData>(document);
            record->loadDataContent();
            queue(record);
            waitForResult(record);
            EXPECT_TRUE(record->bLoadedResource()) << c.name;
        };
        load();
        load();
        // A real preview is stored, so the second load reads it: 1 call. A kind icon is not
        // stored, so both loads ask: 2 calls.
        EXPECT_EQ(asked, c.previewsForTwoLoads) << c.name;
        EXPECT_EQ(document->thumbPath().isEmpty(), c.kindIcon) << c.name;
        // The path built from the document's record holds a JPEG after a real preview. After a
        // kind icon, no file is readable there, so the format is empty.
        EXPECT_EQ(QImageReader(DBHelper::CombinThumbAbsolutePath(document.get())).format(),
            c.kindIcon ? QByteArray() : QByteArray("jpeg"))
            << c.name;
    }
}

TEST_F(ThumbnailLoaderTest, KindIconStandingInForAPreviewIsShownButNotStored)
{
    loader = std::make_unique<QWThumbnailLoader>(QWThumbnailLoader::Options {
        1, QWThumbnailLoader::kDefaultByteLimit, [](const QString &, QSize) {
            QImage icon(64, 64, QImage::Format_ARGB32);
            icon.fill(Qt::gray);
            // A kind icon with an error text: shown on the record, never written.
            return FilePreview {icon, true, QStringLiteral("the helper stopped with signal 9")};
        }});
    const auto record = imageItem(QStringLiteral("icon"));
    queue(record);
    waitForResult(record);
    EXPECT_TRUE(record->bLoadedResource());
    EXPECT_FALSE(QFileInfo::exists(record->thumbPath()));
}

// A document whose file goes while its preview is made (a move into the
// SafeBox takes the file, then the thumbnail) is left no thumbnail by the
// preview that finished after.
TEST_F(ThumbnailLoaderTest, APreviewOfAFileThatWentMeanwhileIsNotStored)
{
    loader = std::make_unique<QWThumbnailLoader>(
        QWThumbnailLoader::Options {1, QWThumbnailLoader::kDefaultByteLimit, [](const QString &path, QSize) {
                                        QImage preview(64, 64, QImage::Format_RGB32);
                                        preview.fill(Qt::red);
                                        // The document file is removed before the preview returns,
                                        // so the loader sees it gone when the preview finishes.
                                        QFile::remove(path);
                                        return FilePreview {preview};
                                    }});
    const auto record = imageItem(QStringLiteral("leaving"));
    queue(record);
    waitForResult(record);
    EXPECT_FALSE(QFileInfo::exists(record->thumbPath()));
}

// A document the helper cannot preview shows the icon of its kind, which the
// loader's worker finds in the desktop's icon theme (here one that is not a
// common one and inherits its icons), else the program's own: never a blank.
TEST_F(ThumbnailLoaderTest, ADocumentWithoutAPreviewShowsItsKindsIconFromTheDesktopsThemeElseTheProgramsOwn)
{
    testsupport::ScopedIconThemes themes;
    // Default Options, so the loader's own preview path runs, not a test function.
    loader = std::make_unique<QWThumbnailLoader>(QWThumbnailLoader::Options {});
    const auto shownFor = [&](const QString &name) {
        const auto file = document(name);
        file->setPath(QStringLiteral("/Documents/%1.zip").arg(name));
        file->setPathExtension(QStringLiteral("zip"));
        const auto record = std::make_shared<QWItemData>(file);
        record->loadDataContent();
        QFile archive(record->filePath());
        // A .zip file holding text, so it gets no preview and shows its kind's icon.
        EXPECT_TRUE(archive.open(QIODevice::WriteOnly) && archive.write("not an archive") > 0);
        queue(record);
        waitForResult(record);
        return record->previewImage();
    };
    const QImage programs = shownFor(QStringLiteral("no-theme"));
    ASSERT_FALSE(programs.isNull()) << "no icon theme: the program's own icon";

    themes.addTheme(QStringLiteral("Slate"), {QStringLiteral("SlateBase")});
    // Slate itself has no icons and inherits SlateBase, whose application-zip icon is filled
    // magenta.
    themes.addTheme(QStringLiteral("SlateBase"), {}, {{QStringLiteral("application-zip"), Qt::magenta}});
    themes.use(QStringLiteral("Slate"));
    // The interface thread passes the theme on to the workers as it looks
    // up an icon itself.
    kindIconOfFile(QStringLiteral("seen.txt"), QSize(16, 16));
    const QImage themed = shownFor(QStringLiteral("themed"));
    ASSERT_FALSE(themed.isNull());
    // The centre pixel identifies the icon as the inherited one.
    EXPECT_EQ(themed.pixelColor(themed.width() / 2, themed.height() / 2), QColor(Qt::magenta))
        << "the icon the theme inherits";
}

// The helper process that makes a preview is killed while it works: that
// record fails, nothing is stored for it, and the records queued behind it
// still load through a new helper.
TEST_F(ThumbnailLoaderTest, HelperKilledMidPreviewFailsThatRecordAndTheLoaderGoesOn)
{
    using namespace platform::helper;
    HelperClient client(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
    const QString asleep = testsupport::homePath() + QStringLiteral("/asleep");
    loader = std::make_unique<QWThumbnailLoader>(QWThumbnailLoader::Options {
        1, QWThumbnailLoader::kDefaultByteLimit, [&](const QString &path, QSize size) -> FilePreview {
            if (!path.contains(QLatin1String("stalls")))
                return {client.preview(path, size).image};
            // A document that keeps the helper busy until it is killed.
            WireWriter sleep;
            // The request asks the helper to sleep 60000 and names the file the killer thread
            // waits for.
            sleep.u8(quint8(RequestType::Sleep)).u32(60000).string(asleep);
            // The reply wait of 90000 exceeds the sleep, so the reply's error comes from the kill,
            // not from a timeout.
            const HelperReply reply = client.request(sleep, {90000, nullptr});
            return {{}, false, reply.error};
        }});
    const auto stalls = imageItem(QStringLiteral("stalls"));
    const auto after = imageItem(QStringLiteral("after"));
    // Waits up to 30 seconds for the file to appear, then kills the first helper process with
    // SIGKILL.
    std::thread killer([&] {
        const QDeadlineTimer deadline(30000);
        while (!QFileInfo::exists(asleep) && !deadline.hasExpired())
            std::this_thread::yield();
        ::kill(pid_t(client.processIds().value(0)), SIGKILL);
    });
    queue(after);
    // Queued last, so stalls is served first and "after" waits behind it.
    queue(stalls);
    waitForResult(stalls);
    killer.join();
    // stalls fails with nothing stored, and "after" then loads through a fresh helper and writes
    // its thumbnail.
    EXPECT_TRUE(stalls->bFailedResource());
    EXPECT_FALSE(QFileInfo::exists(stalls->thumbPath()));
    waitForResult(after);
    EXPECT_TRUE(after->bLoadedResource());
    EXPECT_FALSE(QImage(after->thumbPath()).isNull());
}

TEST_F(ThumbnailLoaderTest, NothingToShowFailsUntilTheRecordIsStale)
{
    start();
    const auto record = imageItem(QStringLiteral("broken"));
    // The stored thumbnail is junk and the preview returns empty, so there is nothing to show.
    writeBytes(record->thumbPath(), "junk");
    previews.setFailing(true);
    queue(record);
    waitForResult(record);
    EXPECT_TRUE(record->bFailedResource());
    EXPECT_FALSE(record->bLoadedResource());

    queue(record);
    // A failed record that is not stale is not queued again.
    EXPECT_FALSE(record->bLoadingResource()) << "a failed record is not queued again while it is not stale";

    previews.setFailing(false);
    // Marking it stale lets the next queue load it, now with previews working.
    record->setBNeedReloadResource(true);
    queue(record);
    waitForResult(record);
    EXPECT_TRUE(record->bLoadedResource());
    EXPECT_FALSE(record->bFailedResource());
}

TEST_F(ThumbnailLoaderTest, HeldThumbnailsStayWithinTheByteBound)
{
    const QImage thumbnail(130, 65, QImage::Format_RGB32);
    // heldCost is at least the image's byte size. A bound of 2 * one holds exactly two such
    // thumbnails.
    const qint64 one = QWThumbnailLoader::heldCost(thumbnail);
    ASSERT_GE(one, thumbnail.sizeInBytes());
    start(2 * one);
    const auto a = imageItem(QStringLiteral("a"));
    const auto b = imageItem(QStringLiteral("b"));
    const auto c = imageItem(QStringLiteral("c"));
    const auto d = imageItem(QStringLiteral("d"));
    for (const auto &record : {a, b}) {
        queue(record);
        waitForResult(record);
    }
    ASSERT_EQ(a->previewImage().size(), thumbnail.size());
    // Drawing a makes b the least recently used.
    loader->noteDrawn(*a);
    queue(c);
    waitForResult(c);
    // Loading c must evict one, and b goes.
    EXPECT_TRUE(a->bLoadedResource()) << "drawn last, kept";
    EXPECT_FALSE(b->bLoadedResource()) << "least recently drawn, dropped";
    EXPECT_TRUE(b->bNeedReloadResource());
    EXPECT_LE(loader->heldBytes(), 2 * one);

    queue(d);
    waitForResult(d);
    // d evicts a, not c. Loading c counts as more recent than a's earlier draw.
    EXPECT_FALSE(a->bLoadedResource());
    EXPECT_TRUE(c->bLoadedResource());
    EXPECT_TRUE(d->bLoadedResource());

    queue(b);
    waitForResult(b);
    EXPECT_TRUE(b->bLoadedResource()) << "a dropped thumbnail loads again when shown";
    EXPECT_LE(loader->heldBytes(), 2 * one);
}

TEST_F(ThumbnailLoaderTest, HandOverIsAnnounced)
{
    start();
    const auto record = imageItem(QStringLiteral("a"));
    QWItemDataPtr announced;
    // The observer keeps the record carried by the did-load notice. It is removed before the
    // check, while the captured variable is still alive.
    const auto token
        = platform::NotificationCenter::defaultCenter().addObserver(this, QWThumbnailLoader::kDidLoadNotification,
            [&](const platform::Notification &notice) { announced = notice.object.value<QWItemDataPtr>(); });
    queue(record);
    waitForResult(record);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(announced, record);
}

} // namespace
