/*
 * Drives the real main window under an X server with a synthetic pointer to check three things.
 * The first is the placeholder an empty library shows until a dragged file is imported. The second
 * is the zoom slider that rescales the document grid, and the third is the export chooser whose
 * result is revealed through the desktop's opener. The fixture resets the shared file-format and
 * import state around each test and adds helpers to put a document file into the library, grab the
 * window to a PNG and measure the first grid item. Each test arranges its data, opens the window
 * itself, then polls with QTest::qWaitFor because the window reacts to real input asynchronously.
 */
#include "DialogsWindowFixture.h"

#include "app/MainWindowDialogs.h"
#include "app/WindowCommandHooks.h"
#include "browserdata/QWViewSizeManager.h"
#include "dialogs/ExportWindowController.h"
#include "dialogs/NoDocumentView.h"
#include "dialogs/QWSlider.h"
#include "import/ImportState.h"
#include "import/QWFileFormatManager.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/FileDragSource.h"
#include "testsupport/FolderProgram.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDrag>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// Used in two ways: as the limit on waiting for a dropped file to be imported, and as the delay
// after which any drag still running is cancelled.
constexpr int kImportWaitMs = 60000;

// The placeholder, the zoom slider and the export in the real main window
// under openbox, used with the real pointer.
class LibraryWindowDialogs : public DialogsWindowTest {
protected:
    void SetUp() override
    {
        DialogsWindowTest::SetUp();
        // Runs after the base fixture is set up, so each test starts with no format registrations
        // or import left over from another.
        QWFileFormatManager::resetForTesting();
        ImportState::resetForTesting();
        // However a drag goes, it ends.
        QTimer::singleShot(kImportWaitMs, [] { QDrag::cancel(); });
    }
    void TearDown() override
    {
        // Base teardown runs first, then the shared state is cleared again so nothing leaks into
        // the next test.
        DialogsWindowTest::TearDown();
        ImportState::resetForTesting();
        QWFileFormatManager::resetForTesting();
    }
    // Dereferences the controller's dialogs without a check, so it needs a window that has them.
    MainWindowDialogs &dialogs() const { return *controller->dialogs(); }

    // A document of the library with its file on disk.
    std::shared_ptr<DBFileInfo> storedDocument(const QString &title, DBNode *node = nullptr)
    {
        // The record stores the path relative to the library, as /Documents/<title>.txt; the
        // export test later expects this same text in its copy.
        const QString path = QStringLiteral("/Documents/%1.txt").arg(title);
        QDir().mkpath(library() + QStringLiteral("/Documents"));
        QFile file(library() + path);
        // EXPECT rather than ASSERT, so the record is still created and returned even if writing
        // fails.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Kept in the library.\n") > 0);
        auto record = document(title, path);
        // With a node the document is filed under that folder; without one it stays loose.
        if (node)
            record->setNode(node);
        return record;
    }
    void keepScreen(const QString &name) const
    {
        QDir().mkpath(QStringLiteral(DIALOGS_GRAB_DIR));
        // What the window shows now, on the server too, before it is taken.
        controller->window()->repaint();
        // The pause gives the X server time to draw the repainted frame before its pixels are
        // grabbed.
        QTest::qWait(100);
        const QRect frame = controller->window()->frameGeometry();
        // frameGeometry includes the window manager's decorations, and grabbing from window 0, the
        // root, takes the screen pixels in that rectangle, decorations included.
        EXPECT_TRUE(controller->window()
                        ->screen()
                        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(QStringLiteral(DIALOGS_GRAB_DIR "/xvfb-%1.png").arg(name)));
    }
    qreal firstItemWidth() const
    {
        // Item 0 of section 0; its rect widens or narrows when the slider rescales the grid.
        return controller->collectionView()->itemRectWithSectionIndexSet(QWSectionIndexSet {0, 0}).width();
    }
};

// Returns the first visible top-level widget of that type, or nullptr when none shows;
// qobject_cast needs the type to be a QObject subclass declared with Q_OBJECT.
template<class Window> Window *shownWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<Window *>(top); window && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

TEST_F(LibraryWindowDialogs, AnEmptyLibraryShowsThePlaceholderUntilADropImports)
{
    openWindow();
    // The placeholder only exists once the window has found the library empty, so it is polled for
    // rather than read at once.
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs().noDocumentView() != nullptr; }, 10000));
    NoDocumentView *placeholder = dialogs().noDocumentView();
    EXPECT_TRUE(placeholder->isVisible());
    // It must cover the collection view's viewport exactly.
    EXPECT_EQ(placeholder->size(), controller->collectionView()->viewport()->size());
    keepScreen(QStringLiteral("empty-library"));

    // A small file starting with a PDF header, the payload the source window drags.
    const QString dropped = testsupport::writeFile(QStringLiteral("Desk/Dropped.pdf"), "%PDF-1.4\n%dropped\n");
    testsupport::FileDragSource source;
    source.urls = {QUrl::fromLocalFile(dropped)};
    source.setWindowTitle(QStringLiteral("Files"));
    // A fixed spot on the screen; the drag starts at point (100, 100), the centre of its 200 by
    // 200 area.
    source.setGeometry(1150, 100, 200, 200);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    // The drop overlay's plain area, above its zones, over the placeholder.
    QWidget *viewport = controller->collectionView()->viewport();
    const QPoint target = viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() / 6));
    ASSERT_TRUE(xinput::drag(source.mapToGlobal(QPoint(100, 100)), target, 12));
    // Finished only when the view shows one item and the side bar no longer marks a node as
    // importing.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return itemsInView() == 1 && sideBar().importingNode() == nullptr; }, kImportWaitMs))
        << "the drop never showed";
    EXPECT_EQ(dialogs().noDocumentView(), nullptr) << "the placeholder stayed over the imported document";
    EXPECT_EQ(shownTitles(), QStringList {QStringLiteral("Dropped")});
    keepScreen(QStringLiteral("empty-library-after-drop"));
}

