/*
 * Tests the import coordinator by feeding it import stage payloads built with stage() and checking
 * what it does with the progress view, the side bars, the hint window and the stop alert.
 * ImportCoordinatorTest builds one coordinator over a plain window and a file import queue. It
 * routes the side bar calls, index wakes and recount notices into one ordered list, so a test can
 * compare their order. StopAlertTest adds a held operation so an import counts as running, and
 * SideBarImportTest swaps the recording side bars for the real library side bar through a bridge.
 * ImportFolderNameTest runs the road over an open library with both real side bars.
 */
#include "AppFixture.h"
#include "RoadFixture.h"

#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "app/SideBarImportBridge.h"
#include "collectionview/QWCollectionView.h"
#include "controls/QWImageButton.h"
#include "controls/QWProgressIndicator.h"
#include "import/ImportKeys.h"
#include "import/ImportRequest.h"
#include "import/ImportState.h"
#include "import/QWFileImportQueue.h"
#include "importing/ImportCoordinator.h"
#include "importing/ImportHintWindowController.h"
#include "importing/ImportingSettings.h"
#include "importing/QWImportViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "testsupport/TempHome.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

// Side bars that write down what the import road asked of them.
class RecordingSideBars : public ImportSideBars {
public:
    // Hands back the two public fields, so a test sets the selection the road will read by
    // assigning them. The type defaults to Documents when a test sets nothing.
    importrequest::LibrarySelection librarySelection() const override { return {selected, selectedType}; }
    void showImportingNode(bool show) override { calls.append(show ? "show importing" : "hide importing"); }
    // Keeps only the raw address of the node, for comparison with the node a test expected. The
    // recorder never holds the node alive, and it always reports that the selection took.
    bool selectLibraryNode(const std::shared_ptr<void> &node) override
    {
        calls.append("select node");
        selectedNode = node.get();
        return true;
    }
    void selectDocumentsNode() override { calls.append("select Documents"); }
    void selectCollectionsNode() override { calls.append("select Collections"); }
    // Only the parent is written down; the item itself is ignored. So a payload with dbNode
    // "parent" records "folder tree under parent" whatever the item holds.
    void newFolderFromFileSystemItem(const QVariant &, const QVariant &parent) override
    {
        calls.append("folder tree under " + parent.toString().toStdString());
    }
    // Both variants are turned to strings, so newNode "new" with dbNode "parent" records "folder
    // new under parent".
    void newFolderFromDBNode(const QVariant &node, const QVariant &parent) override
    {
        calls.append("folder " + node.toString().toStdString() + " under " + parent.toString().toStdString());
    }

    QWNodePtr selected;
    int selectedType = QWNodeTypeDocuments;
    // Used only for comparison with an expected node and never dereferenced.
    const void *selectedNode = nullptr;
    // Kept in arrival order; some tests compare the whole list, so an extra or reordered call
    // fails them.
    QList<std::string> calls;
};

// Adds the status key with the stage name to the given keys; insert replaces any status already
// there. For example, stage(importkey::progress, {{currIndex, 2}, {count, 5}}) gives a map of
// three keys.
QVariantMap stage(const QString &name, QVariantMap keys = {})
{
    keys.insert(importkey::status, name);
    return keys;
}

