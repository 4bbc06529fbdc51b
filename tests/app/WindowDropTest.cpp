/*
 * Drives the real main window with Qt drag events sent straight to the collection view's viewport,
 * and checks what the drops put into the library. The fixture builds a fresh library under the
 * temporary home and initialises its database. It records every file-import notification stage
 * before the window opens, and tests poll those stages until the database save finishes. Teardown
 * lets queued imports and main-queue work finish before the controller is destroyed, and only then
 * removes the observer and resets import state.
 */
#include "AppFixture.h"

#include "app/AppDefaults.h"
#include "app/AppMenuController.h"
#include "app/MainWindowController.h"
#include "app/MainWindowDialogs.h"
#include "collectionview/QWCollectionView.h"
#include "database/QWCoreDataAction.h"
#include "dialogs/NoDocumentView.h"
#include "import/ImportKeys.h"
#include "import/ImportState.h"
#include "import/QWFileFormatManager.h"
#include "import/QWFileImportQueue.h"
#include "importing/ImportCoordinator.h"
#include "importing/ImportingSettings.h"
#include "importing/RequestCompletion.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <memory>
#include <optional>

namespace {

// Files dropped on the real window's document view, as the view receives
// them, end up in the library.
class WindowDropTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        AppDefaults::registerApplicationDefaults();
        QWFileFormatManager::resetForTesting();
        ImportState::resetForTesting();
        // A zero settle delay lets the drop's import begin without a wait, which keeps
        // waitForFinished short.
        ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
        library = testsupport::homePath() + QStringLiteral("/Library Under Test");
        SupportSettings::setLibraryPath(library);
        ASSERT_TRUE(QWLibraryFileManager::initApplicationFolder(library));
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        // The observer is added before the controller exists, but the lambda reads the controller
        // only on the save-start stage, which comes from an import. So importViewShown says
        // whether the import view was open when saving began.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, importkey::fileImportNotification, [this](const platform::Notification &note) {
                const QString stage = note.object.toMap().value(importkey::status).toString();
                stages.append(stage);
                if (stage == importkey::saveDataBaseStart)
                    importViewShown = controller->importCoordinator()->importViewController() != nullptr;
            });
        // The window is sized and shown so the viewport has real dimensions, because plainArea is
        // computed from them.
        controller = std::make_unique<MainWindowController>(new AppMenuController);
        controller->window()->resize(1000, 700);
        controller->window()->show();
    }
    void TearDown() override
    {
        // Waiting here first means no import operation or posted main-queue block is still running
        // when the controller is reset.
        controller->fileImportQueue().waitUntilAllOperationsAreFinished();
        platform::dispatch::drainMainQueue();
        controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        QWCoreDataAction::cleanUp();
        ImportState::resetForTesting();
        QWFileFormatManager::resetForTesting();
        AppTest::TearDown();
    }
    // Where a drop is on the drop overlay's plain area, above its zones.
    QPoint plainArea() const
    {
        QWidget *viewport = controller->collectionView()->viewport();
        // This is half the width and a sixth of the height, so a 900 by 600 viewport gives the
        // point (450, 100), near the top of the overlay.
        return {viewport->width() / 2, viewport->height() / 6};
    }
    // Enter, move and drop, as a drag over the view delivers them.
    void dropOnDocumentView(const QList<QUrl> &urls, std::optional<QPoint> point = std::nullopt)
    {
        QWidget *viewport = controller->collectionView()->viewport();
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = point.value_or(plainArea());
        // All three events are delivered synchronously with sendEvent, in a real drag's order, and
        // share the same mime data, point and allowed actions.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
    }
    bool waitForFinished()
    {
        // Polls rather than blocks. Each pass runs the main dispatch queue and Qt events so posted
        // import notifications reach the observer. It returns false if the save-finished stage has
        // not arrived after 60 seconds.
        QDeadlineTimer guard(60000);
        while (!stages.contains(importkey::saveDataBaseFinished) && !guard.hasExpired()) {
            platform::dispatch::drainMainQueue();
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return stages.contains(importkey::saveDataBaseFinished);
    }

    QString library;
    std::unique_ptr<MainWindowController> controller;
    // Each import status string, in the order the notifications arrived.
    QStringList stages;
    bool importViewShown = false;
};

TEST_F(WindowDropTest, DroppedFilesAndFolderAreImportedIntoTodaysFolder)
{
    // With the keep-window question turned off, the import view is expected to be gone once saving
    // finishes, as checked below.
    ImportingSettings::setKeepImportWindowAsk(false);
    const QString file = testsupport::writeFile(QStringLiteral("drop/a.pdf"), "%PDF-1.4\n");
    testsupport::writeFile(QStringLiteral("drop/Folder/b.pdf"), "%PDF-1.4\n%b\n");
    dropOnDocumentView(
        {QUrl::fromLocalFile(file), QUrl::fromLocalFile(testsupport::homePath() + QStringLiteral("/drop/Folder")),
            QUrl(QStringLiteral("https://example.org/c.pdf"))});
    ASSERT_TRUE(waitForFinished());
    EXPECT_TRUE(importViewShown);
    EXPECT_FALSE(controller->importCoordinator()->importViewController());
    // Two records: a.pdf and the folder's b.pdf. The https URL adds none.
    EXPECT_EQ(DataBaseEngine::dataBaseEngine().countByObject(QStringLiteral("DBFileInfo")).value, 2u);
    const QString today = QWLibraryFileManager::defaultManager().toDayFolder();
    EXPECT_TRUE(QFileInfo::exists(today + QStringLiteral("a.pdf"))) << today.toStdString();
    EXPECT_TRUE(QFileInfo::exists(today + QStringLiteral("b.pdf"))) << today.toStdString();
    // The file is still at its source, because the drop imports by copying.
    EXPECT_TRUE(QFileInfo::exists(file)) << "a copy drop keeps its source";
}

TEST_F(WindowDropTest, DropWithoutLocalFilesImportsNothing)
{
    dropOnDocumentView({QUrl(QStringLiteral("https://example.org/c.pdf"))});
    // One drain and one event pass give anything the drop posted a chance to run before the check
    // that no stage was reported.
    platform::dispatch::drainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(stages.isEmpty());
    EXPECT_FALSE(controller->fileImportQueue().isImporing());
}

// The drop veil is see-through: the empty library's text stays out of
// sight under it, and comes back when the drag leaves.
TEST_F(WindowDropTest, TheEmptyLibrarysTextHidesUnderTheDropVeil)
{
    // The placeholder for an empty library can appear later than the window, so the test waits up
    // to ten seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->dialogs()->noDocumentView() != nullptr; }, 10000));
    NoDocumentView *placeholder = controller->dialogs()->noDocumentView();
    ASSERT_TRUE(placeholder->isVisible());
    QWidget *viewport = controller->collectionView()->viewport();
    const QString file = testsupport::writeFile(QStringLiteral("drop/a.pdf"), "%PDF-1.4\n");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    // Only an enter event is sent, so the veil appears without any import, and the leave event
    // below takes it down again.
    QDragEnterEvent enter(plainArea(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return placeholder->isHidden(); }, 5000)) << "the text shows through the veil";
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return placeholder->isVisible(); }, 5000));
}

} // namespace
