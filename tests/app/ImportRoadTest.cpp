/*
 * Drives file imports end to end, through a real import queue and coordinator, into a library
 * freshly set up in a temporary home. SetUp resets the import state, creates the library folder
 * and database, and builds the queue before the coordinator that is given it. TearDown destroys
 * them in the reverse order. Each test posts ImportRequests. An observer appends every import
 * status it is notified of to stages, which waitForFinished polls. The tests then check the stored
 * document count and what the coordinator shows.
 */
#include "AppFixture.h"

#include "database/QWCoreDataAction.h"
#include "import/ImportKeys.h"
#include "import/ImportRequest.h"
#include "import/ImportSettings.h"
#include "import/ImportState.h"
#include "import/QWFileFormatManager.h"
#include "import/QWFileImportQueue.h"
#include "importing/ImportCoordinator.h"
#include "importing/ImportHintWindowController.h"
#include "importing/ImportingSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTableWidget>
#include <QThread>
#include <QWidget>

#include <optional>

#include <unistd.h>

namespace {

// Requests through the real queue and imports into an open library.
class ImportRoadTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        QWFileFormatManager::resetForTesting();
        ImportState::resetForTesting();
        // A zero settle delay lets a posted request start importing without a pause.
        ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
        library = testsupport::homePath() + QStringLiteral("/Library Under Test");
        ImportSettings::registerDefaults();
        SupportSettings::setLibraryPath(library);
        ImportingSettings::setKeepImportWindowAsk(false);
        ASSERT_TRUE(QWLibraryFileManager::initApplicationFolder(library));
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        // The coordinator is built on *queue, so the queue must exist first and must outlive it;
        // TearDown resets coordinator before queue for that reason.
        queue.emplace();
        coordinator.emplace(*queue, &window, &window);
        coordinator->setIndexWaker([] {});
        platform::NotificationCenter::defaultCenter().addObserver(
            this, importkey::fileImportNotification, [this](const platform::Notification &note) {
                // Statuses are appended in the order they are posted, which is what the ordering
                // checks in the tests compare.
                stages.append(note.object.toMap().value(importkey::status).toString());
            });
    }
    void TearDown() override
    {
        coordinator.reset();
        queue.reset();
        platform::dispatch::drainMainQueue();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        QWCoreDataAction::cleanUp();
        ImportState::resetForTesting();
        QWFileFormatManager::resetForTesting();
        AppTest::TearDown();
    }
    void waitForFinished(int count)
    {
        // Allows up to 60 seconds. Each pass runs pending main-queue tasks and Qt events, then
        // sleeps 1 ms, until count save-finished statuses are seen.
        QDeadlineTimer guard(60000);
        while (stages.count(importkey::saveDataBaseFinished) < count && !guard.hasExpired()) {
            platform::dispatch::drainMainQueue();
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        // Uses equality rather than at-least, so an extra finished import also fails the test.
        ASSERT_EQ(stages.count(importkey::saveDataBaseFinished), count);
        // The finished status can arrive before the queue is idle, so the test waits for the queue
        // as well and then runs any tasks that were queued after it.
        queue->waitUntilAllOperationsAreFinished();
        platform::dispatch::drainMainQueue();
    }
    void drop(const QStringList &paths)
    {
        ImportRequest request;
        request.paths = paths;
        request.post();
    }
    static quint64 documentCount()
    {
        // Counts the stored DBFileInfo objects, which is the number of imported documents.
        return DataBaseEngine::dataBaseEngine().countByObject(QStringLiteral("DBFileInfo")).value;
    }

    QString library;
    QWidget window;
    std::optional<QWFileImportQueue> queue;
    std::optional<ImportCoordinator> coordinator;
    QStringList stages;
};

TEST_F(ImportRoadTest, BadPathsAreListedAndTheRestIsImported)
{
    const QString good = testsupport::writeFile(QStringLiteral("drop/a.pdf"), "%PDF-1.4\n");
    const QString vanished = testsupport::homePath() + QStringLiteral("/drop/gone.pdf");
    const QString song = testsupport::writeFile(QStringLiteral("drop/song.mp3"), "ID3");
    const QString link = testsupport::homePath() + QStringLiteral("/drop/link.pdf");
    // Creates a symlink that points to the readable PDF; the test expects it to be listed as
    // rejected, not imported.
    ASSERT_EQ(symlink(QFile::encodeName(good).constData(), QFile::encodeName(link).constData()), 0);

    // Only good should import. The missing file, the mp3, the symlink and the library folder
    // itself should all appear in the hint window.
    drop({good, vanished, song, link, library});
    waitForFinished(1);
    EXPECT_EQ(stages.first(), importkey::importStart);
    EXPECT_EQ(documentCount(), 1u);
    // No import view is expected after this run; only the hint window listing the rejected paths
    // remains.
    EXPECT_FALSE(coordinator->importViewController());
    ImportHintWindowController *hint = coordinator->hintWindow();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->sussCount(), 1);
    QStringList listed = hint->pathValues();
    listed.sort();
    QStringList expected {vanished, song, link, library};
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(hint->tableView()->rowCount(), expected.size());
}

TEST_F(ImportRoadTest, DropsDuringAnImportAreQueuedBehindIt)
{
    const QString first = testsupport::writeFile(QStringLiteral("one/a.pdf"), "%PDF-1.4\n");
    const QString second = testsupport::writeFile(QStringLiteral("two/b.pdf"), "%PDF-1.4\n%b\n");
    drop({first});
    drop({second});
    waitForFinished(2);
    EXPECT_EQ(stages.count(importkey::importStart), 2);
    // The first finish comes before the last start, which shows that the second drop waited for
    // the first import to end.
    EXPECT_LT(stages.indexOf(importkey::saveDataBaseFinished), stages.lastIndexOf(importkey::importStart));
    EXPECT_EQ(documentCount(), 2u);
    EXPECT_FALSE(coordinator->importViewController());
    // When every dropped path imports, no hint window is created.
    EXPECT_FALSE(coordinator->hintWindow());
}

} // namespace