class ImportCoordinatorTest : public AppTest {
protected:
    // The coordinator is built in place only after the base setup, because it takes the queue and
    // the window. Enqueue is a no-op, so requests go nowhere unless a test replaces it. The index
    // waker and the recount observer write into sideBars.calls, so their order against the side
    // bar calls can be checked.
    void SetUp() override
    {
        AppTest::SetUp();
        window.resize(800, 600);
        coordinator.emplace(queue, &window, &window);
        coordinator->setSideBars(&sideBars);
        coordinator->setIndexWaker([this] { sideBars.calls.append("wake index"); });
        coordinator->setEnqueue([](importrequest::Operation, const QVariantMap &) {});
        platform::NotificationCenter::defaultCenter().addObserver(
            this, ImportCoordinator::kRefreshItemCount, [this](const platform::Notification &note) {
                sideBars.calls.append("recount " + note.object.toString().toStdString());
            });
    }
    // The observer goes first so no late notification writes into sideBars. The coordinator is
    // destroyed while the window, queue and side bars it was given still exist, and the shared
    // import state is reset so the next test starts from it afresh.
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        coordinator.reset();
        ImportState::resetForTesting();
        AppTest::TearDown();
    }

    // Passed to the coordinator as both of its widget arguments; the progress view's parent is
    // checked against it.
    QWidget window;
    QWFileImportQueue queue;
    RecordingSideBars sideBars;
    // Optional, so it can be built in SetUp after the base fixture and destroyed in TearDown ahead
    // of the members it uses.
    std::optional<ImportCoordinator> coordinator;
};

// Walks one batch through its stages: start, progress, save start and save finished. It checks the
// title and progress bar at each stage, then the side bar calls made once the batch is saved.
TEST_F(ImportCoordinatorTest, StagesDriveTheImportingNodeAndTheProgressView)
{
    const QWNodePtr lastNode = QWNode::create(QStringLiteral("Recent"), 5);
    coordinator->onFileImportNotification(stage(importkey::importStart));
    QWImportViewController *view = coordinator->importViewController();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), &window);
    EXPECT_EQ(view->txtTitle()->text(), QStringLiteral("Preparing to import"));
    EXPECT_TRUE(view->progress()->doAnimation());

    // A current index of 2 of a count of 5 gives the title "2 / 5" and a bar with fixed values in
    // place of the animation.
    coordinator->onFileImportNotification(
        stage(importkey::progress, {{importkey::currIndex, 2}, {importkey::count, 5}}));
    EXPECT_EQ(view->txtTitle()->text(), QStringLiteral("2 / 5"));
    EXPECT_FALSE(view->progress()->doAnimation());
    EXPECT_EQ(view->progress()->maxValue(), 5);
    EXPECT_EQ(view->progress()->currentValue(), 2);

    coordinator->onFileImportNotification(stage(importkey::saveDataBaseStart));
    EXPECT_EQ(view->txtTitle()->text(), QStringLiteral("Preparing save to data"));
    EXPECT_TRUE(view->progress()->doAnimation());

    // The last node goes in as a handle, and it is the node's own address that must come back
    // selected.
    coordinator->onFileImportNotification(stage(importkey::saveDataBaseFinished,
        {{importkey::lastSelectNode, importrequest::nodeHandle(lastNode)}, {importkey::successCount, 1}}));
    EXPECT_FALSE(coordinator->importViewController());
    EXPECT_EQ(sideBars.selectedNode, lastNode.get());
    // The importing node is shown at start and hidden at the end, before the last node is
    // selected. The index is woken after that, and the recount of tags and collections comes last.
    EXPECT_EQ(sideBars.calls,
        (QList<std::string> {
            "show importing", "hide importing", "select node", "wake index", "recount Tag,Collection"}));
    EXPECT_FALSE(coordinator->hintWindow());
}

// A handle whose node is gone and a payload with no handle at all must both fall back to
// Documents, and neither may try to select a node.
TEST_F(ImportCoordinatorTest, GoneOrMissingLastNodeSelectsDocuments)
{
    QWNodePtr node = QWNode::create(QStringLiteral("Recent"), 5);
    const QVariant handle = importrequest::nodeHandle(node);
    // Dropping the only owner leaves the handle naming a node that no longer exists.
    node.reset();
    coordinator->onFileImportNotification(
        stage(importkey::saveDataBaseFinished, {{importkey::lastSelectNode, handle}}));
    coordinator->onFileImportNotification(stage(importkey::saveDataBaseFinished));
    EXPECT_EQ(sideBars.calls.count("select Documents"), 2);
    EXPECT_EQ(sideBars.calls.count("select node"), 0);
}