TEST_F(LibraryWindowDialogs, TheSliderZoomsTheGrid)
{
    for (int number = 1; number <= 6; ++number)
        storedDocument(QStringLiteral("Note %1").arg(number));
    ASSERT_TRUE(context().save());
    openWindow();
    // Waits until all six stored documents show in the grid.
    ASSERT_TRUE(QTest::qWaitFor([this] { return itemsInView() == 6; }, 10000));
    EXPECT_EQ(dialogs().noDocumentView(), nullptr);
    QWSlider *slider = dialogs().slider();
    ASSERT_TRUE(slider->isVisible());
    // Scale and first item width before any input are the baselines for both the zoom-in and the
    // zoom-out checks.
    const double scale = QWViewSizeManager::viewSizeManager().itemScale();
    const qreal width = firstItemWidth();
    // Dragged by its knob to the right end.
    const QPoint knob = slider->mapToGlobal(QPointF(slider->sliderButtonX(), slider->height() / 2.0).toPoint());
    // The target lies 20 pixels past the slider's right edge, so the knob reaches the maximum
    // whatever its width.
    ASSERT_TRUE(xinput::drag(knob, slider->mapToGlobal(QPoint(slider->width() + 20, slider->height() / 2)), 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->currentValue() == slider->maxValue(); }, 5000))
        << slider->currentValue();
    // The slider value becomes the view size manager's item scale unchanged.
    EXPECT_EQ(QWViewSizeManager::viewSizeManager().itemScale(), slider->maxValue());
    EXPECT_GT(QWViewSizeManager::viewSizeManager().itemScale(), scale);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstItemWidth() > width; }, 5000)) << "the grid kept its size";
    keepScreen(QStringLiteral("slider-zoomed-in"));
    // A click near the left end makes the thumbnails small again.
    ASSERT_TRUE(xinput::click(slider->mapToGlobal(QPoint(21, slider->height() / 2))));
    // The grid must shrink below its starting width, not just below the zoomed one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstItemWidth() < width; }, 5000)) << "the grid kept its size";
    EXPECT_LT(QWViewSizeManager::viewSizeManager().itemScale(), scale);
}

TEST_F(LibraryWindowDialogs, TheExportIsRevealedWithTheLibrarysTree)
{
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the export instead of the desktop's opener";
    // A collection folder; the expected copy path shows that its title becomes a directory in the
    // export.
    auto reports = folder(QStringLiteral("Reports"));
    reports->setType(DBNode::Collection);
    storedDocument(QStringLiteral("Quarter"), reports.get());
    ASSERT_TRUE(context().save());
    openWindow();
    const QString chosen = testsupport::homePath() + QStringLiteral("/Exports");
    ASSERT_TRUE(QDir().mkpath(chosen));
    // Where the export reveals its result: the folder the desktop's opener
    // is asked to open.
    const testsupport::FolderProgram folders(true);
    const testsupport::FakeOpener opener(0);
    // Starting the export through the command hooks opens a QFileDialog as a top-level window.
    WindowCommandHooks::hooks().exportDocuments();
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = shownWindow<QFileDialog>()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // In the chosen folder, with nothing selected in it, Export takes the folder.
    panel->setDirectory(chosen);
    keepScreen(QStringLiteral("export-chooser"));
    QPushButton *exportButton = nullptr;
    // Finds the button by its label; if several match, the last one found is used.
    for (QPushButton *button : panel->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Export"))
            exportButton = button;
    ASSERT_NE(exportButton, nullptr);
    // The button may only enable after the directory change has settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return exportButton->isEnabled(); }, 5000));
    ASSERT_TRUE(xinput::click(exportButton->mapToGlobal(exportButton->rect().center())));
    // The export writes into a Document Export folder inside the chosen one, and that folder is
    // what gets revealed.
    const QString root = chosen + QStringLiteral("/Document Export");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.ran(); }, 20000)) << "nothing was revealed";
    // Argument 1 of the opener's recorded call must be the file URL of the export folder.
    EXPECT_EQ(opener.record().value(1), QUrl::fromLocalFile(root).toString());
    // No export window may still be visible once the reveal has run.
    EXPECT_EQ(shownWindow<ExportWindowController>(), nullptr);
    QFile copy(root + QStringLiteral("/Reports/Quarter.txt"));
    // On failure, lists the chosen folder to show what the export made instead.
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << QDir(chosen).entryList().join(u' ').toStdString();
    EXPECT_EQ(copy.readAll(), QByteArray("Kept in the library.\n"));
}
