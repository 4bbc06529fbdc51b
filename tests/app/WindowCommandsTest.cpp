/*
 * Drives the main window's document commands, menus and sidebars against a seeded library, and
 * checks what they do to the records, the grid and the user's alerts. Each test seeds documents
 * through openWith, selects them in the collection view by title, then triggers a menu item or
 * calls a DocumentCommands method directly. Where the work finishes on later turns of the event
 * loop, the test waits with qWaitFor. Saves are counted through a recorder of the object store's
 * did-save notice, and alerts are caught by replacing the commands' showAlert. Helper types near
 * the end stand in for a sharing server's delegate and for the desktop's file manager on a private
 * D-Bus session bus.
 */
#include "LibraryWindowFixture.h"
#include "MenuTitles.h"

#include "app/AppMenuController.h"
#include "app/DialogCommands.h"
#include "app/DocumentCommands.h"
#include "app/DocumentMenus.h"
#include "app/MainWindowController.h"
#include "app/MenuCommands.h"
#include "app/MenuStates.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowCommandHooks.h"
#include "app/ZoomStep.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "database/FileTagWriter.h"
#include "database/LibraryNotices.h"
#include "dialogs/RebuildContentWindowController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/objectstore/ChangeSet.h"
#include "search/SearchTitleOverlay.h"
#include "sharing/TWServer.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "support/Categories.h"
#include "support/SendMailClient.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/NoticeRecorder.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <mutex>

namespace {

// The main window's commands on a seeded library, with the selection made
// in its document view and alerts recorded instead of shown.
class WindowCommandsTest : public LibraryWindowTest {
protected:
    // The hooks are process-wide, so assigning a default-constructed set clears any hook a test or
    // the window left, before the base fixture tears the window down.
    void TearDown() override
    {
        WindowCommandHooks::hooks() = {};
        LibraryWindowTest::TearDown();
    }

    // Documents are inserted and saved before the window opens, so its first load already shows
    // them. showAlert is replaced only after open, because the commands object comes from the
    // opened window; an alert raised while opening is not caught.
    MainWindowController &openWith(const QStringList &titles)
    {
        // records is a hash keyed by title, so a repeated title replaces the earlier entry;
        // callers are expected to pass distinct titles.
        for (const QString &title : titles)
            records.insert(title, document(title));
        EXPECT_TRUE(context().save());
        MainWindowController &window = open();
        // Alerts are appended in the order they are raised, which several tests rely on when they
        // check alerts by position.
        window.documentCommands()->showAlert = [this](const QString &message) { alerts.append(message); };
        return window;
    }
    DocumentCommands &commands() const { return *controller->documentCommands(); }
    QWCollectionView &grid() const { return *controller->collectionView(); }

    // Selects the shown documents of these titles, in this order.
    void select(const QStringList &titles)
    {
        // Pairs are gathered title by title, so the selection follows the order of the titles
        // given. A title that is not shown adds nothing; a title shown twice adds both places.
        QList<QWSectionIndexSet> pairs;
        for (const QString &title : titles) {
            const auto &sections = controller->documentSections().sections();
            for (qsizetype s = 0; s < sections.size(); ++s)
                for (qsizetype i = 0; i < sections.at(s)->itemCount(); ++i)
                    if (sections.at(s)->datas().at(i).value<QWItemDataPtr>()->data()->title() == title)
                        pairs.append(QWSectionIndexSet(s, i));
        }
        // One call selects every pair, so the grid sees a single selection change rather than one
        // per title.
        grid().selectItemIndexWithSectionIndexSets(pairs);
    }
    void showNode(QWNode *node)
    {
        sideBar().selectNode(node);
        // Processing events lets the node switch reach the grid before the caller reads
        // shownTitles.
        QCoreApplication::processEvents();
    }
    // Counts every did-save notice since the fixture was built, openWith's own save included, so
    // tests compare the count before and after a command rather than reading it absolutely.
    int saves() { return savesSeen.objects.size(); }

    QHash<QString, std::shared_ptr<DBFileInfo>> records;
    QStringList alerts;
    // Built with the fixture, so it is already listening when openWith saves.
    testsupport::NoticeRecorder savesSeen {platform::objectstore::ManagedObjectContextDidSaveNotification};
};

TEST_F(WindowCommandsTest, MoveToTrashFromTheMenuThenPutBackInTheTrash)
{
    openWith({"alpha", "beta", "gamma"});
    // Only gamma goes through giveFile, so the move to the Trash is checked on a document with it
    // and on one without it.
    giveFile(*records["gamma"]);
    select({"alpha", "gamma"});
    menus->commandItem(MenuCommand::MoveToTrash)->trigger();
    // The move finishes on later event loop turns, so the grid is polled for up to 10 s; on
    // failure the shown titles are printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles() == QStringList {"beta"}; }, 10000))
        << shownTitles().join(u',').toStdString();
    EXPECT_TRUE(records["alpha"]->isTrash());
    EXPECT_TRUE(records["gamma"]->isTrash());
    EXPECT_FALSE(records["beta"]->isTrash());

    // The Trash node must list exactly the two documents just moved there.
    showNode(sideBar().trashNode());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownTitles() == QStringList {"alpha", "gamma"};
        },
        10000))
        << shownTitles().join(u',').toStdString();
    select({"gamma"});
    // Put Back acts on the selection, so only gamma leaves the Trash and alpha stays shown there.
    commands().onPutBackClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles() == QStringList {"alpha"}; }, 10000))
        << shownTitles().join(u',').toStdString();
    EXPECT_FALSE(records["gamma"]->isTrash());
    // None of the steps above should have raised an alert.
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