// A file system item and a new database node each go through their own folder call under the
// dbNode parent.
TEST_F(ImportCoordinatorTest, NewFolderGoesToTheSecondSideBar)
{
    coordinator->onFileImportNotification(stage(importkey::saveDataBaseFinished,
        {{importkey::fileSystemItem, QStringLiteral("tree")}, {importkey::dbNode, QStringLiteral("parent")}}));
    coordinator->onFileImportNotification(stage(importkey::saveDataBaseFinished,
        {{importkey::newNode, QStringLiteral("new")}, {importkey::dbNode, QStringLiteral("parent")}}));
    EXPECT_TRUE(sideBars.calls.contains("folder tree under parent"));
    EXPECT_TRUE(sideBars.calls.contains("folder new under parent"));
    // Neither new-folder route also falls back to selecting Collections.
    EXPECT_FALSE(sideBars.calls.contains("select Collections"));
}

// One import outcome per case: the lost paths, the count imported and the all-imported setting.
// The rest are expectations: whether a window shows, whether it shows the lost page, and the text
// on that page.
struct HintCase {
    const char *name;
    QStringList lost;
    qint64 imported;
    bool showImportedHint;
    bool shown;
    bool lostPage;
    QString text;
};

TEST_F(ImportCoordinatorTest, HintWindowFollowsLostFilesAndTheSetting)
{
    const QStringList one {QStringLiteral("/gone/a.pdf")};
    const QStringList two {QStringLiteral("/gone/a.pdf"), QStringLiteral("/gone/b.pdf")};
    // No window shows only when nothing is lost and the setting is unset. Any lost file shows the
    // lost page whatever the setting is, and the counts pick singular or plural wording.
    const HintCase cases[] = {
        {"nothing lost, setting unset", {}, 3, false, false, false, {}},
        {"nothing lost, setting set", {}, 3, true, true, false, QStringLiteral("3 files have been imported.")},
        {"one imported, setting set", {}, 1, true, true, false, QStringLiteral("1 file has been imported.")},
        {"none imported, one lost", one, 0, false, true, true,
            QStringLiteral("0 files imported. This file could not be imported:")},
        {"two lost", two, 5, false, true, true,
            QStringLiteral("5 files imported. These 2 files could not be imported:")},
    };
    // Every case reuses the same coordinator, so each one must leave no hint window behind for the
    // next.
    for (const HintCase &c : cases) {
        SCOPED_TRACE(c.name);
        ImportingSettings::setShowImportedHint(c.showImportedHint);
        coordinator->onFileImportNotification(stage(
            importkey::saveDataBaseFinished, {{importkey::lostFiles, c.lost}, {importkey::successCount, c.imported}}));
        ImportHintWindowController *hint = coordinator->hintWindow();
        ASSERT_EQ(bool(hint), c.shown);
        if (!hint)
            continue;
        // The lost files' page is firstView; the all-imported page is any other.
        EXPECT_EQ(hint->currentPage() == hint->firstView(), c.lostPage);
        if (c.lostPage) {
            EXPECT_EQ(hint->importHintTextFiled()->text(), c.text);
            ASSERT_EQ(hint->tableView()->rowCount(), c.lost.size());
            // The row shows the file name and keeps the full path as its tooltip, so "/gone/a.pdf"
            // shows as "a.pdf".
            EXPECT_EQ(hint->tableView()->item(0, 0)->toolTip(), c.lost.first());
            EXPECT_EQ(hint->tableView()->item(0, 0)->text(), QStringLiteral("a.pdf"));
        } else {
            EXPECT_EQ(hint->importHintTextFiled2()->text(), c.text);
        }
        hint->btnOKClick();
        // OK only schedules the deletion, so deferred deletes are run before checking that the
        // coordinator dropped the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(coordinator->hintWindow());
    }
}

