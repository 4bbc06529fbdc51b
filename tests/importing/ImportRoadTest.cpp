/*
 * Runs drops end to end through a real QWFileImportQueue and ImportCoordinator into a library
 * created under the test home. It checks the stored documents, the Recent batches, the hint
 * window's lists of lost and renamed files, the queuing of back-to-back drops, and the indexing
 * node. SetUp resets the format and state singletons, turns the ask sheet off, and creates the
 * library folder and database. It then records the status of every import notification, in order,
 * into `stages`. Tests wait by counting saveDataBaseFinished entries while draining the main
 * dispatch queue. TearDown destroys the coordinator before the queue and drains once more before
 * removing the observer.
 */
#include "ImportingFixture.h"

#include "controls/ThemePalette.h"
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
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QPixmap>
#include <QTableWidget>
#include <QThread>
#include <QWidget>

#include <optional>

#include <unistd.h>

namespace {

// Requests through the real queue and imports into an open library.
class ImportRoadTest : public ImportingTest {
protected:
    void SetUp() override
    {
        ImportingTest::SetUp();
        QWFileFormatManager::resetForTesting();
        ImportState::resetForTesting();
        ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
        library = testsupport::homePath() + QStringLiteral("/Library Under Test");
        ImportSettings::registerDefaults();
        SupportSettings::setLibraryPath(library);
        // With ask on, a file drop is always flat; turning it off lets the hierarchical setting
        // choose, which the keep-folders passes need.
        ImportingSettings::setKeepImportWindowAsk(false);
        ASSERT_TRUE(QWLibraryFileManager::initApplicationFolder(library));
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        queue.emplace();
        coordinator.emplace(*queue, &window, &window);
        coordinator->setIndexWaker([] {});
        // Statuses are appended in arrival order; the ordering checks rely on that.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, importkey::fileImportNotification, [this](const platform::Notification &note) {
                stages.append(note.object.toMap().value(importkey::status).toString());
            });
    }
    void TearDown() override
    {
        // The coordinator goes first, since it was built on the queue; the drain then runs
        // callbacks the teardown posted while the observer is still registered.
        coordinator.reset();
        queue.reset();
        platform::dispatch::drainMainQueue();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        QWCoreDataAction::cleanUp();
        ImportState::resetForTesting();
        QWFileFormatManager::resetForTesting();
        ImportingTest::TearDown();
    }
    void waitForFinished(int count)
    {
        // A sixty-second cap, so a stuck import fails the assertion below instead of blocking the
        // run.
        QDeadlineTimer guard(60000);
        // Both the dispatch main queue and Qt events are pumped, because the stage notifications
        // arrive through them; the 1 ms sleep keeps the loop from spinning.
        while (stages.count(importkey::saveDataBaseFinished) < count && !guard.hasExpired()) {
            platform::dispatch::drainMainQueue();
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        // Equality, not "at least", so an unexpected extra finish fails too.
        ASSERT_EQ(stages.count(importkey::saveDataBaseFinished), count);
        // Queue operations may still be running after the last save stage; waiting for them and
        // draining again settles everything before the results are inspected.
        queue->waitUntilAllOperationsAreFinished();
        platform::dispatch::drainMainQueue();
    }
    void drop(const QStringList &paths)
    {
        ImportRequest request;
        request.paths = paths;
        request.post();
    }
    // The paths of a drop of one good file and every kind of bad one.
    struct MixedDrop {
        QString good;
        QString vanished;
        QString song;
        QString link;
    };
    // Drops a good file, a vanished one, a kind that is not imported, a
    // link and the library itself, and waits for the import to end.
    MixedDrop dropGoodAndBadPaths()
    {
        // gone.pdf is never written, and link.pdf only becomes a symlink to the good file on the
        // next line.
        MixedDrop paths {testsupport::writeFile(QStringLiteral("drop/a.pdf"), "%PDF-1.4\n"),
            testsupport::homePath() + QStringLiteral("/drop/gone.pdf"),
            testsupport::writeFile(QStringLiteral("drop/song.mp3"), "ID3"),
            testsupport::homePath() + QStringLiteral("/drop/link.pdf")};
        EXPECT_EQ(symlink(QFile::encodeName(paths.good).constData(), QFile::encodeName(paths.link).constData()), 0);
        // The library folder itself is the fifth path; of the five, only the good file should be
        // imported.
        drop({paths.good, paths.vanished, paths.song, paths.link, library});
        waitForFinished(1);
        return paths;
    }
    static quint64 documentCount()
    {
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
    const auto [good, vanished, song, link] = dropGoodAndBadPaths();
    EXPECT_EQ(stages.first(), importkey::importStart);
    EXPECT_EQ(documentCount(), 1u);
    // A run with lost files leaves no import view, only a hint window.
    EXPECT_FALSE(coordinator->importViewController());
    ImportHintWindowController *hint = coordinator->hintWindow();
    ASSERT_TRUE(hint);
    // sussCount is the one imported file; the other four paths are listed.
    EXPECT_EQ(hint->sussCount(), 1);
    QStringList listed = hint->pathValues();
    // Both lists are sorted, because the order of the listing is not what is checked.
    listed.sort();
    QStringList expected {vanished, song, link, library};
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(hint->tableView()->rowCount(), expected.size());
}

// Recent lists the batches of added documents: a drop records its batch
// whichever import takes it, flat or keeping the folders.
TEST_F(ImportRoadTest, EveryImportRecordsItsBatchForRecent)
{
    // Counts across both passes, since the finished stages and the Recent records accumulate.
    int batch = 0;
    for (const bool keepFolders : {false, true}) {
        SCOPED_TRACE(keepFolders ? "keeping folders" : "flat");
        ImportingSettings::setHierarchicalFolder(keepFolders);
        const QString first = testsupport::writeFile(QStringLiteral("batch%1/a.pdf").arg(batch), "%PDF-1.4\n%a\n");
        const QString second = testsupport::writeFile(QStringLiteral("batch%1/b.txt").arg(batch), "b");
        drop({first, second});
        // The first pass waits for one finish, the second for two.
        waitForFinished(++batch);
        const auto recents = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBRecent"));
        std::vector<size_t> sizes;
        for (const auto &recent : recents)
            if (const auto record = recordCast<DBRecent>(recent))
                sizes.push_back(record->fileInfos().size());
        // After the second pass there are two DBRecent records with two files each, so sizes is
        // {2, 2}.
        EXPECT_EQ(sizes, std::vector<size_t>(size_t(batch), 2)) << "one batch of two per drop";
    }
}

// The window after a batch names each file that was left out and says why,
// with the whole path on hover; a handed-in file that is gone is one of them.
TEST_F(ImportRoadTest, LostFilesShowTheirNameAndReason)
{
    const auto [good, vanished, song, link] = dropGoodAndBadPaths();
    ImportHintWindowController *hint = coordinator->hintWindow();
    ASSERT_TRUE(hint);
    const QHash<QString, QString> expected {
        {vanished, QStringLiteral("The file is no longer there.")},
        {song, QStringLiteral("Documents of this kind are not imported.")},
        {link, QStringLiteral("Links are not imported.")},
        {library, QStringLiteral("The folder holds the library.")},
    };
    QTableWidget *table = hint->tableView();
    ASSERT_EQ(table->rowCount(), expected.size());
    for (int row = 0; row < table->rowCount(); ++row) {
        // The tooltip holds the full path, which is the key for the expected reason.
        const QString path = table->item(row, 0)->toolTip();
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(expected.contains(path));
        EXPECT_EQ(table->item(row, 0)->text(), QFileInfo(path).fileName());
        EXPECT_EQ(table->item(row, 1)->text(), expected.value(path));
        // The name column must be wide enough to show each name in the table's font.
        const QFontMetrics metrics(table->font());
        EXPECT_GE(table->columnWidth(0), metrics.horizontalAdvance(table->item(row, 0)->text()));
    }
    // The window wears the theme as the program's windows do.
    themepalette::followTheme(&window);
    hint->show();
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (qreal ratio : {1.0, 2.0}) {
            QPixmap picture(hint->size() * ratio);
            picture.setDevicePixelRatio(ratio);
            hint->render(&picture);
            QDir().mkpath(QStringLiteral(IMPORTING_GRAB_DIR));
            picture.save(QStringLiteral(IMPORTING_GRAB_DIR "/lost-files-%1-%2x.png").arg(theme).arg(ratio));
        }
    }
}

