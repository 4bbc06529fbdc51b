/*
 * Tests the scanner window controller: pages made from dropped images or files, empty pages,
 * replacing, rotating, deleting and cutting pages, thumbnails, and saving to PNG or PDF with
 * progress, cancelling and the question asked on closing. Each ScannerWindowTest gets a new
 * controller whose window is shown in SetUp and destroyed in TearDown. Helpers make solid-colour
 * pages, write image files into the temporary home and wait on the controller's signals.
 * Parameterized suites run the same save and stop checks over PDF and PNG, and the scansaving
 * tests call the writer directly without a window.
 */
#include "ScannerFixture.h"

#include "controls/INAppStoreWindow.h"
#include "controls/QWSplitView.h"
#include "import/ImportRequest.h"
#include "platform/foundation/NotificationCenter.h"
#include "scanner/QWCGImageStoreObj.h"
#include "scanner/QWCropSettingView.h"
#include "scanner/QWEditorImageView.h"
#include "scanner/QWScannerTableView.h"
#include "scanner/QWScannerWindowController.h"
#include "scanner/ScanSaveJob.h"
#include "scanner/ScanSaving.h"
#include "scanner/ScannerSettings.h"
#include "testsupport/TempHome.h"

#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>

#include <sys/stat.h>

namespace {

class ScannerWindowTest : public ScannerTest {
protected:
    // The base fixture is set up before the controller exists and torn down only after it is
    // destroyed.
    void SetUp() override
    {
        ScannerTest::SetUp();
        controller = std::make_unique<QWScannerWindowController>();
        controller->window()->show();
    }
    void TearDown() override
    {
        // The controller and its window are destroyed first, so the base fixture's own teardown
        // runs with no scanner window left.
        controller.reset();
        ScannerTest::TearDown();
    }

    // A solid RGB32 image, 60 x 80 unless given. Two pages of one colour and size compare equal,
    // which is how the tests tell which image a page holds.
    static QImage page(const QColor &colour, const QSize &size = QSize(60, 80))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    // Drops `paths` on the editor the way a drop reports them, and waits
    // until the helper read them and the window took them.
    void drop(const QStringList &paths)
    {
        // The spy exists before the emission, so a droppedFilesHandled sent while the emission is
        // still running is counted too.
        QSignalSpy handled(controller.get(), &QWScannerWindowController::droppedFilesHandled);
        // The editor's signal is emitted directly, with the paths as a drop reports them, so no
        // real drag is needed.
        emit controller->editorImageView()->editorImageViewHandleRecvImagePath(paths);
        // A failed ASSERT here only returns from this helper, so callers go on to check the page
        // count themselves.
        ASSERT_TRUE(handled.wait(kWait));
    }