TEST_F(ImportCoordinatorTest, HintCheckBoxStopsTheAllImportedHint)
{
    ImportingSettings::setShowImportedHint(true);
    // Built directly, with no lost files and 2 imported, so no import run is needed to reach the
    // check box.
    ImportHintWindowController hint({}, 2);
    hint.checkBoxChange(true);
    EXPECT_FALSE(ImportingSettings::showImportedHint());
    hint.checkBoxChange(false);
    EXPECT_TRUE(ImportingSettings::showImportedHint());
}

// "Don't show again" is ticked only once the user has ticked it: an answer
// never given leaves it clear, on either page.
TEST_F(ImportCoordinatorTest, HintCheckBoxStartsFromTheUsersOwnAnswer)
{
    // A setting left empty models a user who never answered; true and false are the answers a user
    // gave.
    const struct {
        const char *name;
        std::optional<bool> showImportedHint; // none: never answered
        bool ticked;
    } cases[] = {
        {"never answered", std::nullopt, false},
        {"ticked before", false, true},
        {"every hint asked for", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The key is removed rather than set, since an answer never given must differ from either
        // stored value.
        if (c.showImportedHint)
            ImportingSettings::setShowImportedHint(*c.showImportedHint);
        else
            platform::settings().removeObjectForKey(ImportingSettings::kShowImportedHintKey);
        // Each setting is checked on both pages: an empty list opens the all-imported page, and
        // one lost path opens the lost page.
        for (const QStringList &lost : {QStringList(), QStringList {QStringLiteral("/a/lost.pdf")}}) {
            ImportHintWindowController hint(lost, 2);
            const QList<QCheckBox *> boxes = hint.currentPage()->findChildren<QCheckBox *>();
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes.first()->text(), QStringLiteral("Don't show again"));
            EXPECT_EQ(boxes.first()->isChecked(), c.ticked) << (lost.isEmpty() ? "all imported" : "files lost");
        }
    }
}

// The files imported under another name are introduced in plain words.
TEST_F(ImportCoordinatorTest, HintIntroducesFilesImportedUnderAnotherName)
{
    const struct {
        QStringList paths;
        QString text;
    } cases[] = {
        {{QStringLiteral("/in/a.pdf")},
            QStringLiteral("This file came in under another name, since the library already held a file of that "
                           "name:")},
        {{QStringLiteral("/in/a.pdf"), QStringLiteral("/in/b.pdf")},
            QStringLiteral("These files came in under other names, since the library already held files of those "
                           "names:")},
    };
    for (const auto &c : cases) {
        // The new names are the base name plus "_1.pdf", so "/in/a.pdf" came in as "a_1.pdf".
        QStringList names;
        for (const QString &path : c.paths)
            names.append(QFileInfo(path).completeBaseName() + QStringLiteral("_1.pdf"));
        // The fifth argument pairs the imported paths with their new names. One path gets the
        // singular sentence and two get the plural.
        ImportHintWindowController hint({}, 2, nullptr, {}, {c.paths, names});
        QStringList texts;
        for (const QLabel *label : hint.currentPage()->findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(texts.contains(c.text)) << texts.join(u'|').toStdString();
    }
}

// Return closes the window after an import through the OK of the page it
// shows, the lost files' page as the all-imported one.
TEST_F(ImportCoordinatorTest, ReturnClosesTheHintThroughTheShownPagesOK)
{
    for (const QStringList &lost : {QStringList(), QStringList {QStringLiteral("/a/lost.pdf")}}) {
        SCOPED_TRACE(lost.isEmpty() ? "all imported" : "files lost");
        // Guarded, since closing may delete the window. If it did, data() is null and the delete
        // below does nothing.
        QPointer<ImportHintWindowController> hint = new ImportHintWindowController(lost, 2);
        hint->show();
        QTest::keyClick(hint.data(), Qt::Key_Return);
        EXPECT_FALSE(hint && hint->isVisible()) << "Return left the window open";
        delete hint.data();
    }
}

// Double-clicking fits the column to every row when no row is selected, and to the selected rows
// otherwise.
TEST_F(ImportCoordinatorTest, HintTableFitsItsColumnToAllRowsWhenNoneIsSelected)
{
    ImportHintWindowController hint({QStringLiteral("/a"), QStringLiteral("/a/very/long/path/of/a/lost/file.pdf")}, 0);
    QTableWidget *table = hint.tableView();
    // Starting far wider than any row lets a fit show up as a shrink.
    table->setColumnWidth(0, 900);
    hint.tableViewDoubleAction();
    const int fitted = table->columnWidth(0);
    EXPECT_LT(fitted, 900);
    // The fitted width covers at least the longest path's text plus 10 pixels.
    EXPECT_GE(fitted, QFontMetrics(table->item(1, 0)->font()).horizontalAdvance(table->item(1, 0)->text()) + 10);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
    table->selectRow(0);
    hint.tableViewDoubleAction();
    // With only the short path "/a" selected, the fit is narrower than the fit to all rows.
    EXPECT_LT(table->columnWidth(0), fitted);
}

// An import that runs until the test lets it end.
class HeldImport : public platform::Operation {
public:
    // The flag is set under the lock before the wake, and main waits on the flag. So a release
    // that comes before main starts still lets main end.
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }

protected:
    // Blocks the queue's worker for as long as the test keeps the import held.
    void main() override
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return released; });
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
};

