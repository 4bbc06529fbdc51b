/*
 * Drives the copy/move and remove sheets against an attached image. Each test attaches the image,
 * writes source files under the temporary home, and opens a sheet on a plain QWidget. It clicks
 * the sheet's buttons, then pumps events until the completion callback marks Handled done. It then
 * checks the indices the result reports as handled and which files exist on disk afterwards.
 */
#include "SafeBoxWidgetSupport.h"

#include "platform/diskimage/DiskImage.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/RemoveSafeBoxFilesWindowController.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

using namespace safeboxtest;

namespace {

using SafeBoxWorkSheets = SafeBoxWidgetTest;

// Filled by a sheet's completion callback. done turns true only when the callback runs, and
// result.handled lists the indices of the items that succeeded.
struct Handled {
    bool done = false;
    SafeBoxFileWorker::Result result;
};

// Writes each name under library/ in the temporary home, with the name's bytes repeated 100 times
// as its content ("a.txt" gives 500 bytes). Returns the full paths in order.
QStringList sources(const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths.append(testsupport::writeFile(QStringLiteral("library/") + name, name.toUtf8().repeated(100)));
    return paths;
}

// The callback holds handled by reference, so every test waits for done before handled goes out of
// scope. The sheet is not deleted here; a cancelled sheet goes away by itself.
CopyFileToSafeBoxWindowController *beginCopy(
    QWidget &window, const QString &image, const QString &folder, const QStringList &paths, Handled &handled)
{
    auto *sheet = new CopyFileToSafeBoxWindowController(image);
    sheet->setSafeBoxFolder(folder);
    sheet->copyFilesWithSheedWindow(&window, paths, [&handled](const SafeBoxFileWorker::Result &result) {
        handled.result = result;
        handled.done = true;
    });
    return sheet;
}

// Removing the second source shows that one missing file does not stop the batch.
TEST_F(SafeBoxWorkSheets, aMoveOfThreeWhoseSecondFailsMovesTheOtherTwo)
{
    const QString folder = attach();
    QStringList paths = sources({QStringLiteral("one.pdf"), QStringLiteral("two.pdf"), QStringLiteral("three.pdf")});
    // The second source vanished after it was chosen.
    QFile::remove(paths[1]);
    QWidget window;
    Handled handled;
    CopyFileToSafeBoxWindowController *sheet = beginCopy(window, image(), folder, paths, handled);
    // The sheet opens on its choice page, and clicking Move switches it to the status page at
    // once.
    EXPECT_EQ(sheet->currentPage(), sheet->choiceView);
    sheet->btnMove->click();
    EXPECT_TRUE(sheet->isMoveMode());
    EXPECT_EQ(sheet->currentPage(), sheet->statuView);
    pumpUntil([&] { return handled.done; });
    // Indices refer to the paths list: 0 and 2 succeeded, while 1 had no source.
    EXPECT_EQ(handled.result.handled, (QList<int> {0, 2}));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/one.pdf")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/three.pdf")));
    // A move deletes the source of each moved item.
    EXPECT_FALSE(QFile::exists(paths[0]));
    EXPECT_FALSE(QFile::exists(paths[2]));
}

TEST_F(SafeBoxWorkSheets, cancelStopsAfterTheItemInHand)
{
    const QString folder = attach();
    const QStringList paths = sources({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("-c\nd.txt")});
    QWidget window;
    Handled handled;
    CopyFileToSafeBoxWindowController *sheet = beginCopy(window, image(), folder, paths, handled);
    // Cancel is clicked right after Copy, with no event pumping in between. Only the item already
    // in hand finishes, and the third name is never reached.
    sheet->btnCopy->click();
    sheet->btnCancelWork->click();
    pumpUntil([&] { return handled.done; });
    // Only index 0 was copied before the cancel took effect.
    EXPECT_EQ(handled.result.handled, (QList<int> {0}));
    EXPECT_TRUE(QFile::exists(paths[0])) << "a copy leaves its source";
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/b.txt")));
}

// Cancel on the choice page closes the sheet without running the callback.
TEST_F(SafeBoxWorkSheets, cancelBeforeStartingEndsWithoutCallback)
{
    const QString folder = attach();
    QWidget window;
    Handled handled;
    CopyFileToSafeBoxWindowController *sheet
        = beginCopy(window, image(), folder, sources({QStringLiteral("a.txt")}), handled);
    // The QPointer nulls when the sheet is deleted; that happens during event processing, so the
    // test pumps until it does.
    QPointer<CopyFileToSafeBoxWindowController> alive(sheet);
    sheet->btnCancel->click();
    pumpUntil([&] { return alive.isNull(); });
    EXPECT_FALSE(handled.done);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a.txt")));
}

TEST_F(SafeBoxWorkSheets, whatDoesNotFitStopsTheCopyWithTheSpaceAlert)
{
    const QString folder = attach();
    // The image is shrunk to its current usage plus 64 KiB, so the 4 MiB file (4 << 20 = 4194304
    // bytes) cannot fit.
    const quint64 inUse = platform::diskimage::bytesInUse(image());
    ASSERT_TRUE(platform::diskimage::resizeImage(image(), inUse + 64 * 1024).ok);
    const QString big = testsupport::writeFile(QStringLiteral("library/big.bin"), QByteArray(4 << 20, 'b'));
    QWidget window;
    // The window is shown so the space alert opens visibly; openAlert only finds visible boxes.
    window.show();
    Handled handled;
    beginCopy(window, image(), folder, {big}, handled)->btnCopy->click();
    pumpUntil([&] { return handled.done; });
    EXPECT_TRUE(handled.result.spaceRanOut);
    // Nothing counts as handled, and no partial copy is left in the mount.
    EXPECT_TRUE(handled.result.handled.isEmpty());
    QMessageBox *alert = openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Not enough free space to process this action."));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("SafeBox Full")) << "a short title, not the message cut";
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/big.bin")));
    // Accepting the alert closes it, so it is not found by openAlert in a later test.
    alert->accept();
}

// Each of the first two removals pairs a file with its thumbnail under .Thumbnail. The third names
// a file that was never written and has no thumbnail.
TEST_F(SafeBoxWorkSheets, removeTakesTheFilesAndTheirThumbnails)
{
    const QString folder = attach();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.Thumbnail")));
    QList<SafeBoxFileWorker::Removal> removals;
    for (const QString &name : {QStringLiteral("x.pdf"), QStringLiteral("y.pdf")}) {
        const QString file = folder + QLatin1Char('/') + name;
        const QString thumb = folder + QStringLiteral("/.Thumbnail/") + name + QStringLiteral(".jpg");
        ASSERT_TRUE(writeFile(file, "doc") && writeFile(thumb, "thumb"));
        removals.append({file, thumb});
    }
    removals.append({folder + QStringLiteral("/gone.pdf"), {}});
    QWidget window;
    Handled handled;
    auto *sheet = new RemoveSafeBoxFilesWindowController(image(), folder);
    sheet->removeFilesWithSheedWindow(&window, removals, [&](const SafeBoxFileWorker::Result &result) {
        handled.result = result;
        handled.done = true;
    });
    sheet->btnRemove->click();
    pumpUntil([&] { return handled.done; });
    // The missing file is left out of the handled list, so only indices 0 and 1 appear.
    EXPECT_EQ(handled.result.handled, (QList<int> {0, 1}));
    for (const SafeBoxFileWorker::Removal &removal : removals.mid(0, 2)) {
        EXPECT_FALSE(QFile::exists(removal.filePath));
        EXPECT_FALSE(QFile::exists(removal.thumbPath));
    }
}

} // namespace