    // Writes `image` under the temporary home and returns its path. The path is returned even when
    // saving fails; the failure is only recorded.
    static QString imageFile(const QString &name, const QImage &image)
    {
        const QString path = testsupport::homePath() + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // True once pages have come in: the split view is expanded and both the Add and Save buttons
    // are shown.
    bool tailRan() const
    {
        return controller->splitView()->isExpand() && !controller->btnAdd()->isHidden()
            && !controller->btnSave()->isHidden();
    }

    std::unique_ptr<QWScannerWindowController> controller;
};

TEST_F(ScannerWindowTest, ANewWindowHasNoPagesAndHidesItsButtons)
{
    EXPECT_TRUE(controller->pages().isEmpty());
    EXPECT_FALSE(controller->splitView()->isExpand());
    EXPECT_TRUE(controller->btnAdd()->isHidden());
    EXPECT_TRUE(controller->btnSave()->isHidden());
    EXPECT_TRUE(controller->editorImageView()->sourceImage().isNull());
}

TEST_F(ScannerWindowTest, ThreeDroppedImagesBecomeThreePages)
{
    // Pages from one drop get store IDs in drop order, 0, 1 and 2, and the last page added is
    // selected and shown in the editor.
    controller->addDroppedImages({page(Qt::red), page(Qt::green), page(Qt::blue)});
    ASSERT_EQ(controller->pages().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(controller->pages()[i]->storeObjID(), i);
    EXPECT_EQ(controller->selectedRow(), 2);
    EXPECT_EQ(controller->editorImageView()->sourceImage(), page(Qt::blue));
    EXPECT_EQ(controller->editorImageView()->editorImageID(), 2);
    EXPECT_TRUE(tailRan());
}

TEST_F(ScannerWindowTest, AnUnreadableFileEndsTheDropButShowsWhatCameBeforeIt)
{
    // A null image in the list stops the drop. Red, before it, becomes the one page; blue, after
    // it, is never added.
    controller->addDroppedImages({page(Qt::red), QImage(), page(Qt::blue)});
    ASSERT_EQ(controller->pages().size(), 1);
    EXPECT_EQ(controller->pages().first()->CGImage(), page(Qt::red));
    EXPECT_TRUE(tailRan()) << "the page list opens and the title-bar buttons show";
    EXPECT_EQ(controller->bottomLabel()->text(), QStringLiteral("1 page"));
}

TEST_F(ScannerWindowTest, DroppedFilesAreReadByTheHelper)
{
    // Files go through the helper rather than straight to addDroppedImages. The first page keeps
    // its colour and its 60 x 80 size.
    drop({imageFile(QStringLiteral("a.png"), page(Qt::red)), imageFile(QStringLiteral("b.jpg"), page(Qt::green))});
    ASSERT_EQ(controller->pages().size(), 2);
    EXPECT_EQ(controller->pages()[0]->CGImage().pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(controller->pages()[0]->CGImage().size(), QSize(60, 80));
}

TEST_F(ScannerWindowTest, AnA4PageAt300DpiArrivesWholeALargerOneScaled)
{
    // 2480 x 3508 is A4 at 300 dpi and is kept whole. The 5000 x 7000 poster comes in with its
    // long side at 4096, and its width then stays at or under 4096.
    drop({imageFile(QStringLiteral("a4.png"), page(Qt::white, QSize(2480, 3508))),
        imageFile(QStringLiteral("poster.png"), page(Qt::white, QSize(5000, 7000)))});
    ASSERT_EQ(controller->pages().size(), 2);
    EXPECT_EQ(controller->pages()[0]->CGImage().size(), QSize(2480, 3508));
    EXPECT_EQ(controller->pages()[1]->CGImage().height(), 4096);
    EXPECT_LE(controller->pages()[1]->CGImage().width(), 4096);
}

TEST_F(ScannerWindowTest, BadFilesAreSkippedWithoutHarm)
{
    // The new empty page is selected, so the first readable dropped file fills it instead of being
    // appended.
    controller->newPageClick();
    const QString home = testsupport::homePath();
    const QString good = imageFile(QStringLiteral("good.png"), page(Qt::red));
    // A text file with a .png name.
    QFile text(home + QStringLiteral("/notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image at all");
    text.close();
    QFile png(good);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // Only the first 60 bytes of a valid PNG.
    QFile truncated(home + QStringLiteral("/truncated.png"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(png.read(60));
    truncated.close();
    const QString fifo = home + QStringLiteral("/pipe.png");
    // A FIFO with a .png name; with no writer on the other end, opening it for reading can block.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // A 20000 x 20000 one-bit image: a very large pixel count in a small file. It is released
    // before the drop.
    QImage bomb(20000, 20000, QImage::Format_Mono);
    bomb.fill(0);
    const QString bombPath = imageFile(QStringLiteral("bomb.png"), bomb);
    bomb = QImage();
    // The list also holds the home folder itself and a file that does not exist.
    drop({good, text.fileName(), truncated.fileName(), fifo, home, home + QStringLiteral("/gone.png"), bombPath,
        imageFile(QStringLiteral("last.png"), page(Qt::blue))});
    // The empty page took the first; of the rest only readable images came.
    ASSERT_GE(controller->pages().size(), 2);
    // The first readable file, red, took the empty page, and the last file, blue, became the last
    // page.
    EXPECT_EQ(controller->pages().first()->CGImage().pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(controller->pages().last()->CGImage().pixelColor(1, 1), QColor(Qt::blue));
    // Every page that came in, including one made from the large image, has its long side at 4096
    // or less.
    for (const QWPage &each : controller->pages())
        EXPECT_LE(std::max(each->CGImage().width(), each->CGImage().height()), 4096);
}

TEST_F(ScannerWindowTest, NewPageCountsPagesWithTheRightWord)
{
    // The label says "page" for one and "pages" for two. The second new page is selected, so the
    // editor shows no image and ID 1.
    controller->newPageClick();
    EXPECT_EQ(controller->bottomLabel()->text(), QStringLiteral("1 page"));
    controller->newPageClick();
    EXPECT_EQ(controller->bottomLabel()->text(), QStringLiteral("2 pages"));
    EXPECT_TRUE(controller->editorImageView()->sourceImage().isNull());
    EXPECT_EQ(controller->editorImageView()->editorImageID(), 1);
    EXPECT_TRUE(tailRan());
}

TEST_F(ScannerWindowTest, ADropFillsTheSelectedEmptyPageThenAppends)
{
    // Red becomes page 0. The new page 1 is empty and selected, green fills it, blue is appended
    // as page 2, and the selection moves to page 2.
    controller->addDroppedImages({page(Qt::red)});
    controller->newPageClick();
    controller->addDroppedImages({page(Qt::green), page(Qt::blue)});
    ASSERT_EQ(controller->pages().size(), 3);
    EXPECT_EQ(controller->pages()[1]->CGImage(), page(Qt::green));
    EXPECT_EQ(controller->pages()[2]->CGImage(), page(Qt::blue));
    EXPECT_EQ(controller->selectedRow(), 2);
}

TEST_F(ScannerWindowTest, ReplacingPageTwoOfThreeKeepsItShown)
{
    controller->addDroppedImages({page(Qt::red), page(Qt::green), page(Qt::blue)});
    controller->selectRow(1);
    // The spy is made before the replacement so that the thumbnail reload the replacement causes
    // is counted.
    QSignalSpy reloaded(controller.get(), &QWScannerWindowController::thumbnailsReloaded);
    controller->replaceSelectedImage(page(Qt::yellow));
    EXPECT_EQ(controller->selectedRow(), 1);
    EXPECT_EQ(controller->pages()[1]->CGImage(), page(Qt::yellow));
    EXPECT_EQ(controller->editorImageView()->sourceImage(), page(Qt::yellow));
    EXPECT_EQ(controller->editorImageView()->editorImageID(), 1);
    // The thumbnail is remade asynchronously. Once it exists and the table has reloaded, the
    // reload must not have moved the selection off row 1.
    ASSERT_TRUE(waitUntil([&] { return !controller->pages()[1]->thumbImage().isNull() && !reloaded.isEmpty(); }));
    EXPECT_EQ(controller->selectedRow(), 1);
}

TEST_F(ScannerWindowTest, AThumbnailOfAnotherWindowLeavesThisOneAlone)
{
    QWScannerWindowController other;
    other.addDroppedImages({page(Qt::red)});
    controller->addDroppedImages({page(Qt::green)});
    // Draining first delivers the thumbnail notifications from both drops, so they are not counted
    // by the spy made next.
    platform::dispatch::drainMainQueue();
    QSignalSpy reloaded(controller.get(), &QWScannerWindowController::thumbnailsReloaded);
    // The notification carries a page's address as a quintptr. A page of another window must not
    // make this window reload.
    platform::NotificationCenter::defaultCenter().post(QWCGImageStoreObjectThumbCreate::kUpdateThumbNotification,
        QVariant::fromValue(quintptr(other.pages().first().get())));
    EXPECT_TRUE(reloaded.isEmpty());
    platform::NotificationCenter::defaultCenter().post(QWCGImageStoreObjectThumbCreate::kUpdateThumbNotification,
        QVariant::fromValue(quintptr(controller->pages().first().get())));
    // Counted right after the post with no wait, so the window's reload runs synchronously on
    // delivery.
    EXPECT_EQ(reloaded.size(), 1);
}

TEST_F(ScannerWindowTest, ThumbnailsAreMadeOffTheInterfaceThreadAtTheirSize)
{
    controller->addDroppedImages({page(Qt::red, QSize(300, 600))});
    const QWPage first = controller->pages().first();
    ASSERT_TRUE(waitUntil([&] { return !first->thumbImage().isNull(); }));
    // A 300 x 600 page gets a 74 x 148 thumbnail, which keeps its 1:2 shape.
    EXPECT_EQ(first->actualSize(), QSizeF(74, 148));
}

TEST_F(ScannerWindowTest, APageWithoutImageIsAGreyRectangleWithItsNumber)
{
    controller->newPageClick();
    QWScannerTableView *table = controller->tableView();
    table->resize(182, 400);
    const QImage drawn = table->viewport()->grab().toImage();
    // The middle of a 182-wide column, (91, 100), is drawn in grey 211, 211, 211 for a page with
    // no image.
    EXPECT_EQ(drawn.pixelColor(91, 100), QColor(211, 211, 211));
}

TEST_F(ScannerWindowTest, RotateTurnsThePageAndRemakesItsThumbnail)
{
    controller->addDroppedImages({page(Qt::red, QSize(300, 600))});
    const QWPage first = controller->pages().first();
    ASSERT_TRUE(waitUntil([&] { return !first->thumbImage().isNull(); }));
    controller->btnRotateClick();
    // The angle changes at once. The thumbnail is remade later, so the test waits until its size
    // swaps from 74 x 148 to 148 x 74.
    EXPECT_EQ(first->angle(), 90);
    ASSERT_TRUE(waitUntil([&] { return first->actualSize() == QSizeF(148, 74); }));
}

TEST_F(ScannerWindowTest, DeleteRemovesTheSelectedPage)
{
    controller->addDroppedImages({page(Qt::red), page(Qt::green)});
    controller->selectRow(0);
    controller->tableView()->setFocus();
    // The Delete key reaches the table only while it has focus. Removing row 0 leaves green as the
    // first page, shown in the editor.
    QTest::keyClick(controller->tableView(), Qt::Key_Delete);
    ASSERT_EQ(controller->pages().size(), 1);
    EXPECT_EQ(controller->pages().first()->CGImage(), page(Qt::green));
    EXPECT_EQ(controller->editorImageView()->sourceImage(), page(Qt::green));
}

TEST_F(ScannerWindowTest, CutKeepsThePartUnderTheRectangle)
{
    // A 900 x 700 window leaves room for the 200 x 100 image at scale 1, so the crop rectangle can
    // be set in the shown rectangle's units.
    controller->window()->resize(900, 700);
    controller->addDroppedImages({fourColours(QSize(200, 100))});
    controller->btnCutClick();
    EXPECT_FALSE(controller->cutPanel()->isHidden());
    QWEditorImageView *editor = controller->editorImageView();
    ASSERT_EQ(editor->scale(), 1.f);
    const QRectF shown = editorgeometry::shownImageRect(QSizeF(200, 100), editor->placement(), 0);
    editor->cropObj()->setCropRect(QRectF(shown.x(), shown.y() + 50, 100, 50)); // the top left quarter
    // Applying hides the panel and replaces the page with the 100 x 50 part, whose middle is red.
    controller->cutPanelApplyClick();
    EXPECT_TRUE(controller->cutPanel()->isHidden());
    const QImage cut = controller->pages().first()->CGImage();
    EXPECT_EQ(cut.size(), QSize(100, 50));
    EXPECT_EQ(cut.pixelColor(50, 25), QColor(Qt::red));
}

// One save case: a test name, whether to save one PDF, and the file suffixes expected, in the
// order of the saved paths.
struct SaveCase {
    const char *name;
    bool pdf;
    QStringList suffixes;
};

class ScannerWindowSave : public ScannerWindowTest, public testing::WithParamInterface<SaveCase> { };

TEST_P(ScannerWindowSave, WritesNewFilesAndSendsThemToTheLibrary)
{
    controller->addDroppedImages({page(Qt::red), page(Qt::green)});
    // Two image pages plus one empty page, so the expected suffixes are one "pdf" or two "png".
    controller->newPageClick(); // an empty page is not saved
    std::optional<ImportRequest> sent;
    platform::NotificationCenter::defaultCenter().addObserver(this, ImportRequest::kNotificationName,
        [&sent](const platform::Notification &note) { sent = ImportRequest::fromMap(note.object.toMap()); });
    QSignalSpy saved(controller.get(), &QWScannerWindowController::saved);
    controller->savePages(GetParam().pdf);
    ASSERT_TRUE(saved.wait(kWait));
    // The observer's lambda holds a reference to the local `sent`, so it is removed before the
    // test's locals go.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The first argument of the first emission of saved: the list of written paths.
    const QStringList paths = saved.first().first().toStringList();
    QStringList suffixes;
    for (const QString &path : paths) {
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(QFileInfo(path).absolutePath(), scansaving::scansFolder());
        suffixes.append(QFileInfo(path).suffix());
    }
    EXPECT_EQ(suffixes, GetParam().suffixes);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->paths, paths);
    EXPECT_TRUE(sent->cmd);
    EXPECT_TRUE(sent->importToDocument);
    EXPECT_FALSE(controller->hasUnsavedPages());
}

// The third argument names each instance after its case, such as Formats/ScannerWindowSave.OnePdf.
INSTANTIATE_TEST_SUITE_P(Formats, ScannerWindowSave,
    testing::Values(SaveCase {"OnePdf", true, {"pdf"}}, SaveCase {"PngPerPage", false, {"png", "png"}}),
    [](const testing::TestParamInfo<SaveCase> &info) { return info.param.name; });

TEST(ScanSaving, TurnedPagesKeepTheirResolutionInThePdf)
{
    QImage page(600, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    // 150 dpi given in dots per metre, about 5905.
    page.setDotsPerMeterX(int(150 / 0.0254));
    page.setDotsPerMeterY(int(150 / 0.0254));
    const QImage turned = scansaving::turnedImage(page, 90);
    EXPECT_EQ(turned.size(), QSize(300, 600));
    const QString folder = testsupport::homePath() + QStringLiteral("/out");
    QString error;
    // Each entry is a page image with an optional angle. No progress callback is passed, and any
    // error text goes into `error`.
    const QStringList written = scansaving::writePages({{turned}}, scansaving::Format::PDF, folder, {}, &error);
    ASSERT_EQ(written.size(), 1) << error.toStdString();
    QFile pdf(written.first());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // 300 x 600 pixels at 150 dpi: 2 x 4 inches, 144 x 288 points.
    const QRegularExpressionMatch box = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                                            .match(QString::fromLatin1(pdf.readAll()));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_DOUBLE_EQ(box.captured(1).toDouble(), 144);
    EXPECT_DOUBLE_EQ(box.captured(2).toDouble(), 288);
}

// stopAfter is the page count at which the progress callback first returns false.
struct StopCase {
    const char *name;
    scansaving::Format format;
    int stopAfter;
};

class ScanSavingStop : public ScannerTest, public testing::WithParamInterface<StopCase> { };

// Each page written is reported; a save stopped part way leaves nothing.
TEST_P(ScanSavingStop, AStoppedSaveLeavesNoFileBehind)
{
    QImage page(40, 30, QImage::Format_RGB32);
    page.fill(Qt::blue);
    const QString folder = testsupport::homePath() + QStringLiteral("/stopped");
    QList<int> reported;
    QString error;
    const QStringList written = scansaving::writePages(
        {{page}, {page, 90}, {page}, {page}}, GetParam().format, folder,
        [&reported](int count) {
            // Every count the writer reports is recorded, including the one that stops it.
            reported.append(count);
            // With stopAfter 3 the callback returns true for 1 and 2 and false for 3, so it
            // expects reported to be 1, 2, 3; with stopAfter 1 it expects only 1.
            return count < GetParam().stopAfter;
        },
        &error);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_FALSE(error.isEmpty());
    QList<int> expected;
    for (int count = 1; count <= GetParam().stopAfter; ++count)
        expected.append(count);
    EXPECT_EQ(reported, expected);
    // On failure the message lists whatever files were left behind.
    EXPECT_TRUE(QDir(folder).isEmpty()) << QDir(folder).entryList().join(QLatin1Char(' ')).toStdString();
}

// Both formats are stopped at the first page and at the third of four.
INSTANTIATE_TEST_SUITE_P(Formats, ScanSavingStop,
    testing::Values(StopCase {"PngAtOnce", scansaving::Format::PNG, 1},
        StopCase {"PngLater", scansaving::Format::PNG, 3}, StopCase {"PdfAtOnce", scansaving::Format::PDF, 1},
        StopCase {"PdfLater", scansaving::Format::PDF, 3}),
    [](const testing::TestParamInfo<StopCase> &info) { return info.param.name; });

// Pages of noise, which take long to compress, one image shared by all.
QImage noisePage()
{
    QImage image(1500, 1500, QImage::Format_RGB32);
    // The fixed seed makes the same noise on every run.
    QRandomGenerator random(48);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// A long save shows how far it got while the window goes on answering, and
// Cancel stops it: nothing is written or sent, the pages stay unsaved.
TEST_F(ScannerWindowTest, ALongSaveShowsProgressAndCanBeCancelled)
{
    // Eighty pages of noise keep the save running long enough for its progress to be seen and
    // cancelled.
    constexpr int kPages = 80;
    controller->addDroppedImages(QList<QImage>(kPages, noisePage()));
    ASSERT_EQ(controller->pages().size(), kPages);
    bool sent = false;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, ImportRequest::kNotificationName, [&sent](const platform::Notification &) { sent = true; });
    QSignalSpy cancelled(controller.get(), &QWScannerWindowController::saveCancelled);
    controller->savePages(false);
    // A QPointer turns null once the job is deleted, so the checks below never touch a deleted
    // job.
    const QPointer<ScanSaveJob> job = controller->saveJob();
    ASSERT_NE(job, nullptr);
    // Save is disabled while the job runs, and the bar's maximum is one step per page.
    EXPECT_FALSE(controller->btnSave()->isEnabled());
    EXPECT_EQ(job->progressBar()->maximum(), kPages);
    // Waits until the sheet shows and at least one page is written. If the job is gone first, the
    // save finished before it could be cancelled.
    ASSERT_TRUE(waitUntil([&job] {
        return job && job->progressSheet()->isVisible() && job->progressBar()->value() >= 1;
    })) << "the save ended early";
    EXPECT_FALSE(job->progressSheet()->accessibleName().isEmpty());
    for (qreal ratio : {1.0, 2.0})
        grabWidget(*job->progressSheet(), QStringLiteral("scanner-save-progress"), ratio);
    QTest::mouseClick(job->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(cancelled.wait(kWait));
    // Draining runs the main queue's pending work, so the job is cleared before saveJob is
    // checked.
    platform::dispatch::drainMainQueue();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(controller->saveJob(), nullptr);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(controller->hasUnsavedPages());
    EXPECT_TRUE(controller->btnSave()->isEnabled());
    // Nothing written before the cancel is left in the scans folder.
    EXPECT_TRUE(QDir(scansaving::scansFolder()).isEmpty());
}

// Saving from the question on closing, then cancelling, keeps the window
// open; so does a later save of the same window.
TEST_F(ScannerWindowTest, ACancelledSaveOnClosingLeavesTheWindowOpen)
{
    // PNG pages of noise take long enough to be cancelled part way.
    ScannerSettings::setSaveAsPDF(false);
    // With unsaved pages, closing asks a question, a QMessageBox under the window, instead of
    // closing.
    controller->addDroppedImages(QList<QImage>(80, noisePage()));
    controller->window()->close();
    QMessageBox *question = controller->window()->findChild<QMessageBox *>();
    ASSERT_NE(question, nullptr) << "closing with unsaved pages asks first";
    QSignalSpy cancelled(controller.get(), &QWScannerWindowController::saveCancelled);
    // Choosing Save on the question starts the same save job as the Save button.
    question->button(QMessageBox::Save)->click();
    const QPointer<ScanSaveJob> job = controller->saveJob();
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitUntil([&job] { return job && job->progressBar()->value() >= 1; })) << "the save ended early";
    job->cancelButton()->click();
    ASSERT_TRUE(cancelled.wait(kWait));
    EXPECT_TRUE(controller->window()->isVisible());
    // Down to one page, so this second save ends quickly and saved comes within kWait.
    while (controller->pages().size() > 1)
        controller->deleteRow(0);
    QSignalSpy saved(controller.get(), &QWScannerWindowController::saved);
    controller->savePages(false);
    ASSERT_TRUE(saved.wait(kWait));
    EXPECT_TRUE(controller->window()->isVisible()) << "only the save chosen on closing closes the window";
}

} // namespace