// A file dropped again the same day comes in under another name: the
// report after the import says which, and as what, also when the user
// asked for no report of a plain success.
TEST_F(ImportRoadTest, TheReportNamesFilesImportedUnderAnotherName)
{
    // The report on plain success is turned off, yet the renamed list must still appear.
    ImportingSettings::setShowImportedHint(false);
    for (const bool keepFolders : {false, true}) {
        SCOPED_TRACE(keepFolders ? "keeping folders" : "flat");
        ImportingSettings::setHierarchicalFolder(keepFolders);
        // A different name for each pass, so the keep-folders pass cannot collide with the file
        // the flat pass imported.
        const QString name = keepFolders ? QStringLiteral("Minutes") : QStringLiteral("Report");
        const QString file = testsupport::writeFile(QStringLiteral("again/%1.pdf").arg(name), "%PDF-1.4\n");
        // Waits are relative to the finishes from earlier passes.
        const int done = stages.count(importkey::saveDataBaseFinished);
        drop({file});
        waitForFinished(done + 1);
        EXPECT_FALSE(coordinator->hintWindow()) << "the first copy keeps its name";
        drop({file});
        waitForFinished(done + 2);
        ImportHintWindowController *hint = coordinator->hintWindow();
        ASSERT_TRUE(hint);
        QTableWidget *renamed = hint->renamedTableView();
        ASSERT_TRUE(renamed);
        ASSERT_EQ(renamed->rowCount(), 1);
        EXPECT_EQ(renamed->item(0, 0)->text(), name + QStringLiteral(".pdf"));
        EXPECT_EQ(renamed->item(0, 0)->toolTip(), file);
        // The second copy gets _1 before the extension: Report.pdf becomes Report_1.pdf.
        EXPECT_EQ(renamed->item(0, 1)->text(), name + QStringLiteral("_1.pdf"));
        hint->close();
        // Carries out the closed window's deferred delete before the next pass checks
        // hintWindow().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ImportRoadTest, DropsDuringAnImportAreQueuedBehindIt)
{
    const QString first = testsupport::writeFile(QStringLiteral("one/a.pdf"), "%PDF-1.4\n");
    const QString second = testsupport::writeFile(QStringLiteral("two/b.pdf"), "%PDF-1.4\n%b\n");
    drop({first});
    // The second drop is posted before the first has been processed.
    drop({second});
    waitForFinished(2);
    EXPECT_EQ(stages.count(importkey::importStart), 2);
    // The first save finishes before the second import starts, so the two ran one after the other.
    EXPECT_LT(stages.indexOf(importkey::saveDataBaseFinished), stages.lastIndexOf(importkey::importStart));
    EXPECT_EQ(documentCount(), 2u);
    EXPECT_FALSE(coordinator->importViewController());
    EXPECT_FALSE(coordinator->hintWindow());
}

// The Importing node shows the content index at work: its notices turn the
// node's indexing state on and off.
TEST_F(ImportRoadTest, IndexingNodeFollowsTheContentIndex)
{
    // Records each showIndexingNode call, so the test sees how often it was called and with what
    // value.
    struct SideBars : ImportSideBars {
        void showIndexingNode(bool show) override { shown.append(show); }
        QList<bool> shown;
    } bars;
    coordinator->setSideBars(&bars);
    const struct {
        QString notice;
        void (ImportCoordinator::*handler)();
        bool shown;
    } cases[] {{QStringLiteral("QWIndexManagerIndexing"), &ImportCoordinator::onQWIndexManagerIndexing, true},
        {QStringLiteral("QWIndexManagerIndexFinished"), &ImportCoordinator::onQWIndexManagerIndexFinished, false}};
    for (const auto &c : cases) {
        bars.shown.clear();
        platform::NotificationCenter::defaultCenter().post(c.notice);
        ((*coordinator).*c.handler)();
        EXPECT_EQ(bars.shown, (QList<bool> {c.shown, c.shown})) << c.notice.toStdString();
    }
    // Cleared so the coordinator keeps no pointer to `bars` once it goes out of scope.
    coordinator->setSideBars(nullptr);
}

} // namespace