// The held operation keeps the queue busy, so the coordinator sees an import running. TearDown
// releases it before waiting on the queue, since the wait would never end otherwise.
class StopAlertTest : public ImportCoordinatorTest {
protected:
    void SetUp() override
    {
        ImportCoordinatorTest::SetUp();
        held = std::make_shared<HeldImport>();
        queue.addOperation(held);
    }
    void TearDown() override
    {
        held->release();
        queue.waitUntilAllOperationsAreFinished();
        ImportCoordinatorTest::TearDown();
    }
    // Finds an alert button by its text; gives null when no button has the text or it is not a
    // push button.
    QPushButton *button(const QString &text) const
    {
        for (QAbstractButton *each : coordinator->stopAlert()->buttons())
            if (each->text() == text)
                return qobject_cast<QPushButton *>(each);
        return nullptr;
    }

    std::shared_ptr<HeldImport> held;
};

struct StopCase {
    const char *button;
    int state;
};

TEST_F(StopAlertTest, EachAnswerReachesTheRunningImport)
{
    // Each button maps to the import state its answer must set.
    const StopCase cases[] = {{"Delete Document", ImportState::RollBack}, {"Continue Importing", ImportState::Run},
        {"Keep Documents", ImportState::SaveNow}};
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.button);
        // Reset to Run on every pass, since the previous answer changed the state.
        ImportState::set(ImportState::Run);
        platform::NotificationCenter::defaultCenter().post(QWImportViewController::kStopImportingNotification);
        ASSERT_TRUE(coordinator->stopAlert());
        // While the alert asks, the running import is paused.
        EXPECT_EQ(ImportState::current(), ImportState::Paused);
        EXPECT_TRUE(coordinator->stopAlert()->windowModality() == Qt::WindowModal);
        QPushButton *answer = button(QString::fromLatin1(c.button));
        ASSERT_TRUE(answer);
        answer->click();
        // The alert is deleted later, so deferred deletes are run before checking that it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ImportState::current(), c.state);
        EXPECT_FALSE(coordinator->stopAlert());
    }
}

// A batch that is saved while the alert is open closes the alert and puts the state back to Run.
TEST_F(StopAlertTest, AnswerAfterTheBatchWasSavedStopsNothing)
{
    coordinator->onStopImporting();
    ASSERT_TRUE(coordinator->stopAlert());
    coordinator->onFileImportNotification(stage(importkey::saveDataBaseFinished));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(coordinator->stopAlert());
    EXPECT_EQ(ImportState::current(), ImportState::Run);
    // A late answer, however it arrives, must not roll back the next batch.
    coordinator->importingAlertDidEnd(1);
    EXPECT_EQ(ImportState::current(), ImportState::Run);
}

