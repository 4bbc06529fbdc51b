/*
 * Checks that one combined preview-and-metadata request to the helper gives the same results as
 * the two separate requests, and that it holds up when the helper stalls, dies, overruns, is
 * cancelled or reads in a folder being closed. Most tests share one client. Tests that must kill,
 * cancel or watch a particular helper build their own one-helper client, so
 * `processIds().value(0)` is the process doing the work. Stalls are switched on by an environment
 * variable that `stallingHelpers` sets around the request. Meanwhile a second thread waits in
 * `appears` for the marker file and then acts. `opensDuring` counts kernel-reported opens through
 * inotify to compare how often each kind of request reads the file.
 */
#include "Fixtures.h"

#include "platform/foundation/OwnReads.h"
#include "platform/helper/HelperClient.h"
#include "platform/helper/ThumbnailEncoding.h"
#include "testsupport/TempHome.h"

#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

using namespace platform::helper;

namespace {

// A function-local static, so every test in this file shares one client built on first use with
// the count 2. Helpers started by earlier tests may still serve later ones.
HelperClient &client()
{
    static HelperClient instance(QStringLiteral(PAPERLOFT_TEST_HELPER), 2);
    return instance;
}

// One row of the parameterized suite: a file name under the temporary home, the bytes to write
// there, and the preview size to ask for.
struct DocumentCase {
    const char *name;
    QByteArray content;
    QSize requested;
};

class PreviewAndMetadata : public testing::TestWithParam<DocumentCase> { };

// One request must answer exactly what the two it replaces answer, with the
// thumbnail the application would have encoded from that preview.
TEST_P(PreviewAndMetadata, answersWhatTheSeparateRequestsAnswer)
{
    const DocumentCase &example = GetParam();
    const QString path = testsupport::writeFile(QString::fromLatin1(example.name), example.content);
    // The combined request goes first and the two separate ones follow. Each goes through the
    // shared pool, so any helper may answer any of them.
    const PreviewAndMetadataResult both = client().previewAndMetadata(path, example.requested);
    const PreviewResult preview = client().preview(path, example.requested);
    const MetadataResult metadata = client().metadata(path);

    EXPECT_EQ(both.preview.image, preview.image);
    EXPECT_EQ(both.preview.error, preview.error);
    // The same picture in the same format; the resolution the header notes
    // is the helper's, not the application's.
    const QByteArray encodedHere = encodeThumbnail(preview.image);
    // Only the first four bytes, the format's signature, are compared directly. The rest of the
    // encoding may differ, so the pictures are compared after decoding.
    EXPECT_EQ(both.thumbnail.left(4), encodedHere.left(4));
    EXPECT_EQ(QImage::fromData(both.thumbnail), QImage::fromData(encodedHere));
    EXPECT_EQ(both.metadata.authors, metadata.authors);
    EXPECT_EQ(both.metadata.title, metadata.title);
    EXPECT_EQ(both.metadata.error, metadata.error);
}

// Covers a PDF with authors and title, photos larger and smaller than the request, plain text, and
// failing inputs: a corrupt PDF, a PNG header declaring 100000 by 100000, binary bytes and an
// empty file. Failures must give the same errors both ways. The name generator swaps dots for
// underscores because test names take only letters, digits and underscores, e.g. "paper.pdf"
// becomes "paper_pdf".
INSTANTIATE_TEST_SUITE_P(Documents, PreviewAndMetadata,
    testing::Values(DocumentCase {"paper.pdf",
                        helperfixtures::pdf({200, 300}, "Ada Lovelace; Charles Babbage", "Notes"), {512, 512}},
        DocumentCase {"photo.jpg", helperfixtures::image({1200, 900}, "jpg"), {512, 512}},
        DocumentCase {"clear.png", helperfixtures::image({40, 30}, "png"), {512, 512}},
        DocumentCase {"notes.txt", "Hello\nworld\n", {297, 297}},
        DocumentCase {"corrupt.pdf", "%PDF-1.4\ngarbage", {512, 512}},
        DocumentCase {"giant.png", helperfixtures::pngHeaderOnly({100000, 100000}), {512, 512}},
        DocumentCase {"binary.bin", QByteArray(4096, '\x01'), {512, 512}},
        DocumentCase {"empty", QByteArray(), {512, 512}}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

TEST(HelperPreviewAndMetadata, aPdfGivesItsPageAuthorsAndTitle)
{
    const QString path = testsupport::writeFile(
        QStringLiteral("paper.pdf"), helperfixtures::pdf({200, 300}, "Ada Lovelace; Charles Babbage", "Notes"));
    const PreviewAndMetadataResult result = client().previewAndMetadata(path, {512, 512});
    ASSERT_FALSE(result.preview.image.isNull()) << result.preview.error.toStdString();
    // The page is 200 by 300, so height is its longer side and fitting it into 512 by 512 scales
    // the height to exactly 512.
    EXPECT_EQ(result.preview.image.height(), 512);
    // The encoded thumbnail must decode to the same dimensions as the preview it came from.
    EXPECT_EQ(QImage::fromData(result.thumbnail).size(), result.preview.image.size());
    // The fixture's single author string "Ada Lovelace; Charles Babbage" must come back split at
    // the semicolon into two names.
    EXPECT_EQ(result.metadata.authors, QStringList({"Ada Lovelace", "Charles Babbage"}));
    EXPECT_EQ(result.metadata.title, "Notes");
}

// How often the file at `path` is opened while `work` runs, by any process,
// as the kernel reports it; -1 when the kernel cannot tell.
int opensDuring(const QString &path, const std::function<void()> &work)
{
    // Non-blocking, so the read loop below ends with an error once the queue is drained instead of
    // waiting forever. Close-on-exec keeps the descriptor out of helpers started during `work`.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watcher < 0)
        return -1;
    // Closes are watched too: the kernel folds an event into an identical one
    // still unread, so opens would fold into one without closes between.
    if (inotify_add_watch(watcher, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE) < 0) {
        close(watcher);
        return -1;
    }
    work();
    // Every open was reported before the reply that `work` waited for.
    int opens = 0;
    // Aligned so the first record can be read in place through the cast below.
    alignas(inotify_event) char events[4096];
    // Reads until `read` returns 0 or fails, which on this non-blocking descriptor means no events
    // are left.
    for (ssize_t length; (length = read(watcher, events, sizeof events)) > 0;) {
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + offset);
            // Close events share the buffer but only add nothing here; they exist only to keep
            // opens from being folded together.
            opens += (event->mask & IN_OPEN) ? 1 : 0;
            // `len` counts the name bytes that follow the fixed part of the record, padding
            // included, so this steps to the start of the next record.
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    close(watcher);
    return opens;
}

// Parsing is most of what a small PDF costs: asking for its metadata beside
// its preview must not read it again.
TEST(HelperPreviewAndMetadata, aPdfIsReadNoMoreOftenThanForItsPreviewAlone)
{
    const QString path
        = testsupport::writeFile(QStringLiteral("paper.pdf"), helperfixtures::pdf({200, 300}, "Ada Lovelace", "Notes"));
    // A negative count means the kernel could not report, and the test is skipped.
    const int forPreview = opensDuring(path, [&] { EXPECT_FALSE(client().preview(path, {64, 64}).image.isNull()); });
    if (forPreview < 0)
        GTEST_SKIP() << "the kernel does not report opened files here (inotify)";
    const int forBoth = opensDuring(path, [&] {
        const PreviewAndMetadataResult both = client().previewAndMetadata(path, {64, 64});
        EXPECT_FALSE(both.preview.image.isNull());
        EXPECT_EQ(both.metadata.authors, QStringList({"Ada Lovelace"}));
    });
    // Guards against a vacuous pass: if no opens were seen at all, the equality below would hold
    // as zero equals zero.
    EXPECT_GT(forPreview, 0);
    EXPECT_EQ(forBoth, forPreview);
}

TEST(HelperPreviewAndMetadata, aHugeFieldIsCutWithoutLosingThePreviewOrTheOthers)
{
    // 200000 ASCII letters, so the byte limit and a character count cut at the same place.
    const QString hugeAuthor(200'000, QLatin1Char('A'));
    // The character is outside ASCII and takes two bytes in UTF-8, so a byte limit cannot be
    // matched by counting characters.
    const QString hugeTitle(100'000, QChar(0x00e9));
    const QString path = testsupport::writeFile(
        QStringLiteral("huge.pdf"), helperfixtures::pdf({100, 100}, hugeAuthor + "; Second Author", hugeTitle));
    const PreviewAndMetadataResult result = client().previewAndMetadata(path, {64, 64});
    EXPECT_FALSE(result.preview.image.isNull()) << result.preview.error.toStdString();
    ASSERT_TRUE(result.metadata.ok()) << result.metadata.error.toStdString();
    ASSERT_EQ(result.metadata.authors.size(), 2);
    // The field is ASCII, so taking `kMaxMetadataFieldBytes` characters gives the same text as a
    // cut at that many bytes.
    EXPECT_EQ(result.metadata.authors[0], hugeAuthor.left(qsizetype(kMaxMetadataFieldBytes)));
    EXPECT_EQ(result.metadata.authors[1], "Second Author");
    // The exact cut point of the title is not fixed, only its byte bound. The prefix check that
    // follows would fail if a character had been split in half.
    EXPECT_LE(result.metadata.title.toUtf8().size(), qsizetype(kMaxMetadataFieldBytes));
    EXPECT_TRUE(hugeTitle.startsWith(result.metadata.title));
}

TEST(HelperPreviewAndMetadata, whatIsNotARegularReadableFileFailsBoth)
{
    // The home directory itself, which is a directory, and a path that does not exist.
    for (const QString &path : {testsupport::homePath(), testsupport::homePath() + QStringLiteral("/missing.pdf")}) {
        const PreviewAndMetadataResult result = client().previewAndMetadata(path, {64, 64});
        EXPECT_TRUE(result.preview.image.isNull());
        EXPECT_FALSE(result.preview.error.isEmpty());
        // Metadata must fail as well, not only the preview.
        EXPECT_FALSE(result.metadata.ok()) << path.toStdString();
    }
}

TEST(HelperPreviewAndMetadata, aRequestOverTheLargestSideIsRefused)
{
    const QString path = testsupport::writeFile(QStringLiteral("small.png"), helperfixtures::image({8, 8}, "png"));
    WireWriter request;
    // A hand-built wire request: type byte, path, then width and height. The width is one over
    // `kMaxPreviewSide`.
    request.u8(quint8(RequestType::PreviewAndMetadata)).string(path).u32(kMaxPreviewSide + 1).u32(16);
    EXPECT_FALSE(client().request(request).ok());
    WireWriter truncated;
    // Only one size follows the path, so the message ends early.
    truncated.u8(quint8(RequestType::PreviewAndMetadata)).string(path).u32(16);
    EXPECT_FALSE(client().request(truncated).ok());
    // After refusing both malformed requests, the helper must still serve a proper one.
    EXPECT_FALSE(client().previewAndMetadata(path, {16, 16}).preview.image.isNull());
}

// Runs `ask` with helpers started meanwhile stalling in the preview once they
// have created `marker`.
template<typename Ask> PreviewAndMetadataResult stallingHelpers(const QString &marker, Ask ask)
{
    // Set before `ask` so that helpers started during it inherit the variable. Helpers already
    // running do not see it, which is why callers use fresh clients.
    qputenv("PAPERLOFT_HELPER_TEST_STALL_MARKER", QFile::encodeName(marker));
    PreviewAndMetadataResult result = ask();
    qunsetenv("PAPERLOFT_HELPER_TEST_STALL_MARKER");
    return result;
}

// Whether `path` came to exist within a generous time-out.
bool appears(const QString &path)
{
    // Polls for up to 30 seconds, yielding between checks.
    const QDeadlineTimer deadline(30000);
    while (!QFile::exists(path) && !deadline.hasExpired())
        std::this_thread::yield();
    // Checked once more, so a file that appeared just as the deadline passed still counts.
    return QFile::exists(path);
}

// A helper that dies on the preview takes no metadata with it: the metadata
// is asked again on its own, from a fresh helper.
TEST(HelperPreviewAndMetadata, aHelperKilledMidRequestLosesOnlyThePreview)
{
    const QString stalled = testsupport::homePath() + QStringLiteral("/stalled");
    HelperClient own(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
    const QString path
        = testsupport::writeFile(QStringLiteral("paper.pdf"), helperfixtures::pdf({200, 300}, "Ada Lovelace", "Notes"));
    bool killed = false;
    // Kills only once the marker shows the helper is stalled mid-request. `killed` stays false if
    // the marker never appears within the wait or the kill fails.
    std::thread killer([&] { killed = appears(stalled) && ::kill(pid_t(own.processIds().value(0)), SIGKILL) == 0; });
    const PreviewAndMetadataResult result = stallingHelpers(stalled, [&] {
        // A 90-second limit, so the kill, not the time limit, is what ends the preview.
        return own.previewAndMetadata(path, {64, 64}, {90000, nullptr});
    });
    killer.join();
    ASSERT_TRUE(killed);
    EXPECT_TRUE(result.preview.image.isNull());
    // The error must name signal 9 (SIGKILL).
    EXPECT_TRUE(result.preview.error.contains(QLatin1String("signal 9"))) << result.preview.error.toStdString();
    EXPECT_TRUE(result.thumbnail.isEmpty());
    // These values can only come from a helper started after the killed one.
    EXPECT_EQ(result.metadata.authors, QStringList({"Ada Lovelace"}));
    EXPECT_EQ(result.metadata.title, "Notes");
}

// A file that takes the helper its whole time is not read again for its
// metadata alone, which would cost that time once more.
TEST(HelperPreviewAndMetadata, aRequestThatOverranAsksNothingMore)
{
    const QString stalled = testsupport::homePath() + QStringLiteral("/stalled");
    HelperClient own(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
    const QString path
        = testsupport::writeFile(QStringLiteral("paper.pdf"), helperfixtures::pdf({200, 300}, "Ada Lovelace", "Notes"));
    const PreviewAndMetadataResult result = stallingHelpers(stalled, [&] {
        // A 300 ms limit that the stalled helper is sure to overrun. Both parts must then report
        // the overrun, with no metadata retried.
        return own.previewAndMetadata(path, {64, 64}, {300, nullptr});
    });
    EXPECT_TRUE(result.preview.error.contains(QLatin1String("overran"))) << result.preview.error.toStdString();
    EXPECT_TRUE(result.metadata.error.contains(QLatin1String("overran"))) << result.metadata.error.toStdString();
    EXPECT_TRUE(result.metadata.authors.isEmpty());
}

TEST(HelperPreviewAndMetadata, aCancelledRequestAsksNothingMore)
{
    const QString stalled = testsupport::homePath() + QStringLiteral("/stalled");
    HelperClient own(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
    const QString path = testsupport::writeFile(QStringLiteral("small.png"), helperfixtures::image({8, 8}, "png"));
    // Atomic because the canceller thread writes it while the request is under way.
    std::atomic_bool cancel = false;
    std::thread canceller([&] {
        appears(stalled);
        cancel = true;
    });
    const PreviewAndMetadataResult result = stallingHelpers(stalled, [&] {
        // The client is given the flag's address and ends the request once the flag is set.
        return own.previewAndMetadata(path, {64, 64}, {90000, &cancel});
    });
    canceller.join();
    EXPECT_TRUE(result.preview.error.contains(QLatin1String("cancelled"))) << result.preview.error.toStdString();
    EXPECT_TRUE(result.metadata.error.contains(QLatin1String("cancelled"))) << result.metadata.error.toStdString();
    // The helper whose request was cancelled is not kept in the pool.
    EXPECT_TRUE(own.processIds().isEmpty());
}

// A folder about to be unmounted calls off the helper reading in it, and the
// helper, which holds the file open, ends with its request.
TEST(HelperPreviewAndMetadata, aReadInAFolderBeingClosedIsCalledOffAndRefusedAfterwards)
{
    const QString stalled = testsupport::homePath() + QStringLiteral("/stalled");
    HelperClient own(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
    // Written in a subfolder so that only `box` is closed, not the whole temporary home.
    const QString path = testsupport::writeFile(QStringLiteral("box/small.png"), helperfixtures::image({8, 8}, "png"));
    const QString folder = testsupport::homePath() + QStringLiteral("/box");
    bool closed = false;
    std::thread closer([&] {
        appears(stalled);
        // Waits up to 20 seconds. It returns whether the reads in the folder ended within that
        // wait.
        closed = platform::ownreads::closeFolder(folder, std::chrono::seconds(20));
    });
    const PreviewAndMetadataResult result = stallingHelpers(stalled, [&] {
        return own.previewAndMetadata(path, {64, 64}, {90000, nullptr});
    });
    closer.join();
    EXPECT_TRUE(closed) << "the read ended within the wait";
    EXPECT_TRUE(result.preview.image.isNull());
    EXPECT_TRUE(result.preview.error.contains(QLatin1String("cancelled"))) << result.preview.error.toStdString();
    EXPECT_TRUE(own.processIds().isEmpty()) << "the helper that held the file is gone";
    // While the folder is closed, even a new request for the same file fails.
    EXPECT_FALSE(own.preview(path, {16, 16}).error.isEmpty()) << "nothing new reads in the closed folder";
    // Reopening must come before the last preview, which shows reads in the folder work again.
    platform::ownreads::reopenFolder(folder);
    EXPECT_FALSE(own.preview(path, {16, 16}).image.isNull());
}

} // namespace