// Many documents to the Trash and back: saved a slice at a time while the
// window keeps turning, and taken from the grid once, when all are saved.
TEST_F(WindowCommandsTest, TrashAndPutBackOfManyGoInStepsAndChangeTheGridOnce)
{
    QStringList titles;
    // 120 titles padded to three digits, "doc 000" to "doc 119", plus the unselected "stays" added
    // below as a control.
    for (int i = 0; i < 120; ++i)
        titles.append(QStringLiteral("doc %1").arg(i, 3, 10, QLatin1Char('0')));
    openWith(titles + QStringList {"stays"});
    for (const QString &title : titles)
        giveFile(*records[title]);
    commands().fadesItems = false;
    // With a zero budget each step is out of time at once, so the 120 records cannot all be
    // handled in the first step, and isApplyingSteps is still true when act returns.
    controller->documentEdits().setStepBudget(std::chrono::nanoseconds(0));
    // The cases run in order and share state: put back works on the documents the first case moved
    // to the Trash, and expects the Trash node to end empty.
    const struct {
        const char *name;
        QWNode *node;
        std::function<void()> act;
        QStringList shownWhenDone;
    } cases[] = {
        {"to the Trash", sideBar().documentsNode(), [&] { menus->commandItem(MenuCommand::MoveToTrash)->trigger(); },
            {"stays"}},
        {"put back", sideBar().trashNode(), [&] { commands().onPutBackClick(); }, {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        showNode(each.node);
        // The node switch fills the grid later, so the test waits until at least the 120 are shown
        // before selecting them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().size() >= titles.size(); }, 10000));
        select(titles);
        const QStringList before = shownTitles();
        // Taken right before act, so the difference counts only the saves of this command.
        const int savesBefore = saves();
        each.act();
        EXPECT_TRUE(controller->documentEdits().isApplyingSteps());
        // Exactly one save may happen inside act; more would mean the edit was not split into
        // steps.
        EXPECT_EQ(saves() - savesBefore, 1) << "only the first slice is saved at once";
        EXPECT_EQ(shownTitles(), before) << "the grid waits for the last slice";
        // Waits up to 20 s for the remaining steps to finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->documentEdits().isApplyingSteps(); }, 20000));
        // More than two saves in all means the edit was saved in at least three steps.
        EXPECT_GT(saves() - savesBefore, 2);
        // After the Trash case only "stays" is shown in Documents; after put back the Trash node
        // shows nothing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownTitles() == each.shownWhenDone; }, 10000))
            << shownTitles().join(u',').toStdString();
    }
    // After both cases every one of the 120 is out of the Trash again.
    for (const QString &title : titles)
        EXPECT_FALSE(records[title]->isTrash()) << title.toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

// A menu over a large selection reads only as much metadata as it takes to
// see that the documents differ.
TEST_F(WindowCommandsTest, RatingMenuStopsReadingOnceTheSelectionDiffers)
{
    QStringList titles;
    for (int i = 0; i < 400; ++i)
        titles.append(QStringLiteral("doc %1").arg(i, 3, 10, QLatin1Char('0')));
    openWith(titles);
    // Neighbours differ, in whatever order the grid shows them.
    for (int i = 0; i < titles.size(); ++i)
        records[titles[i]]->metadata()->setRate(1 + i % 2);
    // Worked from the loop above: i = 0 gives rate 1 and i = 1 gives rate 2, so the rates
    // alternate 1, 2, 1, 2 across the 400 titles.
    ASSERT_TRUE(context().save());
    // Raw pointers are kept so each record's fault state can be read after the menu has opened.
    std::vector<DBFileInfoMetadata *> metadata;
    for (const QString &title : titles) {
        metadata.push_back(records[title]->metadata());
        // Refreshing without merging turns each metadata record back into a fault. One the menu
        // reads stops being a fault, which is how the count below tells how many were read.
        context().refreshObject(metadata.back(), false);
    }
    select(titles);
    QMenu *rating = menus->itemRating()->menu();
    // menuWillOpen sets the rating menu's checks from the selection.
    controller->documentMenus()->menuWillOpen(rating);
    // No rating is checked, because the selection holds both 1 and 2.
    for (const QAction *action : rating->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    const auto unread = std::count_if(
        metadata.begin(), metadata.end(), [](const DBFileInfoMetadata *record) { return record->isFault(); });
    // More than half of the 400 records are still faults, so the menu stopped reading long before
    // the end of the selection.
    EXPECT_GT(unread, 200);
}

TEST_F(WindowCommandsTest, FlagAndRatingSaveOnceForTheWholeSelection)
{
    openWith({"one", "two", "three"});
    struct Case {
        const char *name;
        std::function<void()> act;
        std::function<int(const DBFileInfo &)> value;
        int expected;
    };
    // The cases run in order on the same selection: flag 6 is set, then cleared with 0, then
    // rating 3 is set, each checked on its own.
    const std::vector<Case> cases {
        {"flag 6", [this] { commands().onFlagItemClick(6); }, [](const DBFileInfo &f) { return f.metadata()->label(); },
            6},
        {"flag none", [this] { commands().onFlagItemClick(0); },
            [](const DBFileInfo &f) { return f.metadata()->label(); }, 0},
        {"rating 3", [this] { commands().menuCollectionMenuRatingClick(3); },
            [](const DBFileInfo &f) { return f.metadata()->rate(); }, 3},
    };
    select({"one", "three"});
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const int before = saves();
        each.act();
        // Exactly one save per command, however many documents are selected.
        EXPECT_EQ(saves() - before, 1);
        EXPECT_EQ(each.value(*records["one"]), each.expected);
        EXPECT_EQ(each.value(*records["three"]), each.expected);
        // "two" is not selected, so its label stays 0 through every case.
        EXPECT_EQ(records["two"]->metadata()->label(), 0);
    }
}

TEST_F(WindowCommandsTest, RecordCommandsSkipDocumentsDeletedMeanwhile)
{
    openWith({"kept", "gone"});
    // The selection is made before the deletion, so the grid still holds "gone" when the commands
    // run.
    select({"kept", "gone"});
    context().deleteObject(records["gone"].get());
    ASSERT_TRUE(context().save());
    // Both commands run on a selection that includes a deleted record; "kept" must still receive
    // the flag and the move to the Trash.
    commands().onFlagItemClick(2);
    commands().menuMoveToTrash();
    EXPECT_EQ(records["kept"]->metadata()->label(), 2);
    EXPECT_TRUE(records["kept"]->isTrash());
    // selectedDocuments leaves out the deleted record, giving 1.
    EXPECT_EQ(commands().selectedDocuments().size(), 1u);
}

TEST_F(WindowCommandsTest, TagEditsApplyOnlyTheirDifference)
{
    openWith({"first", "second"});
    // "first" carries a and b, "second" carries b and c, so b is the only tag they share.
    records["first"]->addTagsObject(tag(QStringLiteral("a")).get());
    const auto b = tag(QStringLiteral("b"));
    records["first"]->addTagsObject(b.get());
    records["second"]->addTagsObject(b.get());
    records["second"]->addTagsObject(tag(QStringLiteral("c")).get());
    ASSERT_TRUE(context().save());
    select({"first", "second"});
    ASSERT_EQ(commands().commonTags(), QStringList {"b"});
    // Created before the edit so it catches the tag change notice.
    testsupport::NoticeRecorder changes(librarynotice::kTagChangeNotification);
    // Removing b and adding d should give first {a, d} and second {c, d}; a and c are untouched
    // because only the difference is applied.
    commands().applyTagEdits({"b"}, {"d"});
    // Draining the main queue delivers any notice queued there before the count below is read.
    platform::dispatch::drainMainQueue();
    const auto names = [](const DBFileInfo &file) {
        QStringList out;
        for (const DBTag *tag : file.tags())
            out.append(tag->name());
        out.sort();
        return out;
    };
    EXPECT_EQ(names(*records["first"]), (QStringList {"a", "d"}));
    EXPECT_EQ(names(*records["second"]), (QStringList {"c", "d"}));
    ASSERT_EQ(changes.objects.size(), 1) << "one notice of the change";
    // The one notice lists a single new tag, d.
    EXPECT_EQ(librarynotice::tagChangeOf(changes.objects.front()).newTags.size(), 1u);
}

// A tag's grid follows the road's notice of every change of tags: the
// documents that no longer carry the shown tag leave it, whichever side took
// the tag off, and so do those that gain one while "Untagged" is shown.
TEST_F(WindowCommandsTest, ATagsGridLetsGoOfTheDocumentsThatNoLongerCarryIt)
{
    // The tags exist before the window opens; they are given to documents only after it is open.
    const auto red = tag(QStringLiteral("red"));
    const auto blue = tag(QStringLiteral("blue"));
    openWith({"first", "second", "plain"});
    records["first"]->addTagsObject(red.get());
    records["second"]->addTagsObject(red.get());
    ASSERT_TRUE(context().save());
    // The second sidebar appears later, so its data source is used only once it is there.
    ASSERT_TRUE(waitForSecondSideBar());
    SubSideBarDataSource &second = *controller->subSideBar()->dataSource();
    showNode(sideBar().tagsNode());
    struct Case {
        const char *name;
        QWNode *row;
        QStringList before;
        const char *changed;
        DocumentChange change;
        QStringList after;
    };
    // The cases run in order and the second depends on the first. On red, "first" and "second" are
    // shown; taking red off "first" leaves "second". Now "first" carries no tag, so Untagged shows
    // "first" and "plain"; giving "plain" blue leaves "first".
    const Case cases[] = {
        {"the shown tag taken off",
            second.foundNodeByURI(second.tagsRoot(), red->objectID().uriRepresentation().toString()),
            {"first", "second"}, "first", documentchange::TagDifference {{QStringLiteral("red")}, {}}, {"second"}},
        {"a tag given on Untagged", second.untagNode(), {"first", "plain"}, "plain",
            documentchange::AddedTags {{blue->objectID()}}, {"first"}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_NE(each.row, nullptr);
        second.selectNode(each.row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles() == each.before; }, 10000))
            << shownTitles().join(u',').toStdString();
        // apply must report a change, and the grid is read straight after it without waiting, so
        // the grid must already follow the notice when apply returns.
        ASSERT_TRUE(controller->documentEdits()
                        .apply(std::vector<DBFileInfo *> {records[each.changed].get()}, each.change)
                        .changed);
        EXPECT_EQ(shownTitles(), each.after);
    }
}

// Documents dropped on a tag row while the journal of the files' tags
// refuses its write (a full disk, a library folder that cannot be written):
// the change is refused whole and the window says why.
TEST_F(WindowCommandsTest, DocumentsDroppedOnATagWhileTheJournalRefusesAreRefusedAloud)
{
    const auto red = tag(QStringLiteral("red"));
    openWith({"first"});
    ASSERT_TRUE(waitForSecondSideBar());
    SubSideBarDataSource &second = *controller->subSideBar()->dataSource();
    // The row is found by the tag's object ID in URI form.
    QWNode *row = second.foundNodeByURI(second.tagsRoot(), red->objectID().uriRepresentation().toString());
    ASSERT_NE(row, nullptr);
    select({"first"});
    // The journal refusal is turned on only around the drop, and turned off right after it, before
    // any assertion can end the test and leave it on for later tests.
    FileTagWriter::setJournalRefusedForTesting(true);
    emit second.moveRecordsToNode(row);
    FileTagWriter::setJournalRefusedForTesting(false);
    QStringList told;
    // Every message box child of the window is counted, so a second sheet would fail the size
    // check.
    for (const QMessageBox *sheet : controller->window()->findChildren<QMessageBox *>())
        told.append(sheet->text());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QLatin1String("could not be noted down first, so nothing was changed")))
        << told.first().toStdString();
    EXPECT_TRUE(records["first"]->tags().empty());
    // The record keeps no tag and the context holds no unsaved change, so nothing of the drop is
    // left pending either.
    EXPECT_FALSE(context().hasChanges());
}

