/*
 * Drags files and folders with the real pointer onto the running library window and checks the
 * import from end to end. SetUp resets the format manager and import state, arms a timer that
 * cancels any drag still running after a minute, opens the window and calls followImport. The
 * model and notification hooks that followImport adds set importingRowShown, importViewShown and
 * savedBatches as the import runs. Each test writes files under the temporary home and uses
 * dragFiles to carry them from a FileDragSource window to a target point. It then waits in
 * waitForSaved and compares storedFiles and storedTitles with today's library folder and with the
 * grid.
 */
#include "LibraryWindowFixture.h"

#include "app/DocumentViewDataSource.h"
#include "browser/QWImportDraggingView.h"
#include "database/DBHelper.h"
#include "import/ImportKeys.h"
#include "import/ImportState.h"
#include "import/QWFileFormatManager.h"
#include "import/QWLibraryFileManager.h"
#include "importing/ImportCoordinator.h"
#include "importing/KeepWindowAskController.h"
#include "importing/QWImportViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarModel.h"
#include "testsupport/FileDragSource.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// One minute, used both for the drag-cancel timer and for waiting on a saved import.
constexpr int kImportWaitMs = 60000;

// Files and folders dragged with the real pointer onto the real window end
// up in the library: the Importing row shows while they are taken, then the
// documents show in the grid, lie in today's folder of the library and are
// in the store.
class ImportDragTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        // Both shared singletons are reset before the window opens, so nothing from an earlier
        // test's import is carried in.
        QWFileFormatManager::resetForTesting();
        ImportState::resetForTesting();
        // However a drag goes, it ends.
        QTimer::singleShot(kImportWaitMs, [] { QDrag::cancel(); });
        openPlaced();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        // The hooks are added only once the window exists, because followImport reaches the side
        // bar model and the import coordinator through the controller.
        followImport();
    }
    void TearDown() override
    {
        // The observer is removed first, because its callback uses this fixture and its
        // controller.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        LibraryWindowTest::TearDown();
        // The shared state is reset again so the next test starts from the same point.
        ImportState::resetForTesting();
        QWFileFormatManager::resetForTesting();
    }

    // Notes the Importing row as it is added, and keeps a picture of the
    // window while the import is being saved.
    void followImport()
    {
        // The controller is the connection's context, so the connection ends with the window
        // controller.
        QObject::connect(sideBar().model(), &QAbstractItemModel::rowsInserted, controller.get(), [this] {
            QWNode *importing = sideBar().importingNode();
            // The row counts as shown only once the model has an index for the Importing node, not
            // merely when the side bar has the node.
            if (importing && sideBar().model()->indexForNode(importing).isValid())
                importingRowShown = true;
        });
        platform::NotificationCenter::defaultCenter().addObserver(
            this, importkey::fileImportNotification, [this](const platform::Notification &note) {
                // Each notification carries a map whose status entry names the import stage.
                const QString stage = note.object.toMap().value(importkey::status).toString();
                if (stage == importkey::saveDataBaseStart) {
                    // Records whether the import view exists at the moment saving starts, and
                    // grabs the window at that same moment.
                    importViewShown = controller->importCoordinator()->importViewController() != nullptr;
                    keep(QStringLiteral("import-drag-saving"));
                } else if (stage == importkey::saveDataBaseFinished) {
                    // One increment per saved batch. waitForSaved compares against this count.
                    ++savedBatches;
                }
            });
    }

    bool dragFiles(const QStringList &paths, QPoint target)
    {
        testsupport::FileDragSource source;
        for (const QString &path : paths)
            source.urls.append(QUrl::fromLocalFile(path));
        source.setWindowTitle(QStringLiteral("Files"));
        // Places the source window at a fixed spot, 200 by 200, whose centre (100, 100) is where
        // the drag starts.
        source.setGeometry(1150, 100, 200, 200);
        source.show();
        if (!QTest::qWaitForWindowExposed(&source))
            return false;
        // Returns false if the source never showed or the drag could not be carried out.
        return xinput::drag(source.mapToGlobal(QPoint(100, 100)), target, 12);
    }
    QPoint documentView() const
    {
        // The drop overlay's plain area, above its zones.
        QWidget *viewport = controller->collectionView()->viewport();
        // For a viewport 600 high this is y 100, halfway across.
        return viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() / 6));
    }
    QPoint documentsRow() const
    {
        QWSideBarOutlineView *view = controller->librarySideBar()->view();
        // visualRect is in viewport coordinates, so the point is mapped through the viewport, not
        // the view.
        const QRect row = view->visualRect(sideBar().model()->indexForNode(sideBar().documentsNode()));
        return view->viewport()->mapToGlobal(row.center());
    }
    bool waitForSaved(int batches)
    {
        // Uses >= rather than ==, so a wait for one batch still succeeds if more have already been
        // saved.
        return QTest::qWaitFor([&] { return savedBatches >= batches; }, kImportWaitMs);
    }
    static QString grabPath(const QString &name)
    {
        QDir().mkpath(QStringLiteral(APP_GRAB_DIR));
        // APP_GRAB_DIR is a string literal joined to the pattern, so the name "x" gives
        // APP_GRAB_DIR/x.png.
        return QStringLiteral(APP_GRAB_DIR "/%1.png").arg(name);
    }
    void keep(const QString &name) const { EXPECT_TRUE(controller->window()->grab().save(grabPath(name))); }
    // The window as the X server shows it, with its sheets.
    void keepScreen(const QString &name) const
    {
        // frameGeometry takes in the window manager's frame. grabWindow(0, ...) reads that area
        // from the whole screen, so windows lying over it are caught too.
        const QRect frame = controller->window()->frameGeometry();
        EXPECT_TRUE(controller->window()
                        ->screen()
                        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(grabPath(name)));
    }

    // The files the stored documents name, sorted.
    static QStringList storedFiles()
    {
        QStringList paths;
        // Each DBFileInfo path is made absolute, so it can be compared with the paths
        // inTodaysFolder builds.
        for (const auto &record : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")))
            paths.append(DBHelper::CombinFileAbsoluteByString(recordCast<DBFileInfo>(record)->path()));
        paths.sort();
        return paths;
    }
    static QStringList storedTitles()
    {
        QStringList titles;
        for (const auto &record : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")))
            titles.append(recordCast<DBFileInfo>(record)->title());
        titles.sort();
        return titles;
    }
    // Where the named files lie once imported today, sorted; each must exist.
    static QStringList inTodaysFolder(const QStringList &names)
    {
        QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
        const QString today = library.toDayFolder();
        // Names are appended to today's folder with no separator, so it must already end in one
        // for the files to be found.
        EXPECT_TRUE(today.startsWith(library.documentsFolder() + QLatin1Char('/'))) << today.toStdString();
        QStringList paths;
        for (const QString &name : names) {
            // EXPECT, not ASSERT: a missing file is reported, but its path is still added, so the
            // list comparison shows it as well.
            EXPECT_TRUE(QFileInfo::exists(today + name)) << (today + name).toStdString();
            paths.append(today + name);
        }
        paths.sort();
        return paths;
    }

    // Set by the hooks in followImport. Each test gets a new fixture, so these start false and
    // zero every time.
    bool importingRowShown = false;
    bool importViewShown = false;
    int savedBatches = 0;
};

TEST_F(ImportDragTest, FilesDraggedOntoTheDocumentViewAreImported)
{
    const QStringList files {testsupport::writeFile(QStringLiteral("Desk/Report.pdf"), "%PDF-1.4\n%report\n"),
        testsupport::writeFile(QStringLiteral("Desk/Notes.pdf"), "%PDF-1.4\n%notes\n")};
    // The drop point is the plain area of the overlay, above its zones.
    ASSERT_TRUE(dragFiles(files, documentView()));
    ASSERT_TRUE(waitForSaved(1)) << "the import never finished";
    EXPECT_TRUE(importingRowShown);
    EXPECT_TRUE(importViewShown);
    EXPECT_EQ(sideBar().importingNode(), nullptr) << "the Importing row goes once the import is saved";
    EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());
    // Copies keep their file names, and they must be the only stored documents.
    EXPECT_EQ(storedFiles(), inTodaysFolder({QStringLiteral("Notes.pdf"), QStringLiteral("Report.pdf")}));
    EXPECT_EQ(shownTitles(), storedTitles());
    EXPECT_EQ(itemsInView(), 2);
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo::exists(file)) << "a plain drop copies";
    keep(QStringLiteral("import-drag-done"));
}

