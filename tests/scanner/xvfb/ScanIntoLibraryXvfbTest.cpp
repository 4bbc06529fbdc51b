/*
 * Drives the real library main window with SANE's test backend through real pointer input,
 * checking that scanned or dropped pages reach the scanner window and that a saved scan reaches
 * the library. SetUp skips the test when the backend is not installed, shuts down the shared SANE
 * thread, sets the backend to one colour device at 100 dpi, and counts the import batches whose
 * database save has finished. TearDown undoes this in the reverse order and puts SANE_CONFIG_DIR
 * back as it was. Each test opens the main window, then a scanner window from the Scan menu, and
 * acts on it only through clicks and drags; keepScreen stores screenshots along the way.
 */
#include "LibraryWindowFixture.h"
#include "SaneFixture.h"

#include "app/WindowCommandHooks.h"
#include "database/DBHelper.h"
#include "import/ImportKeys.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imagecapture/IKScannerDeviceView.h"
#include "scanner/QWEditorImageView.h"
#include "scanner/QWScannerTableView.h"
#include "scanner/ScanFromICWindowController.h"
#include "scanner/ScanSaving.h"
#include "sidebar/SideBarDataSource.h"
#include "testsupport/FileDragSource.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QAbstractButton>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

// The wait for slow steps: a scan button becoming usable, a page arriving, an import finishing.
// Other waits use 10 seconds.
constexpr int kWaitMs = 60000;

void keepScreen(const QString &name)
{
    // Each screenshot's name is prefixed with "xvfb-" and kept under the scanner grab folder.
    xinput::keepScreen(QStringLiteral(SCANNER_GRAB_DIR), QStringLiteral("xvfb-") + name);
}

bool clickOn(QWidget *widget)
{
    // False for a null widget, so a missing button fails the calling ASSERT; otherwise a real
    // click at the widget's centre on screen.
    return widget && xinput::click(widget->mapToGlobal(widget->rect().center()));
}

// The shown button of `window` titled `title`, or null.
QAbstractButton *buttonTitled(QWidget *window, const QString &title)
{
    // The match is on the exact text, and a hidden button with the same title is passed over.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->text() == title && button->isVisible())
            return button;
    return nullptr;
}

// The first shown widget of class T under `window`, or null.
template<class T> T *shownChild(QWidget *window)
{
    // The first visible match in findChildren order; hidden children of the same class are passed
    // over.
    for (T *child : window->findChildren<T *>())
        if (child->isVisible())
            return child;
    return nullptr;
}

// The real main window with SANE's test backend behind it: one colour
// scanner whose pages are small and quick.
class ScanIntoLibraryTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        if (!sanetest::testBackendInstalled())
            GTEST_SKIP() << "SANE's test backend (libsane1, libsane-common) is not installed";
        // Shut down here and again in TearDown, so no SANE thread from another test is running
        // while the test backend's settings change.
        platform::imagecapture::SaneThread::shared().shutdown(std::chrono::seconds(10));
        // Kept so TearDown can restore the variable, or unset it when this holds a null array.
        savedConfig_ = qgetenv("SANE_CONFIG_DIR");
        ASSERT_TRUE(sanetest::configure({{QStringLiteral("number_of_devices"), QStringLiteral("1")},
            {QStringLiteral("mode"), QStringLiteral("Color")},
            {QStringLiteral("test-picture"), QStringLiteral("\"Color pattern\"")},
            {QStringLiteral("resolution"), QStringLiteral("100.0")}}));
        // Counts only notifications whose status is saveDataBaseFinished, that is import batches
        // the database has finished saving.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, importkey::fileImportNotification, [this](const platform::Notification &note) {
                if (note.object.toMap().value(importkey::status).toString() == importkey::saveDataBaseFinished)
                    ++savedBatches_;
            });
    }
    void TearDown() override
    {
        // Removed first, since the observer's lambda captures `this`.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        // The QPointer yields null if the scanner window is already gone, and deleting null does
        // nothing.
        delete scannerWindow_.data();
        platform::dispatch::drainMainQueue();
        // Clears any window command hooks set during the test before the main window fixture tears
        // down.
        WindowCommandHooks::hooks() = {};
        LibraryWindowTest::TearDown();
        platform::imagecapture::SaneThread::shared().shutdown(std::chrono::seconds(10));
        if (savedConfig_.isNull())
            qunsetenv("SANE_CONFIG_DIR");
        else
            qputenv("SANE_CONFIG_DIR", savedConfig_);
    }

    void openWindow()
    {
        // The main window is moved and must be active before real clicks, so they land where the
        // test computes.
        open();
        controller->window()->move(40, 40);
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }

    // Scan from the menu: a scanner window of its own, in front.
    void openScannerWindow()
    {
        QAction *scan = menus->commandItem(MenuCommand::Scan);
        // Enablement is refreshed first, so the Scan command's state is current before it is
        // checked.
        menus->updateEnablement();
        ASSERT_TRUE(scan->isEnabled());
        scan->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                // The scanner window is the visible top-level window other than the main one that
                // holds an editor view.
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (top != controller->window() && top->isVisible() && top->findChild<QWEditorImageView *>())
                        scannerWindow_ = top;
                return scannerWindow_ != nullptr;
            },
            10000));
        // Waits until the window has settled before the test clicks on it.
        ASSERT_TRUE(xinput::settled(scannerWindow_));
    }

    QWEditorImageView *editor() const { return scannerWindow_->findChild<QWEditorImageView *>(); }
    // The page count is the row count of the page table's model.
    int pageCount() const { return scannerWindow_->findChild<QWScannerTableView *>()->model()->rowCount(); }

    // Presses the sheet's Scan and waits for the page it reads.
    void scanOnePage(IKScannerDeviceView *view)
    {
        // Taken before the click, so the wait below needs exactly one new page.
        const int before = pageCount();
        // The scan button stays disabled until the device is ready, which can take up to kWaitMs.
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->scanButton()->isEnabled(); }, kWaitMs));
        ASSERT_TRUE(clickOn(view->scanButton()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageCount() == before + 1; }, kWaitMs)) << "no page came";
    }

    // The crop rectangle as the editor shows it, in the editor's pixels.
    QRect shownCropRect() const
    {
        // The crop rectangle is in image coordinates; both corners are mapped to the editor's
        // widget coordinates and normalized, so its width and height are positive whichever way
        // the mapping turns.
        const QRectF crop = editor()->cropObj()->cropRect();
        return QRectF(editor()->toWidget(crop.topLeft()), editor()->toWidget(crop.bottomRight())).normalized().toRect();
    }

    QPointer<QWidget> scannerWindow_;
    int savedBatches_ = 0;
    QByteArray savedConfig_;
};