// A row renamed to a name already taken: the row's field opens again with
// the typed name and stays open while the alert saying why takes the focus
// and gives it back. Ending the field there would send the name again,
// alert after alert.
TEST_F(WindowCommandsTest, ARefusedRowNameWaitsInItsFieldWhileTheAlertIsUp)
{
    tag(QStringLiteral("red"));
    const auto blue = tag(QStringLiteral("blue"));
    // The window is opened placed and must become active, since the test below depends on focus
    // moving between it and the alert.
    openPlaced();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    ASSERT_TRUE(waitForSecondSideBar());
    SubSideBarHookup &hookup = *controller->subSideBar();
    SubSideBarDataSource &second = *hookup.dataSource();
    // Tags are switched in so the blue row exists in the model before it is looked up.
    second.switchByNodeType(QWNodeTypeTags);
    QWNode *row = second.foundNodeByURI(second.tagsRoot(), blue->objectID().uriRepresentation().toString());
    ASSERT_NE(row, nullptr);
    // A persistent index stays valid if the model's rows move while the field is open or reopened.
    const QPersistentModelIndex index = second.model()->indexForNode(row);
    // Gives the row's line edit only while it is visible, and null otherwise, so a closed editor
    // counts as no field.
    const auto openField = [&]() -> QLineEdit * {
        auto *field = qobject_cast<QLineEdit *>(hookup.view()->indexWidget(index));
        return field && field->isVisible() ? field : nullptr;
    };
    hookup.view()->edit(index);
    ASSERT_NE(openField(), nullptr);
    // The spy is attached before the name is typed, so the first alert request is counted.
    QSignalSpy alerts(&second, &SubSideBarDataSource::alertRequested);
    openField()->setText(QStringLiteral("red"));
    // Return commits "red", a name already taken, which is expected to raise one alert request.
    QTest::keyClick(openField(), Qt::Key_Return);
    ASSERT_TRUE(alerts.wait(10000));
    // After the refusal the row's field must reopen for the typed name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return openField() != nullptr; }, 10000));
    const QList<QMessageBox *> sheets = controller->window()->findChildren<QMessageBox *>();
    ASSERT_EQ(sheets.size(), 1);
    QMessageBox *sheet = sheets.first();
    // A desktop's window manager hands the alert the focus a moment later,
    // once the field has opened again.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    // Window active, field focused, then the alert activated: this reproduces the moment the field
    // loses focus to the alert.
    openField()->setFocus();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    // Draining the main queue lets any re-send queued by the focus change run before the count is
    // read.
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(alerts.size(), 1) << "the name was sent again as the alert took the focus";
    // Accepting the alert and activating the window again gives the focus back to the field, the
    // second moment a re-send could happen.
    sheet->accept();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(alerts.size(), 1) << "the name was sent again";
    ASSERT_NE(openField(), nullptr);
    // The field still holds "red" and the row keeps "blue", so the refused name was neither
    // applied nor lost.
    EXPECT_EQ(openField()->text(), QStringLiteral("red"));
    EXPECT_EQ(row->title(), QStringLiteral("blue"));
}

TEST_F(WindowCommandsTest, IndexFolderCheckComparesPathsExactly)
{
    const QString parent = testsupport::homePath() + QStringLiteral("/folders");
    // "Doc" and "doc" differ only in case, and "D*" carries a wildcard character, so an inexact
    // comparison would confuse them with the indexed "Doc".
    for (const char *name : {"Doc", "doc", "D*", "plain"})
        QDir().mkpath(parent + u'/' + QLatin1String(name));
    // A plain file, to check that a path which is not a folder is refused.
    testsupport::writeFile(QStringLiteral("folders/a-file"), "x");
    auto folder = insert<DBIndexFolder>("DBIndexFolder");
    folder->setPath(parent + QStringLiteral("/Doc"));
    folder->setTitle(QStringLiteral("Doc"));
    folder->setType(QStringLiteral("Folder"));
    openWith({"any"});
    struct Case {
        QString path;
        bool accepted;
    };
    // Worked cases: "/Doc" is already indexed and refused; "/doc" and "/D*" are distinct paths and
    // accepted; "/vanished" was never made; "/a-file" is a file; the library folder and anything
    // inside it are refused.
    const std::vector<Case> cases {
        {parent + QStringLiteral("/Doc"), false},
        {parent + QStringLiteral("/doc"), true},
        {parent + QStringLiteral("/D*"), true},
        {parent + QStringLiteral("/vanished"), false},
        {parent + QStringLiteral("/a-file"), false},
        {SupportSettings::libraryPath(), false},
        {SupportSettings::libraryPath() + QStringLiteral("/inside"), false},
    };
    // "inside" is created before the loop, so its refusal comes from lying in the library and not
    // from being missing.
    QDir().mkpath(SupportSettings::libraryPath() + QStringLiteral("/inside"));
    for (const Case &each : cases) {
        SCOPED_TRACE(each.path.toStdString());
        // A new recorder for each case, so the notice count does not carry over from the case
        // before.
        testsupport::NoticeRecorder added(QStringLiteral("AddIndexFolder"));
        QString refusal;
        // On a mismatch the refusal text is printed to show why the path was judged as it was.
        EXPECT_EQ(commands().addIndexFolder(each.path, &refusal), each.accepted) << refusal.toStdString();
        EXPECT_EQ(added.objects.size(), each.accepted ? 1 : 0);
    }
}