TEST_F(ImportDragTest, AFolderDraggedOntoTheDocumentsRowIsImportedAfterTheQuestion)
{
    testsupport::writeFile(QStringLiteral("Desk/Scans/Invoice.pdf"), "%PDF-1.4\n%invoice\n");
    testsupport::writeFile(QStringLiteral("Desk/Scans/Deeper/Receipt.pdf"), "%PDF-1.4\n%receipt\n");
    const QString letter = testsupport::writeFile(QStringLiteral("Desk/Letter.pdf"), "%PDF-1.4\n%letter\n");
    // The spy is made before the drag so the question's signal cannot be missed.
    QSignalSpy asked(controller->importCoordinator(), &ImportCoordinator::askSheetShown);
    // A folder and a loose file dropped together. The folder holds one PDF at its top and one in a
    // subfolder.
    ASSERT_TRUE(dragFiles({testsupport::homePath() + QStringLiteral("/Desk/Scans"), letter}, documentsRow()));

    ASSERT_TRUE(asked.wait(10000)) << "dropping a folder asks how to import it";
    // The signal carries the sheet as a QWidget pointer. The cast yields null for any other
    // widget.
    auto *sheet = qobject_cast<KeepWindowAskController *>(asked.first().first().value<QWidget *>());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Painted at once so the screen grab shows its contents.
    sheet->repaint();
    keepScreen(QStringLiteral("import-drag-question"));
    // The no button leads to an import in which the nested Receipt lies straight in today's folder
    // beside Invoice and Letter, as the check below expects.
    QPushButton *flat = sheet->noButton();
    ASSERT_TRUE(xinput::click(flat->mapToGlobal(flat->rect().center())));

    ASSERT_TRUE(waitForSaved(1)) << "the import never finished";
    EXPECT_TRUE(importingRowShown);
    EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());
    EXPECT_EQ(storedFiles(),
        inTodaysFolder({QStringLiteral("Invoice.pdf"), QStringLiteral("Receipt.pdf"), QStringLiteral("Letter.pdf")}));
    EXPECT_EQ(shownTitles(), storedTitles());
    // Three documents: the folder's two and the loose Letter.
    EXPECT_EQ(itemsInView(), 3);
    keep(QStringLiteral("import-drag-folder-done"));
}