// No operation is queued here, so there is no running import to ask about.
TEST_F(ImportCoordinatorTest, StopWithoutARunningImportAsksNothing)
{
    coordinator->onStopImporting();
    EXPECT_FALSE(coordinator->stopAlert());
    EXPECT_EQ(ImportState::current(), ImportState::Run);
}

TEST_F(ImportCoordinatorTest, StopButtonOfTheProgressViewAsksToStop)
{
    int asked = 0;
    // The observer is keyed on the counter's address and removed at the end, so no later post
    // touches this local once it has gone.
    platform::NotificationCenter::defaultCenter().addObserver(&asked,
        QWImportViewController::kStopImportingNotification, [&asked](const platform::Notification &) { ++asked; });
    QWImportViewController view;
    view.stopButton()->performClick();
    EXPECT_EQ(asked, 1);
    // QRect::right is left plus width minus one, so the button starts 8 pixels past the bar's last
    // pixel.
    EXPECT_EQ(view.stopButton()->geometry().left(), view.progress()->geometry().right() + 1 + 8);
    platform::NotificationCenter::defaultCenter().removeObserver(&asked);
}

} // namespace

namespace {

// The road through the library side bar itself.
class SideBarImportTest : public ImportCoordinatorTest {
protected:
    // The bridge keeps a pointer to the library, so the library is made first. TearDown detaches
    // the bridge from the coordinator before destroying the bridge, then the library.
    void SetUp() override
    {
        ImportCoordinatorTest::SetUp();
        library = std::make_unique<SideBarDataSource>();
        bridge = std::make_unique<SideBarImportBridge>(library.get());
        coordinator->setSideBars(bridge.get());
    }
    void TearDown() override
    {
        coordinator->setSideBars(nullptr);
        bridge.reset();
        library.reset();
        ImportCoordinatorTest::TearDown();
    }
    // Gives 0 when nothing is selected.
    int selectedType() const { return library->selectedNode() ? library->selectedNode()->nodeType() : 0; }

    std::unique_ptr<SideBarDataSource> library;
    std::unique_ptr<SideBarImportBridge> bridge;
};

TEST_F(SideBarImportTest, ImportingNodeShowsWhileTheBatchRunsThenTheLastNodeComesBack)
{
    library->selectNode(library->recentNode());
    QVariantMap request;
    // The queued options are kept and sent back as the save-finished payload, so the road gets its
    // own request back at the end of the batch.
    coordinator->setEnqueue([&request](importrequest::Operation, const QVariantMap &options) { request = options; });
    coordinator->onAddFilesToLibrary({{importkey::paths, QStringList {QStringLiteral("/tmp/a.pdf")}}});

    coordinator->onFileImportNotification(stage(importkey::importStart));
    ASSERT_TRUE(library->importingNode());
    EXPECT_EQ(selectedType(), QWNodeTypeImporting);
    coordinator->onFileImportNotification(stage(importkey::saveDataBaseFinished, request));
    EXPECT_FALSE(library->importingNode());
    EXPECT_EQ(library->selectedNode(), library->recentNode());
}

TEST_F(SideBarImportTest, NodeRemovedBeforeTheSaveSelectsDocuments)
{
    const QWNodePtr extra = QWNode::create(QStringLiteral("Extra"), 5);
    library->libraryNode()->addChild(extra);
    library->selectNode(extra.get());
    const importrequest::LibrarySelection selection = bridge->librarySelection();
    EXPECT_EQ(selection.node.lock(), extra);
    // The request is built while the node still exists; only its removal afterwards makes the
    // handle stale.
    const QVariantMap request = importrequest::completeRequest({}, selection, {}).toMap();
    library->libraryNode()->removeChild(extra.get());
    coordinator->onFileImportNotification(stage(importkey::saveDataBaseFinished, request));
    EXPECT_EQ(library->selectedNode(), library->documentsNode());
}

} // namespace