// The chooser's title is short; its instruction is shown inside it.
TEST_F(WindowCommandsTest, AddIndexFolderChooserShowsItsInstructionInside)
{
    openWith({"any"});
    commands().menuAddIndexFolder();
    // The chooser is found by its object name among the window's children.
    auto *chooser = controller->window()->findChild<QFileDialog *>(QStringLiteral("AddIndexFolderChooser"));
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Add Index Folder"));
    const auto *instruction = chooser->findChild<QLabel *>(QStringLiteral("instruction"));
    ASSERT_TRUE(instruction);
    EXPECT_EQ(instruction->text(),
        QStringLiteral("Please choose the folder for Paperloft 2 to manage. Your files will not be copied or moved."));
    // Rejected so the chooser does not stay open into the next test.
    chooser->reject();
}

TEST_F(WindowCommandsTest, EmptyTrashClosedWithDocumentsLeftKeepsItsItem)
{
    // A trashed document is made before openWith, whose save stores it along with "shown".
    auto left = document(QStringLiteral("left"));
    left->setIsTrash(true);
    openWith({"shown"});
    // The item is set false first, so only onEmptyTrashClosed can turn it back on, because a
    // document is still left in the Trash.
    menus->setBEmptyTrash(false);
    commands().onEmptyTrashClosed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menus->bEmptyTrash(); }, 10000));
}

TEST_F(WindowCommandsTest, ZoomBeyondTheLimitReloadsNothing)
{
    openWith({"zoomed"});
    ZoomStep &zoom = *controller->zoomStep();
    // Starts at the largest scale, and setScale must accept it.
    ASSERT_TRUE(zoom.setScale(QWViewSizeManager::kMaximumScale));
    // The update queued by setScale finishes first, so the pending flag checked below comes only
    // from the zoom clicks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !zoom.thumbnailUpdatePending(); }, 5000));
    QSignalSpy changed(&zoom, &ZoomStep::scaleChanged);
    // Zooming in at the limit returns false, queues no thumbnail update and emits no scaleChanged.
    EXPECT_FALSE(zoom.menuZoomInClick());
    EXPECT_FALSE(zoom.thumbnailUpdatePending());
    EXPECT_EQ(changed.count(), 0);
    // Zooming out works and lowers the scale by 10, from kMaximumScale to kMaximumScale - 10,
    // queuing an update.
    EXPECT_TRUE(zoom.menuZoomOutClick());
    EXPECT_EQ(QWViewSizeManager::viewSizeManager().itemScale(), QWViewSizeManager::kMaximumScale - 10);
    EXPECT_TRUE(zoom.thumbnailUpdatePending());
}

// Mail goes to the desktop's mail program with the files attached; with no
// mail program the user is told.
TEST_F(WindowCommandsTest, MailAttachesTheSelectedFilesOrSaysThereIsNoMailProgram)
{
    // A quote, a percent sign and a leading dash are characters that a shell or an argument parser
    // treats specially, so each path must still reach the program as one argument.
    openWith({"quo\"te 100%", "-dash"});
    QStringList files;
    // Each document gets a one-byte file at its library path, and the path is kept to compare with
    // what the program receives.
    for (const auto &record : records) {
        const QString path = DBHelper::CombinFileAbsolutePath(record.get());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        files.append(path);
    }
    const QString out = testsupport::homePath() + QStringLiteral("/mail-arguments");
    testsupport::installMailHandler();
    // The stub writes each argument followed by a NUL to a temporary file, then moves it into
    // place, so the wait below sees the output file only once it is complete.
    const QString program = testsupport::writeFile(QStringLiteral("bin/xdg-email"),
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\" && /bin/mv \"$0.tmp\" \""
            + out.toUtf8() + "\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the stub's folder, so that is the program the mail command finds.
    qputenv("PATH", QFileInfo(program).path().toUtf8());
    select({"quo\"te 100%", "-dash"});
    commands().onMailClientClick(SendMailClient::kDefaultMailProgramID);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 10000));
    QFile recorded(out);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray arguments = recorded.readAll();
    // Splitting on NUL recovers the arguments one by one, so each path must appear whole, not
    // split or quoted.
    for (const QString &file : files)
        EXPECT_TRUE(arguments.split('\0').contains(file.toUtf8())) << file.toStdString();
    EXPECT_TRUE(alerts.isEmpty());

    // PATH now points at an empty folder, so no mail program can be found for the three sends
    // below.
    qputenv("PATH", (testsupport::homePath() + QStringLiteral("/empty")).toUtf8());
    commands().onMailClientClick(SendMailClient::kDefaultMailProgramID);
    // The Help menu's mails say so too when no program can compose them.
    for (const MenuCommand command : {MenuCommand::Feedback, MenuCommand::ReportBug})
        menus->commandItem(command)->trigger();
    // PATH is restored before the alert count is checked.
    qputenv("PATH", path);
    // One alert each for the selection's mail, Feedback and ReportBug.
    EXPECT_EQ(alerts.size(), 3);
}

TEST_F(WindowCommandsTest, NewFolderWithSelectionFilesTheDocumentsInANewFolder)
{
    openWith({"n1", "n2", "n3", "n4"});
    select({"n1", "n2", "n3"});
    // Only n1 to n3 are selected, so n4 must stay out of the new folder.
    commands().menuAddFolderFromSelection();
    // The folder is read from n1's record and the other two are compared against it, so all three
    // must share the same node.
    const DBNode *folder = records["n1"]->node();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(records["n2"]->node(), folder);
    EXPECT_EQ(records["n3"]->node(), folder);
    EXPECT_EQ(records["n4"]->node(), nullptr);
    // The sidebar moves its selection to a node of the collections type.
    EXPECT_EQ(sideBar().selectedNode()->nodeType(), QWNodeTypeCollections);
}

// In the list, the last document shown leaving it, whether the typed
// filter or the scroll brought it into view, leaves a view that says what
// it shows, and the documents come back into it.
TEST_F(WindowCommandsTest, TheLastShownDocumentLeavingTheListLeavesAViewThatComesBack)
{
    QStringList titles;
    for (int i = 0; i < 60; ++i)
        titles.append(QStringLiteral("doc %1").arg(i, 2, 10, QLatin1Char('0')));
    openWith(titles + QStringList {"White paper"});
    // The list view is switched on first, since these cases are about that view.
    controller->menuCommands()->menuSwitchViewModeClick(QWViewSizeManager::kDisplayModeList);
    // The cases run in order and share last: typing "white" shows only "White paper"; the empty
    // typed string scrolls to the bottom and takes the last shown title instead.
    const struct {
        const char *name;
        const char *typed;
    } cases[] = {{"found by typing", "white"}, {"scrolled to", ""}};
    QString last = QStringLiteral("White paper");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each character is typed into the grid as a key press, which filters the list.
        for (const char *key = c.typed; *key; ++key)
            QTest::keyClick(&grid(), *key);
        if (*c.typed) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles() == QStringList {last}; }, 10000));
        } else {
            const auto &sections = controller->documentSections().sections();
            ASSERT_FALSE(sections.isEmpty());
            // The last item of the last section is the bottom row once the list is scrolled to its
            // end.
            last = sections.last()->datas().last().value<QWItemDataPtr>()->data()->title();
            grid().verticalScrollBar()->setValue(grid().verticalScrollBar()->maximum());
        }
        select({last});
        // The one shown or scrolled-to document is moved to the Trash, and its title must then
        // leave the list.
        menus->commandItem(MenuCommand::MoveToTrash)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownTitles().contains(last); }, 10000));
        // Only the filtered case empties the view, so only it checks the count label and the
        // overlay and then clears the filter with Escape.
        if (*c.typed) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return controller->labItemCount()->text() == QStringLiteral("0 documents found"); }, 10000))
                << controller->labItemCount()->text().toStdString();
            EXPECT_TRUE(controller->labItemCount()->isVisibleTo(controller->window()));
            auto *typedTitle = controller->window()->findChild<SearchTitleOverlay *>();
            EXPECT_TRUE(typedTitle && typedTitle->isVisible()) << "nothing says the list is filtered";
            QTest::keyClick(&grid(), Qt::Key_Escape);
        }
        // Whichever way the last document left, the list must show rows again; on failure the
        // message reports how many documents are in view.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid().visibleItemIndexSets().isEmpty(); }, 10000))
            << "the list shows nothing of its " << itemsInView() << " documents";
        EXPECT_FALSE(shownTitles().isEmpty());
    }
}