// The veil shows over an outside drag with the zone under the pointer
// lit, and a drop on the "New Folder after import" zone files the documents
// in a new folder.
TEST_F(ImportDragTest, FilesDroppedOnTheNewFolderZoneLandInANewFolder)
{
    const QStringList files {testsupport::writeFile(QStringLiteral("Desk/Plan.pdf"), "%PDF-1.4\n%plan\n"),
        testsupport::writeFile(QStringLiteral("Desk/Budget.pdf"), "%PDF-1.4\n%budget\n")};
    QWidget *viewport = controller->collectionView()->viewport();
    // A QWImportDraggingView laid out on the viewport's rectangle gives the zone's place before
    // the drag, when the real overlay does not yet exist.
    const QWImportDraggingView layout(viewport->rect());
    const QRectF zone = layout.dragIconByIndex(QWImportDraggingView::kZoneNewFolder);
    const QPoint target = viewport->mapToGlobal(zone.center().toPoint());
    // The drag runs its own event loop; look at the veil from a timer.
    bool veilShown = false;
    bool zoneLit = false;
    // Polled every 20 ms. Timer events are still delivered inside the drag's own loop, so the
    // overlay's state during the drag is seen.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QWImportDraggingView *veil = controller->documentViewDataSource()->draggingView();
        if (!veil || !veil->isVisible())
            return;
        veilShown = true;
        // Only the first sample with the zone lit is grabbed.
        if (!zoneLit && veil->dragIconIndex() == QWImportDraggingView::kZoneNewFolder) {
            zoneLit = true;
            keepScreen(QStringLiteral("import-drag-new-folder-zone"));
        }
    });
    watch.start(20);
    ASSERT_TRUE(dragFiles(files, target));
    ASSERT_TRUE(waitForSaved(1)) << "the import never finished";
    watch.stop();
    EXPECT_TRUE(veilShown) << "an outside drag lays the veil over the documents";
    EXPECT_TRUE(zoneLit) << "the zone under the pointer is lit";
    EXPECT_EQ(controller->documentViewDataSource()->draggingView(), nullptr) << "the veil goes with the drop";

    QStringList filed;
    // Gathers the titles of the documents held by every stored folder. Finding both titles there
    // shows the drop filed them in a folder.
    for (const auto &record : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBNode")))
        for (const DBFileInfo *document : recordCast<DBNode>(record)->files())
            filed.append(document->title());
    filed.sort();
    EXPECT_EQ(filed, (QStringList {QStringLiteral("Budget"), QStringLiteral("Plan")}));
    EXPECT_EQ(storedFiles(), inTodaysFolder({QStringLiteral("Budget.pdf"), QStringLiteral("Plan.pdf")}));
}

} // namespace