TEST_F(ScanIntoLibraryTest, TwoScannedPagesOneCutAreSavedAsOneDocument)
{
    openWindow();
    openScannerWindow();

    // The empty editor's Scanner button opens the sheet, which lists the
    // test scanner; choosing it shows its controls.
    ASSERT_TRUE(clickOn(editor()->scannerButton()));
    // Polled until the sheet lists a visible scanner item, then clicked to show that scanner's
    // controls.
    ScannerViewItem *item = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (item = shownChild<ScannerViewItem>(scannerWindow_)) != nullptr; }, kWaitMs));
    ASSERT_TRUE(xinput::settled(item->window()));
    keepScreen(QStringLiteral("scan-sheet-list"));
    ASSERT_TRUE(clickOn(item));
    IKScannerDeviceView *view = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (view = shownChild<IKScannerDeviceView>(scannerWindow_)) != nullptr; }, kWaitMs));
    scanOnePage(view);
    scanOnePage(view);
    keepScreen(QStringLiteral("scan-sheet-two-pages"));
    // Done ends the sheet, which then goes.
    QPointer<QDialog> sheet = qobject_cast<QDialog *>(view->window());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(clickOn(buttonTitled(sheet, QStringLiteral("Done"))));
    ASSERT_TRUE(QTest::qWaitFor([&sheet] { return !sheet || !sheet->isVisible(); }, 10000));

    // The first page, cut by dragging the crop rectangle's top left corner
    // a third of the way in.
    auto *table = scannerWindow_->findChild<QWScannerTableView *>();
    const QRect firstRow = table->visualRect(table->model()->index(0, 0));
    // Clicking the first row selects it, and the editor then loads that page's image.
    ASSERT_TRUE(xinput::click(table->viewport()->mapToGlobal(firstRow.center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->sourceImage().isNull(); }, 10000));
    const QSize scanned = editor()->sourceImage().size();
    ASSERT_TRUE(clickOn(buttonTitled(scannerWindow_, QStringLiteral("Cut"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor()->isCropMode(); }, 10000));
    const QRect before = shownCropRect();
    const QPoint corner = editor()->mapToGlobal(before.topLeft());
    // The top-left corner is dragged a third of the way in, over 10 steps. The rectangle must
    // shrink under 3/4 in each direction while the bottom-right corner stays about where it was.
    ASSERT_TRUE(xinput::drag(corner, corner + QPoint(before.width() / 3, before.height() / 3), 10));
    const QRect after = shownCropRect();
    EXPECT_LT(after.width(), before.width() * 3 / 4) << "the drag did not move the corner";
    EXPECT_LT(after.height(), before.height() * 3 / 4);
    EXPECT_TRUE(xinput::near(after.bottomRight(), before.bottomRight())) << "the opposite corner stays";
    keepScreen(QStringLiteral("scanner-window-cut"));
    ASSERT_TRUE(clickOn(buttonTitled(scannerWindow_, QStringLiteral("Apply"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isCropMode(); }, 10000));
    // About two thirds of the scan is kept, so the cut lies between half and three quarters of the
    // scanned width.
    const QSize cut = editor()->sourceImage().size();
    EXPECT_LT(cut.width(), scanned.width() * 3 / 4);
    EXPECT_LT(cut.height(), scanned.height() * 3 / 4);
    EXPECT_GT(cut.width(), scanned.width() / 2);

    // Save as one PDF: the document reaches the library, its store and its
    // grid.
    ASSERT_TRUE(clickOn(buttonTitled(scannerWindow_, QStringLiteral("Save"))));
    QMessageBox *alert = nullptr;
    // Save asks for a format in a message box, answered with its PDF button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = shownChild<QMessageBox>(scannerWindow_)) != nullptr; }, 10000));
    ASSERT_TRUE(xinput::settled(alert));
    keepScreen(QStringLiteral("scanner-save-alert"));
    ASSERT_TRUE(clickOn(buttonTitled(alert, QStringLiteral("PDF"))));
    ASSERT_TRUE(QTest::qWaitFor([this] { return savedBatches_ >= 1; }, kWaitMs)) << "the import never finished";
    // After the batch is counted, the import queue and the main queue are both emptied, so the
    // database and grid checks see the finished import.
    controller->fileImportQueue().waitUntilAllOperationsAreFinished();
    platform::dispatch::drainMainQueue();
    const auto records = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"));
    // Exactly one file record is expected, for the single PDF made from both pages.
    ASSERT_EQ(records.size(), 1);
    const QString stored = DBHelper::CombinFileAbsoluteByString(recordCast<DBFileInfo>(records.front())->path());
    EXPECT_TRUE(stored.endsWith(QStringLiteral(".pdf"))) << stored.toStdString();
    EXPECT_TRUE(QFileInfo(stored).isFile()) << stored.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return itemsInView() == 1; }, 10000));
    EXPECT_EQ(shownTitles(), QStringList {recordCast<DBFileInfo>(records.front())->title()});
    QDir scans(scansaving::scansFolder());
    // The import takes the saved file away, so nothing stays in the scans folder.
    EXPECT_TRUE(scans.isEmpty()) << "the import takes the saved file: " << scans.entryList().join(u' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return sideBar().importingNode() == nullptr; }, 10000))
        << "the Importing row goes once the import is saved";
    // The scanner window is hidden so the last screenshot shows the library.
    scannerWindow_->hide();
    ASSERT_TRUE(xinput::settled(controller->window()));
    keepScreen(QStringLiteral("scan-in-library"));
}