// Each View choice ticks one item and is there again after a restart.
TEST_F(WindowCommandsTest, ViewChoicesTickOneItemAndOutliveARestart)
{
    openWith({"v1", "v2"});
    controller->menuCommands()->menuSwitchViewModeClick(QWViewSizeManager::kDisplayModeList);
    // The sort menu holds both a field tag, 3, and an order tag, which is why the check below
    // expects both ticked.
    controller->menuCommands()->menuPopupMenuItemFileSortClick(3);
    controller->menuCommands()->menuPopupMenuItemFileSortClick(MenuStates::kDescendingTag);
    // Sorting of sections is set apart from sorting of documents, and is read back from its own
    // menu.
    controller->menuCommands()->menuSectionSortClick(MenuStates::kDescendingTag);
    controller->menuCommands()->menuViewSettingClick(2);
    // Restarting rebuilds the window and its menus, so the ticks below come from the stored
    // choices.
    restart();
    const auto ticked = [](QMenu *menu) {
        QList<int> tags;
        for (const QAction *action : menu->actions())
            if (action->isChecked())
                tags.append(action->data().toInt());
        return tags;
    };
    EXPECT_FALSE(menus->itemIconView()->isChecked());
    EXPECT_TRUE(menus->itemListView()->isChecked());
    EXPECT_EQ(ticked(menus->itemSortBy()->menu()), (QList<int> {3, MenuStates::kDescendingTag}));
    EXPECT_EQ(ticked(menus->itemOrderBy()->menu()), QList<int> {MenuStates::kDescendingTag});
    // Only the first two ticked tags of the View menu are compared.
    EXPECT_EQ(ticked(menus->viewMenu()).mid(0, 2), (QList<int> {1, 3}));
}

// Opening notes the date in the record; a file that is gone, that nothing
// opens or that the program started for it could not open is named in an
// alert, the last once the program has said so.
TEST_F(WindowCommandsTest, OpeningNotesTheDateOrNamesWhatCannotBeOpened)
{
    openWith({"here", "gone", "odd", "late"});
    // "gone" gets no file, so it is never launched and is named in an alert instead.
    for (const char *title : {"here", "odd", "late"}) {
        const QString path = DBHelper::CombinFileAbsolutePath(records[QString::fromLatin1(title)].get());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList launched;
    std::function<void()> failLater;
    // The stub records every path, keeps the failure callback of "late" for later and returns
    // false for "odd", a launch that fails at once.
    commands().launchFile = [&launched, &failLater](const QString &path, const std::function<void()> &failed) {
        launched.append(path);
        if (path.contains(QStringLiteral("late")))
            failLater = failed;
        return !path.contains(QStringLiteral("odd"));
    };
    // A fixed clock lets dateLastOpen be compared exactly with now.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1750000000, Qt::UTC);
    platform::clock::setFixedNow(now);
    select({"here", "gone", "odd", "late"});
    commands().menuOpen();
    // Three launches, in selection order, since "gone" is skipped before launching.
    ASSERT_EQ(launched.size(), 3);
    EXPECT_TRUE(launched.at(0).endsWith(QStringLiteral("here.pdf")));
    EXPECT_TRUE(launched.at(1).endsWith(QStringLiteral("odd.pdf")));
    EXPECT_TRUE(launched.at(2).endsWith(QStringLiteral("late.pdf")));
    // Only "here" records the date; "gone" was never launched and "odd" failed at once.
    EXPECT_EQ(records["here"]->metadata()->dateLastOpen(), now);
    EXPECT_FALSE(records["gone"]->metadata()->dateLastOpen().isValid());
    EXPECT_FALSE(records["odd"]->metadata()->dateLastOpen().isValid());
    // Two alerts so far, in order: "gone" first, then "odd".
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts.at(0).contains(QStringLiteral("gone.pdf")));
    EXPECT_TRUE(alerts.at(1).contains(QStringLiteral("odd.pdf")));
    ASSERT_TRUE(failLater);
    // Calling the kept callback after menuOpen has returned stands for the program saying later
    // that it failed, and it adds a third alert naming "late".
    failLater();
    ASSERT_EQ(alerts.size(), 3);
    EXPECT_TRUE(alerts.at(2).contains(QStringLiteral("late.pdf"))) << alerts.at(2).toStdString();
}

// The alert of files that are not there speaks of one file or of several.
TEST_F(WindowCommandsTest, MissingFilesAreNamedInTheSingularOrPlural)
{
    openWith({"lost", "gone"});
    // Singular wording for one missing file, plural for two; no file is written, so every selected
    // document is missing.
    const struct {
        QStringList selected;
        QString start;
    } cases[] = {{{"lost"}, QStringLiteral("This file cannot be found or read: ")},
        {{"lost", "gone"}, QStringLiteral("These files cannot be found or read: ")}};
    for (const auto &c : cases) {
        // Cleared per case so the check sees only this case's alert.
        alerts.clear();
        select(c.selected);
        commands().menuRevealInFinder();
        ASSERT_EQ(alerts.size(), 1) << c.selected.join(u',').toStdString();
        EXPECT_TRUE(alerts.first().startsWith(c.start)) << alerts.first().toStdString();
        for (const QString &title : c.selected)
            EXPECT_TRUE(alerts.first().contains(title + QStringLiteral(".pdf"))) << alerts.first().toStdString();
    }
}

// Records the uploads the sharing server receives.
class UploadRecorder : public sharing::TWServerDelegate {
public:
    // The mutex guards names, which this callback fills and received() copies.
    void onClientUploadedFile(sharing::TWSocketReader *, const QString &, const QVariantMap &parameter) override
    {
        std::lock_guard lock(mutex);
        names.append(parameter.value(QStringLiteral("Name")).toString());
    }
    // Returns a copy under the lock, so the caller reads it without holding the mutex.
    QStringList received()
    {
        std::lock_guard lock(mutex);
        return names;
    }

    std::mutex mutex;
    QStringList names;
};