namespace {

// Every sender of a request to add files, driven into the real road: what the
// road queues is what the sender meant, read through the one request type.
TEST_F(SideBarImportTest, EverySendersRequestReachesTheRoad)
{
    QList<ImportRequest> queued;
    coordinator->setEnqueue([&queued](importrequest::Operation, const QVariantMap &options) {
        queued.append(ImportRequest::fromMap(options));
    });
    // A real file is written, so the dropped URL names a path that exists.
    const QString file = testsupport::writeFile(QStringLiteral("In/a.pdf"), "%PDF-1.4");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file)});

    library->selectNode(library->recentNode());
    // Recent is selected first, so every request should name it as the node to come back to.
    ASSERT_TRUE(library->dropOnNode(&files, Qt::MoveAction, library->documentsNode(), -1));

    QWCollectionView view;
    DocumentViewDataSource documents(&view);
    // The same files are dropped on the document view with a copy action.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    documents.onCollectionViewConcludeDragOperation(&view, &drop);

    ImportRequest handedIn;
    handedIn.paths = {file};
    handedIn.post();

    ASSERT_EQ(queued.size(), 3);
    for (const ImportRequest &request : std::as_const(queued))
        EXPECT_EQ(request.paths, QStringList {file});
    // Only the side bar drop sets cmd. The document view's drop asks for an import into Documents.
    EXPECT_TRUE(queued[0].cmd);
    EXPECT_FALSE(queued[1].cmd);
    EXPECT_TRUE(queued[1].importToDocument);
    EXPECT_FALSE(queued[2].cmd);
    // The side bar names its selection; the others get it from the road.
    for (const ImportRequest &request : std::as_const(queued)) {
        // All three senders carry the Recent node, whether they named it themselves or the road
        // supplied it.
        ASSERT_TRUE(request.lastSelectNode.has_value());
        EXPECT_EQ(importrequest::nodeFromHandle(*request.lastSelectNode).get(), library->recentNode());
    }
}

} // namespace

namespace {

// The import road over an open library and both real side bars.
class ImportFolderNameTest : public RoadTest { };

// The folder an import makes for a drop on the new-folder target takes the
// first free untitled name among the top rows of the collections tree, not
// a name that another folder there already has.
TEST_F(ImportFolderNameTest, ANewFolderOfAnImportTakesAFreeName)
{
    // A folder that already holds the plain untitled name is saved first, so the import's folder
    // must skip it.
    folder(QStringLiteral("Untitled Folder"));
    ASSERT_TRUE(context().save());
    SideBarDataSource library;
    SubSideBarDataSource second;
    // The spy is made before initData so a load that ends at once is not missed; the wait gives up
    // after 5 seconds.
    QSignalSpy loaded(&second, &SubSideBarDataSource::loaded);
    second.initData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, 5000));
    SideBarImportBridge bridge(&library, &second);
    QWidget window;
    QWFileImportQueue queue;
    ImportCoordinator coordinator(queue, &window, &window);
    coordinator.setSideBars(&bridge);
    coordinator.setIndexWaker([] {});
    // The folder the import stored for its batch.
    auto made = folder(QStringLiteral("batch"));
    ASSERT_TRUE(context().save());
    // The new node is passed by its object ID, and doNewFolderAction asks for the folder to be
    // named.
    coordinator.onFileImportNotification(stage(importkey::saveDataBaseFinished,
        {{importkey::newNode, QVariant::fromValue(made->objectID())}, {importkey::doNewFolderAction, true}}));
    // With "Untitled Folder" taken, the batch's folder becomes "Untitled Folder 2".
    EXPECT_EQ(made->title(), QStringLiteral("Untitled Folder 2"));
    // The top rows are the earlier folder and the renamed batch folder, with no third row added.
    EXPECT_EQ(second.collectionsRoot()->childCount(), 2);
    // Detaches the bridge from the coordinator before the locals are destroyed.
    coordinator.setSideBars(nullptr);
}

} // namespace