TEST_F(ScanIntoLibraryTest, ImagesDroppedFromAnotherWindowBecomePagesAndARowDraggedOutGoes)
{
    openWindow();
    openScannerWindow();
    // Two pictures a file manager hands over by a real drag onto the editor.
    testsupport::FileDragSource source;
    // Two 120 x 160 pictures, red and blue, are written to the home folder and offered by the drag
    // source as local file URLs.
    for (const auto &[name, colour] : {std::pair {"red.png", Qt::red}, {"blue.png", Qt::blue}}) {
        QImage picture(120, 160, QImage::Format_RGB32);
        picture.fill(colour);
        const QString path = testsupport::homePath() + u'/' + QLatin1String(name);
        ASSERT_TRUE(picture.save(path));
        source.urls.append(QUrl::fromLocalFile(path));
    }
    source.setWindowTitle(QStringLiteral("Files"));
    // The drag source is its own window, placed at 1350, 700 and given a title, so the drop comes
    // from another window.
    source.setGeometry(1350, 700, 200, 200);
    source.show();
    ASSERT_TRUE(xinput::settled(&source));
    const QPoint onEditor = editor()->mapToGlobal(editor()->rect().center());
    // A real drag in 12 steps, from the middle of the source to the editor's centre.
    ASSERT_TRUE(xinput::drag(source.mapToGlobal(QPoint(100, 100)), onEditor, 12));
    ASSERT_TRUE(QTest::qWaitFor([this] { return pageCount() == 2; }, kWaitMs)) << "the dropped pictures are pages";
    source.hide();
    keepScreen(QStringLiteral("scanner-dropped-pages"));

    // The first row dragged out of the window and let go there is deleted.
    auto *table = scannerWindow_->findChild<QWScannerTableView *>();
    const QRect firstRow = table->visualRect(table->model()->index(0, 0));
    ASSERT_TRUE(xinput::click(table->viewport()->mapToGlobal(firstRow.center())));
    const QRect frame = scannerWindow_->frameGeometry();
    // The release point lies outside the scanner window: 60 to the right of it at mid height when
    // its right edge plus 80 is under 1600, otherwise 40 below it at mid width.
    const QPoint outside = frame.right() + 80 < 1600 ? QPoint(frame.right() + 60, frame.center().y())
                                                     : QPoint(frame.center().x(), frame.bottom() + 40);
    ASSERT_TRUE(xinput::drag(table->viewport()->mapToGlobal(firstRow.center()), outside, 12));
    // Letting go of the row outside the window deletes it, leaving one page.
    ASSERT_TRUE(QTest::qWaitFor([this] { return pageCount() == 1; }, 10000)) << "the row dragged out stays";
}

} // namespace