// Gives the documents of these titles files with these contents; a null
// content makes a folder where the file would be, which cannot be read.
void writeDocumentFiles(const QHash<QString, std::shared_ptr<DBFileInfo>> &records,
    const std::vector<std::pair<const char *, QByteArray>> &contents)
{
    for (const auto &[title, bytes] : contents) {
        const QString path = DBHelper::CombinFileAbsolutePath(records[QString::fromLatin1(title)].get());
        // A null QByteArray() makes a folder, while an empty literal such as "" is not null and
        // writes an empty file; the Send To tests use both.
        if (bytes.isNull()) {
            // The folder is made at the file's own path, so reading it as a file fails.
            ASSERT_TRUE(QDir().mkpath(path));
            continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
}

// A sharing server on the loopback address reporting to `owner`, and the
// peer a Send To item carries for it.
std::pair<std::shared_ptr<sharing::TWServer>, QVariantMap> startPeer(
    const std::shared_ptr<sharing::TWServerDelegate> &owner)
{
    auto server = sharing::TWServer::create();
    server->setDelegate(owner);
    sharing::SocketError error;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(server->startServer(&error)) << error.description.toStdString();
    // The peer carries the name shown in the menu, the loopback address and the port the server
    // got when it started.
    const QVariantMap peer {{QStringLiteral("serverName"), QStringLiteral("Phone")},
        {QStringLiteral("address"), QStringLiteral("127.0.0.1")}, {QStringLiteral("dataPort"), server->serverPort()}};
    return {server, peer};
}

// Send To shows only with peers, and sends the files in order up to the
// first empty one, to a sharing server on the loopback address.
TEST_F(WindowCommandsTest, SendToUploadsUpToTheFirstEmptyFile)
{
    openWith({"s1", "s2", "s3"});
    // "s2" gets an empty file, so sending is expected to stop before it.
    writeDocumentFiles(records, {{"s1", "first"}, {"s2", ""}, {"s3", "third"}});
    auto owner = std::make_shared<UploadRecorder>();
    const auto [server, peer] = startPeer(owner);
    DocumentMenus &documentMenus = *controller->documentMenus();
    select({"s1"});
    {
        // The first menu is built with no peers and destroyed at the end of its block, before the
        // second is built.
        std::unique_ptr<QMenu> menu(documentMenus.collectionViewMenu(nullptr));
        documentMenus.menuWillOpen(menu.get());
        EXPECT_FALSE(visibleTitlesOf(*menu).contains(QStringLiteral("Send To")));
    }
    // serverList now reports the one peer, so Send To appears.
    documentMenus.serverList = [peer] { return QVariantList {peer}; };
    std::unique_ptr<QMenu> menu(documentMenus.collectionViewMenu(nullptr));
    documentMenus.menuWillOpen(menu.get());
    ASSERT_TRUE(visibleTitlesOf(*menu).contains(QStringLiteral("Send To")));
    QMenu *sendTo = nullptr;
    // The Send To submenu is found by its item tag, not by its text.
    for (QAction *action : menu->actions())
        if (action->data().toInt() == DocumentMenus::ItemSendTo)
            sendTo = action->menu();
    ASSERT_NE(sendTo, nullptr);
    // Opening the submenu fills one entry per peer, here "Phone".
    documentMenus.menuWillOpen(sendTo);
    ASSERT_EQ(sendTo->actions().size(), 1);
    EXPECT_EQ(sendTo->actions().first()->text(), QStringLiteral("Phone"));
    // The selection widens to three before the send, so the whole list is sent.
    select({"s1", "s2", "s3"});
    sendTo->actions().first()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner->received().isEmpty(); }, 20000));
    // The fixture's documents lie beside the library folder's name.
    EXPECT_EQ(owner->received().size(), 1);
    // Only "s1" arrives: "s2" is empty, so the send stops and "s3" never goes.
    EXPECT_TRUE(owner->received().value(0).endsWith(QStringLiteral("s1.pdf")))
        << owner->received().join(u',').toStdString();
    server->stopServer();
}

// Several documents for one peer all arrive, one after the other; the one
// that cannot be read is told to the user and the rest still go.
TEST_F(WindowCommandsTest, SendToSendsEveryDocumentInTurnAndTellsWhichFailed)
{
    openWith({"t1", "t2", "t3", "t4"});
    // "t2" is a folder, so it cannot be read, while "t3" and "t4" follow it.
    writeDocumentFiles(records, {{"t1", "first"}, {"t2", QByteArray()}, {"t3", "third"}, {"t4", "fourth"}});
    auto owner = std::make_shared<UploadRecorder>();
    const auto [server, peer] = startPeer(owner);
    select({"t1", "t2", "t3", "t4"});
    // Called directly with the peer, without going through the menu.
    commands().onSendFileTo(peer);
    // Uploads are read only after the alert, so all three readable files must have arrived by the
    // time the failure is told.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 30000));
    const QStringList received = owner->received();
    const QStringList expected {QStringLiteral("t1.pdf"), QStringLiteral("t3.pdf"), QStringLiteral("t4.pdf")};
    ASSERT_EQ(received.size(), expected.size()) << received.join(u',').toStdString();
    // Checked by position, so the order must be t1, t3, t4.
    for (qsizetype index = 0; index < expected.size(); ++index)
        EXPECT_TRUE(received.at(index).endsWith(expected.at(index))) << received.join(u',').toStdString();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("t2.pdf"))) << alerts.first().toStdString();
    // The alert names only the file that failed.
    EXPECT_FALSE(alerts.first().contains(QStringLiteral("t3.pdf"))) << alerts.first().toStdString();
    server->stopServer();
}

// ---- The context menu ------------------------------------------------------

// Move to Collection offers "Uncategorized" first, which takes documents out
// of their folder, and shows collections, which only gather folders, as
// headings that cannot be chosen; smart folders are no place to file in.
TEST_F(WindowCommandsTest, MoveToCollectionTakesDocumentsOutOfTheirFolder)
{
    // The filed document is made before openWith, whose save stores it along with "loose".
    records.insert(QStringLiteral("filed"), documentInACollection(QStringLiteral("filed")));
    openWith({"loose"});
    ASSERT_TRUE(waitForSecondSideBar());
    select({"filed"});
    QMenu *move = menus->itemMoveCollection()->menu();
    controller->documentMenus()->menuWillOpen(move);
    // The expected choices are Uncategorized, a separator, the collection's heading and then the
    // folder "Garden".
    EXPECT_EQ(menuChoices(*move), QStringList({"Uncategorized", "-", "Projects (off)", "Garden"}));
    // The first choice carries a null object ID, which stands for no folder.
    EXPECT_TRUE(dataObj(move->actions().first()).value<platform::objectstore::ObjectID>().isNull());
    move->actions().first()->trigger();
    // Choosing it clears the document's node.
    ASSERT_TRUE(QTest::qWaitFor([&] { return records["filed"]->node() == nullptr; }, 10000));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

TEST_F(WindowCommandsTest, ContextMenuFollowsTheSelectionAndTheKeys)
{
    openWith({"a1", "a2", "a3"});
    DocumentMenus &documentMenus = *controller->documentMenus();
    bool control = false;
    // controlHeld is replaced so each case decides whether Ctrl counts as held.
    documentMenus.controlHeld = [&control] { return control; };
    struct Case {
        const char *name;
        QStringList selection;
        bool control;
        QString first;
        bool rebuildShown;
    };
    // A no-op rebuild hook makes Rebuild Preview available; TearDown clears it.
    WindowCommandHooks::hooks().rebuildPreviews = [](const QList<QWItemDataPtr> &, std::function<void()>) {};
    // One document opens the menu with Open; three put New Folder with Selection, with its count,
    // first; with Ctrl held, Rebuild Preview is shown.
    const std::vector<Case> cases {
        {"one selected", {"a1"}, false, QStringLiteral("Open"), false},
        {"three selected", {"a1", "a2", "a3"}, false, QStringLiteral("New Folder with Selection (3)"), false},
        {"Ctrl held", {"a2"}, true, QStringLiteral("Open"), true},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        select(each.selection);
        control = each.control;
        std::unique_ptr<QMenu> menu(documentMenus.collectionViewMenu(nullptr));
        documentMenus.menuWillOpen(menu.get());
        const QStringList titles = visibleTitlesOf(*menu);
        EXPECT_EQ(titles.value(0), each.first);
        EXPECT_EQ(titles.contains(QStringLiteral("Rebuild Preview")), each.rebuildShown);
        // No peers are reported here, so Send To stays hidden in every case.
        EXPECT_FALSE(titles.contains(QStringLiteral("Send To")));
        // The merge reads as the Document menu's command does.
        EXPECT_EQ(titles.contains(menus->commandItem(MenuCommand::MergePDF)->text()), each.selection.size() >= 2);
    }
}

TEST_F(WindowCommandsTest, RatingAndFlagSubmenusCheckTheSharedValue)
{
    openWith({"r1", "r2"});
    records["r1"]->metadata()->setRate(3);
    records["r2"]->metadata()->setRate(3);
    records["r1"]->metadata()->setLabel(2);
    ASSERT_TRUE(context().save());
    select({"r1", "r2"});
    const auto checkedTags = [](QMenu *menu) {
        QList<int> tags;
        for (const QAction *action : menu->actions())
            if (action->isChecked())
                tags.append(action->data().toInt());
        return tags;
    };
    QMenu *rating = menus->itemRating()->menu();
    controller->documentMenus()->menuWillOpen(rating);
    // Both documents rate 3, so 3 is the one check.
    EXPECT_EQ(checkedTags(rating), QList<int> {3});
    QMenu *flag = menus->itemFlag()->menu();
    controller->documentMenus()->menuWillOpen(flag);
    // The labels differ, 2 and 0, so no flag is checked.
    EXPECT_TRUE(checkedTags(flag).isEmpty());
    QList<int> order;
    for (const QAction *action : flag->actions())
        order.append(action->data().toInt());
    // The flag menu lists its tags in this order, not by value.
    EXPECT_EQ(order, (QList<int> {0, 6, 7, 5, 2, 4, 3, 1}));
    // Opening the flag menu again must not add its items a second time, so it still has 8.
    controller->documentMenus()->menuWillOpen(flag);
    EXPECT_EQ(flag->actions().size(), 8);
}

TEST_F(WindowCommandsTest, CommandsOfLaterWindowsStayDisabledUntilTheirHookIsSet)
{
    openWith({"m1", "m2"});
    select({"m1", "m2"});
    // The window sets the merge's hook itself; here it is one still to come.
    const auto mergePDFs = std::exchange(WindowCommandHooks::hooks().mergePDFs, nullptr);
    ASSERT_TRUE(mergePDFs);
    // Merging is allowed, so the hook's absence is the only thing that can disable the command.
    menus->setBCanMerge(true);
    menus->updateEnablement();
    EXPECT_FALSE(menus->commandItem(MenuCommand::MergePDF)->isEnabled());
    EXPECT_FALSE(menus->commandItem(MenuCommand::FAQ)->isEnabled());
    // The scanner window is wired by the window itself.
    EXPECT_TRUE(menus->commandItem(MenuCommand::Scan)->isEnabled());
    // Any hook at all enables the command; TearDown clears this one.
    WindowCommandHooks::hooks().mergePDFs = [](const QList<QWItemDataPtr> &) {};
    menus->updateEnablement();
    EXPECT_TRUE(menus->commandItem(MenuCommand::MergePDF)->isEnabled());
    EXPECT_TRUE(menus->commandItem(MenuCommand::Open)->isEnabled());
}

TEST_F(WindowCommandsTest, ScanOpensOneMoreScannerWindowEachTime)
{
    openWith({"s1"});
    // Scanner windows are found by accessible name and visibility among the top-level widgets.
    const auto scannerWindows = [] {
        QList<QWidget *> windows;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->accessibleName() == QStringLiteral("Scanner"))
                windows.append(widget);
        return windows;
    };
    // Two triggers must give two windows, not reuse the first.
    menus->commandItem(MenuCommand::Scan)->trigger();
    menus->commandItem(MenuCommand::Scan)->trigger();
    const QList<QWidget *> windows = scannerWindows();
    ASSERT_EQ(windows.size(), 2);
    for (QWidget *window : windows)
        window->close();
    // The windows go, then their controllers with them.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Draining the main queue runs any work queued while the controllers are torn down.
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(scannerWindows().isEmpty());
}

TEST_F(WindowCommandsTest, TheWindowsDialogsAreItsCommandsAndGoWithIt)
{
    openWith({"d1"});
    const WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    // Opening the window sets all five hooks.
    EXPECT_TRUE(hooks.mergePDFs && hooks.emptyTrash && hooks.preferences && hooks.addSource && hooks.rebuildPreviews);
    menus->updateEnablement();
    EXPECT_TRUE(menus->commandItem(MenuCommand::Preferences)->isEnabled());
    EXPECT_TRUE(menus->commandItem(MenuCommand::AddSource)->isEnabled());
    // Destroying the controller must clear the hooks; hooks is a reference, so it reads the same
    // shared set afterwards.
    controller.reset();
    EXPECT_FALSE(hooks.mergePDFs || hooks.emptyTrash || hooks.preferences || hooks.addSource || hooks.rebuildPreviews);
}

// One case of held keys: its name, which also names the test, the modifiers reported at load, and
// whether the rebuild window should open.
struct HeldAtLoad {
    const char *name;
    Qt::KeyboardModifiers held;
    bool asksForRebuild;
};

// The offscreen platform reports no held keys, so the test says which are.
class HeldKeysAtLoadTest : public WindowCommandsTest, public testing::WithParamInterface<HeldAtLoad> {
protected:
    void TearDown() override
    {
        DialogCommands::heldModifiers() = platformKeys;
        WindowCommandsTest::TearDown();
    }
    // Copied as the fixture is built, before the test body replaces the reader, so TearDown
    // restores the platform's reader.
    const std::function<Qt::KeyboardModifiers()> platformKeys = DialogCommands::heldModifiers();
};

// Ctrl and Alt held while the window loads open the rebuild window with its
// choices, nothing started; any other keys open nothing.
TEST_P(HeldKeysAtLoadTest, CtrlAndAltHeldAtLoadOpenTheRebuildWindow)
{
    const HeldAtLoad each = GetParam();
    // The reader reports this case's keys while the window loads.
    DialogCommands::heldModifiers() = [held = each.held] { return held; };
    int opened = 0;
    bool startedAtOnce = false;
    // The window runs modal: it is seen and closed from inside its own loop.
    QTimer watcher;
    // The timer polls every 10 ms, and it keeps firing inside the rebuild window's modal loop.
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *rebuild = qobject_cast<RebuildContentWindowController *>(widget);
            if (rebuild && rebuild->isVisible()) {
                ++opened;
                // Noted when the window is seen; it must not be building yet, only offering its
                // choices.
                startedAtOnce = rebuild->isBuilding();
                // Rejecting ends the modal loop so openWith can return.
                rebuild->reject();
            }
        }
    });
    watcher.start();
    openWith({"d1"});
    // Draining the queue and processing events lets a window opened on a later turn still be seen
    // before the timer stops.
    platform::dispatch::drainMainQueue();
    QCoreApplication::processEvents();
    watcher.stop();
    EXPECT_EQ(opened, each.asksForRebuild ? 1 : 0);
    EXPECT_FALSE(startedAtOnce);
}

// Only the cases holding Ctrl and Alt together expect the window, Shift besides included; Ctrl or
// Alt alone do not. Each test takes its case's name.
INSTANTIATE_TEST_SUITE_P(Keys, HeldKeysAtLoadTest,
    testing::Values(HeldAtLoad {"None", Qt::NoModifier, false}, HeldAtLoad {"Ctrl", Qt::ControlModifier, false},
        HeldAtLoad {"Alt", Qt::AltModifier, false}, HeldAtLoad {"CtrlAlt", Qt::ControlModifier | Qt::AltModifier, true},
        HeldAtLoad {"CtrlAltShift", Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, true}),
    [](const testing::TestParamInfo<HeldAtLoad> &info) { return std::string(info.param.name); });

TEST_F(WindowCommandsTest, MenusAreDrawnInBothThemesAtBothPixelRatios)
{
    openWith({"g1", "g2", "g3"});
    select({"g1", "g2", "g3"});
    // The grab folder comes from APP_GRAB_DIR and is made before any image is saved there.
    QDir().mkpath(QStringLiteral(APP_GRAB_DIR));
    for (const QString &theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        // The theme is switched before the context menu is built, so it is built in that theme.
        QWThemeManager::themeManager().updateThemeByName(theme);
        std::unique_ptr<QMenu> context(controller->documentMenus()->collectionViewMenu(controller->collectionView()));
        const std::pair<QMenu *, QString> shown[]
            = {{context.get(), QStringLiteral("context")}, {menus->documentMenu(), QStringLiteral("document")},
                {menus->viewMenu(), QStringLiteral("view")}, {menus->itemFlag()->menu(), QStringLiteral("flag")}};
        for (const auto &[menu, name] : shown) {
            // Filled and sized before drawing, so the image shows the menu's actual items.
            controller->documentMenus()->menuWillOpen(menu);
            menu->ensurePolished();
            menu->adjustSize();
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE((name + theme).toStdString());
                // The image is scaled by the ratio and told that ratio, so render draws at the
                // logical size; at 2.0 it holds twice the pixels each way.
                QImage image(menu->size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                // Cleared to transparent so anything the menu does not paint stays clear.
                image.fill(Qt::transparent);
                menu->render(&image);
                // Saved as menu-name-theme-ratio x, so each of the 16 images has its own file.
                EXPECT_TRUE(image.save(QStringLiteral(APP_GRAB_DIR "/menu-%1-%2-%3x.png").arg(name, theme).arg(ratio)));
                // A height above 40 shows the menu holds items.
                EXPECT_GT(menu->height(), 40);
            }
        }
    }
}

} // namespace

namespace {

// Owns the file manager's name on a bus and notes what it was asked to show.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per ShowItems call, holding the URIs it was asked to show.
    QList<QStringList> shown;

public slots:
    // The slot's name is the bus method the file manager answers; the string argument is ignored.
    void ShowItems(const QStringList &uris, const QString &) { shown.append(uris); }
};

// A session bus of the test's own, its address given to this process while
// it lives; `missing` says why there is none.
class PrivateSessionBus {
public:
    // The earlier bus address is saved so the destructor can put it back.
    PrivateSessionBus()
        : previous_(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        // Without dbus-daemon, missing is set and no address is given, so the test is skipped.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            missing = QStringLiteral("dbus-daemon is not installed");
            return;
        }
        // Its socket in the test's home, not where the session's settings put
        // it: the home goes with the test, the shared temporary folder stays.
        daemon_.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                QStringLiteral("--address=unix:dir=") + testsupport::homePath()});
        // The daemon runs with --nofork, so it stays this QProcess's child that kill ends, and
        // --print-address writes its address as the first line on stdout; that line is waited for
        // up to 10 s and read next.
        if (!daemon_.waitForReadyRead(10000)) {
            missing = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
            return;
        }
        address = QString::fromUtf8(daemon_.readLine()).trimmed();
        // Connections opened after this point use the new bus; a session bus this process already
        // opened keeps the old one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateSessionBus()
    {
        // The recorder's named connection is closed before the daemon is killed.
        QDBusConnection::disconnectFromBus(kRecorder);
        // A null saved value means the variable was unset before, so it is unset again rather than
        // set empty.
        if (previous_.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", previous_);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    // Puts the recorder on the bus under the file manager's name.
    bool serve(RecordingFileManager &recorder) const
    {
        // A named connection straight to the private address, separate from the process's session
        // bus.
        QDBusConnection bus = QDBusConnection::connectToBus(address, kRecorder);
        // Both the object path and the service name must register; if the object fails, the name
        // is not taken.
        return bus.registerObject(
                   QStringLiteral("/org/freedesktop/FileManager1"), &recorder, QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    // Names the recorder's connection, shared by serve and the destructor.
    inline static const QString kRecorder = QStringLiteral("file-manager-recorder");
    QString address;
    // Empty when the bus is running; otherwise it says why there is none.
    QString missing;

private:
    QByteArray previous_;
    QProcess daemon_;
};

} // namespace

// Reveal and Show Original name every file of the selection in one call to
// the desktop's file manager.
TEST_F(WindowCommandsTest, RevealAndShowOriginalAskTheFileManagerOnceForTheSelection)
{
    // The bus starts before the window opens, so the window can reach it.
    PrivateSessionBus bus;
    if (!bus.missing.isEmpty())
        GTEST_SKIP() << bus.missing.toStdString();
    RecordingFileManager recorder;
    ASSERT_TRUE(bus.serve(recorder));
    QDBusConnectionInterface *session = QDBusConnection::sessionBus().interface();
    // The check goes through the process's session bus: if that was opened before the address
    // changed, it is on another bus and cannot see the recorder.
    if (!session || !session->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this process opened its session bus before the test's own; run the test alone";

    openWith({"Invoice", "Letter"});
    QStringList expected;
    QStringList originals;
    // Built in selection order, Letter then Invoice, so the expected URIs match the order in which
    // the files are named.
    for (const char *title : {"Letter", "Invoice"}) {
        const auto &record = records[QString::fromLatin1(title)];
        const QString path = DBHelper::CombinFileAbsolutePath(record.get());
        const QString original = testsupport::homePath() + QStringLiteral("/Originals/%1.pdf").arg(title);
        for (const QString &made : {path, original}) {
            QDir().mkpath(QFileInfo(made).path());
            QFile file(made);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The original path is stored as where the document came from, which Show Original is
        // expected to show.
        record->metadata()->setFrom(original);
        expected.append(QUrl::fromLocalFile(path).toString());
        originals.append(QUrl::fromLocalFile(original).toString());
    }
    ASSERT_TRUE(context().save());
    select({"Letter", "Invoice"});

    commands().menuRevealInFinder();
    // A single call must name both files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.shown.size() == 1; }, 10000));
    EXPECT_EQ(recorder.shown.at(0), expected);
    commands().menuShowOriginalFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.shown.size() == 2; }, 10000));
    EXPECT_EQ(recorder.shown.at(1), originals);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

// When no file manager answers and the desktop opens nothing, Reveal says
// so of the one file or of the several it was asked to show.
TEST_F(WindowCommandsTest, AFailedRevealNamesOneFileOrSeveral)
{
    // A registered file manager would show the files, and no failure would follow.
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the files";
    openWith({"Invoice", "Letter"});
    for (const char *title : {"Letter", "Invoice"}) {
        const QString path = DBHelper::CombinFileAbsolutePath(records[QString::fromLatin1(title)].get());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Kept for the whole test, so it is in place for both cases.
    const testsupport::FakeOpener failing(3);
    // One file gives the singular opening and two give the plural.
    const struct {
        const char *name;
        QStringList selection;
        const char *start;
    } cases[] = {
        {"one file", {"Letter"}, "The file cannot be shown:"},
        {"two files", {"Letter", "Invoice"}, "The files cannot be shown:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        select(c.selection);
        commands().menuRevealInFinder();
        // The alert comes on a later turn, so it is waited for up to 10 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 10000));
        EXPECT_TRUE(alerts.first().startsWith(QLatin1String(c.start))) << alerts.first().toStdString();
    }
}

#include "WindowCommandsTest.moc"
