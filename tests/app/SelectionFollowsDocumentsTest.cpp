// Whatever changes what the document view shows, its selection names the
// same documents after as before: a document that leaves is no longer
// selected, one that stays stays selected wherever it now stands, and no
// other becomes selected. The highlight drawn, the inspector, the status line
// and the next command follow.
#include "WindowPanelsFixture.h"

#include "app/DocumentCommands.h"
#include "app/DocumentViewDataSource.h"
#include "app/DocumentViewPlace.h"
#include "app/MainWindowController.h"
#include "app/MenuCommands.h"
#include "app/MenuStates.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionItemView.h"
#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "fixture/MountFixture.h"
#include "import/QWLibraryFileManager.h"
#include "indexfolder/QWIndexFolderManager.h"
#include "indexfolder/QWIndexFolderSyncer.h"
#include "inspector/PropertyViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/MainWindowSafeBox.h"
#include "safebox/RemoveSafeBoxFilesWindowController.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeBoxXPCClient.h"
#include "sidebar/SubSideBarDataSource.h"
#include "testsupport/NoticeRecorder.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <memory>

namespace {

// What the view shows when the change comes.
enum class Shown { Documents, Untagged, Red, RedAndBlue };

// The changes of what is shown. A drop and the inspector act on the
// selection; Trash and a move into the SafeBox act on the documents
// selected when they are given, and the selection is changed while the
// documents are saved or moved and fade, as a click then does.
enum class Change {
    DroppedOnBlue,
    RedTakenOffInInspector,
    RedRemovedFromAll,
    Trash,
    SafeBoxMove,
    Sort,
    FolderSync,
};

// One row of the first table. The name becomes the test's name through the instantiation's lambda.
// actedOn is set only for Trash and SafeBox rows; for the others the selection is made once,
// before the change.
struct Case {
    const char *name;
    Shown shown;
    Change change;
    // The documents Trash or the move acts on, selected before it is given.
    QStringList actedOn;
    // Chosen before the change, or, when actedOn is set, chosen right after the command is given,
    // while its documents are still being saved or moved.
    QStringList selectedBefore;
    // Compared with shownTitles() as it stands, unsorted, so it is written in the grid's own
    // order.
    QStringList shownAfter;
    // Written sorted, since it is compared with the sorted selected titles and the sorted titles
    // the inspector holds.
    QStringList selectedAfter;
    // The item-count label's exact text, for example "1 of 4 selected" for TrashAMix, where d
    // stays selected among c, d, e and f.
    const char *status;
};

// Takes the list by value, so the caller's list is left as it was; both sides of each comparison
// go through it, so order never decides a match.
QStringList sorted(QStringList titles)
{
    titles.sort();
    return titles;
}

// Each item's data() is dereferenced, so every item passed in must be a library document. SafeBox
// files go through namesOf instead.
QStringList inspectedTitles(const std::vector<QWItemDataPtr> &items)
{
    QStringList titles;
    for (const QWItemDataPtr &item : items)
        titles.append(item->data()->title());
    return sorted(titles);
}

// a and b carry red, c red and blue; d, e and f no tag.
const QStringList kDocuments {"a", "b", "c", "d", "e", "f"};

// The real window over a..f, with the helpers both tables share.
class SelectionWindowTest : public WindowPanelsTest {
protected:
    // The tags and documents are made and saved before open(), so the window finds them when it
    // loads. An ASSERT failing here ends the test before its body runs.
    void SetUp() override
    {
        WindowPanelsTest::SetUp();
        // A 50 ms idle interval for the syncer, so the syncs the tests start finish within the
        // waits used below.
        QWIndexFolderSyncer::setIdleLookInterval(std::chrono::milliseconds(50));
        red = tag(QStringLiteral("red"));
        blue = tag(QStringLiteral("blue"));
        // records maps each title to its record; later steps look documents up by title through
        // it.
        for (const QString &title : kDocuments)
            records.insert(title, document(title));
        for (const char *title : {"a", "b", "c"})
            records[title]->addTagsObject(red.get());
        records["c"]->addTagsObject(blue.get());
        // Saved before the window opens, so it shows the tags and documents as set above.
        ASSERT_TRUE(context().save());
        open();
        // The second sidebar must be there before tagRow() or show() can reach its rows.
        ASSERT_TRUE(waitForSecondSideBar());
        // Any alert the document commands raise becomes a test failure carrying its message,
        // rather than a dialog left waiting.
        controller->documentCommands()->showAlert
            = [](const QString &message) { ADD_FAILURE() << message.toStdString(); };
    }

    // The sub-sidebar's data source, which holds the tags root, the untagged node and each tag's
    // row.
    SubSideBarDataSource &second() const { return *controller->subSideBar()->dataSource(); }
    // A tag's row is found under the tags root by the string of its object ID's URI.
    QWNode *tagRow(const std::shared_ptr<DBTag> &tag) const
    {
        return second().foundNodeByURI(second().tagsRoot(), tag->objectID().uriRepresentation().toString());
    }

    // Documents shows the library node. Every other value first shows the tags node and then
    // selects rows in the second sidebar: the untagged node, red's row, or both red's and blue's.
    // With both rows selected, a, b and c are shown.
    void show(Shown shown)
    {
        if (shown == Shown::Documents) {
            showNode(sideBar().documentsNode());
            return;
        }
        showNode(sideBar().tagsNode());
        const std::vector<QWNode *> rows = shown == Shown::Untagged ? std::vector<QWNode *> {second().untagNode()}
            : shown == Shown::Red                                   ? std::vector<QWNode *> {tagRow(red)}
                                                                    : std::vector<QWNode *> {tagRow(red), tagRow(blue)};
        // The events processed next let the new rows reach the document view before the caller
        // waits on it.
        second().selectNodes(rows);
        QCoreApplication::processEvents();
    }

    // As the user does: a click on the documents, or Escape for none.
    void choose(const QStringList &titles)
    {
        // An empty list presses Escape, which clears the selection; any other list selects those
        // titles. Either way the selection must then match, compared sorted.
        if (titles.isEmpty())
            QTest::keyClick(&grid(), Qt::Key_Escape);
        else
            select(titles);
        ASSERT_EQ(sorted(selectedTitles()), sorted(titles));
    }

    // The grid draws the shown documents, each highlighted exactly when it
    // is selected.
    bool gridDrawsTheSelection() const
    {
        // Every visible index pair must have a view, must lie inside the sections as they now
        // stand, must be highlighted exactly when the grid has it selected, and must be fully
        // opaque. Suppose a view were still drawn for item 4 of a section that now holds 4 items.
        // Its index fails the bound check, and the method returns false.
        const auto &sections = controller->documentSections().sections();
        const QList<QWSectionIndexSet> visible = grid().visibleItemIndexSets();
        for (const QWSectionIndexSet &pair : visible) {
            const QWCollectionItemView *view = grid().itemViewWithIndexSet(pair);
            if (!view || pair.sectionIndex() >= sections.size()
                || pair.itemIndex() >= sections.at(pair.sectionIndex())->itemCount())
                return false;
            // An alpha below 1 means the view is still fading, as views of trashed or moved
            // documents do, so the grid is not yet settled.
            if (view->selected() != grid().isSelected(pair) || view->alphaValue() < 1)
                return false;
        }
        // One view per visible pair, with no leftover views beyond them.
        return grid().visibleItemViews().size() == visible.size();
    }

    // A watched folder holding a document, synced once.
    QString addFolder(const QString &title)
    {
        // The folder sits under the temporary home, and its one file is named after the folder.
        // For "w" the file is w/w.pdf, which is why "w" appears among the watched titles.
        const QString path = testsupport::homePath() + QLatin1Char('/') + title;
        writeFile(path + QLatin1Char('/') + title + QStringLiteral(".pdf"));
        // The folder is added by posting the AddIndexFolder notice with its path, its type and its
        // title.
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
            QVariantMap {{QStringLiteral("Path"), path}, {QStringLiteral("Type"), QStringLiteral("Folder")},
                {QStringLiteral("Title"), title}});
        // Returns only after one sync of the new folder has ended, so its document is in the
        // library.
        waitForSync();
        return path;
    }
    void waitForSync()
    {
        // The notice count is taken when this is called, so the wait ends on the next
        // sync-finished notice, for up to 30 seconds. EXPECT lets the test go on if none comes,
        // and the checks that follow then fail.
        const qsizetype before = synced.objects.size();
        EXPECT_TRUE(QTest::qWaitFor([&] { return synced.objects.size() > before; }, 30000)) << "no sync ended";
        QCoreApplication::processEvents();
    }
    static void writeFile(const QString &path)
    {
        // Makes any missing parent folders, then writes a one-line PDF header. The expectation
        // fails, naming the path, if the file cannot be opened or written.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0) << path.toStdString();
    }

    // The library's SafeBox made and opened with its password, the
    // documents of a and b on disk to be moved into it.
    void openSafeBox()
    {
        // The sweeper is kept in the fixture for the rest of the test.
        sweeper = std::make_unique<diskimagefixture::MountSweeper>();
        const QString image = QWLibraryFileManager::defaultManager().safeBoxFile();
        const QString password = QStringLiteral("correct horse");
        // The SafeBox image is made at the library's SafeBox path, from the parameters its client
        // builds out of the password and the size.
        SafeBoxCreator creator(image,
            SafeBoxXPCClient::initWithSafeBoxPath(
                image, {{safeboxkey::password, password}, {safeboxkey::size, 104857600}})
                ->parameter());
        QString error;
        // Without the image nothing below can run, so a failure stops the test and prints the
        // creator's error.
        ASSERT_TRUE(creator.creator(&error)) << error.toStdString();
        // a and b get files at their library paths, so the move has files on disk to carry.
        for (const char *title : {"a", "b"})
            writeFile(DBHelper::CombinFileAbsolutePath(records[title].get()));
        // Showing the SafeBox node brings up the setup view. The password is typed into its login
        // field and login is clicked. The SafeBox is open once it has an attach path and its
        // listing has ended, within 60 seconds.
        showNode(sideBar().safeBoxNode());
        MainWindowSafeBox &safeBox = *controller->safeBox();
        ASSERT_NE(safeBox.safeBoxSetupVC(), nullptr);
        QTest::keyClicks(safeBox.safeBoxSetupVC()->txtLoginPassword, password);
        safeBox.safeBoxSetupVC()->btnLogin->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !safeBox.safeBoxAttactPath().isEmpty() && !safeBox.isListing(); }, 60000));
    }
    void moveIntoSafeBox()
    {
        // Passes the items selected at this moment, so the test must choose actedOn before calling
        // this.
        controller->safeBox()->copyToSafeBox(controller->documentCommands()->selectedItems());
        CopyFileToSafeBoxWindowController *sheet = nullptr;
        // The copy sheet is looked for as a child of the window for up to 10 seconds, and its Move
        // button is then clicked.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (sheet = controller->window()->findChild<CopyFileToSafeBoxWindowController *>()); }, 10000));
        sheet->btnMove->click();
    }

    void takeRedOffInInspector()
    {
        PropertyViewController &inspector = *controller->propertyViewController();
        // The inspector must finish filling first, or its token values would not yet be those of
        // the current selection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector.isFilling(); }, 10000));
        QStringList tags = inspector.tagViewValue()->tokenValues();
        // "red" must appear exactly once among the selection's tokens. Otherwise the test stops
        // and prints the tokens it found.
        ASSERT_TRUE(tags.removeAll(QStringLiteral("red")) == 1) << tags.join(u',').toStdString();
        inspector.tagViewValue()->setTokenValues(tags);
        // The text-change handler is called directly with the new tokens, as typing into the tag
        // field would call it.
        inspector.onTokenEditorViewTextDidChange(inspector.tagViewValue());
    }

    // Same steps as takeRedOffInInspector, with "green" added to the tokens instead of "red" taken
    // away.
    void addGreenInInspector()
    {
        PropertyViewController &inspector = *controller->propertyViewController();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector.isFilling(); }, 10000));
        QStringList tags = inspector.tagViewValue()->tokenValues();
        tags.append(QStringLiteral("green"));
        inspector.tagViewValue()->setTokenValues(tags);
        inspector.onTokenEditorViewTextDidChange(inspector.tagViewValue());
    }

    // Walks every record's tags and keeps the titles that carry a tag of this name. The result is
    // sorted, so the order in which records is walked does not matter.
    QStringList carrying(const QString &tagName) const
    {
        QStringList titles;
        for (auto it = records.cbegin(); it != records.cend(); ++it)
            for (const DBTag *tag : it.value()->tags())
                if (tag->name() == tagName)
                    titles.append(it.key());
        return sorted(titles);
    }

    // Kept by the fixture for tagRow() and for tagging the records in SetUp.
    std::shared_ptr<DBTag> red;
    std::shared_ptr<DBTag> blue;
    // Records every IndexFolderSyncFinished notice; waitForSync counts them.
    testsupport::NoticeRecorder synced {IndexFolderSyncFinished};
    // Set only once openSafeBox() runs.
    std::unique_ptr<diskimagefixture::MountSweeper> sweeper;
};

class SelectionFollowsDocumentsTest : public SelectionWindowTest, public testing::WithParamInterface<Case> {
protected:
    // Brings about the row's change. Only Trash and SafeBoxMove act on the selection as it stood
    // when they were given; the test then picks selectedBefore after this returns.
    void change(const Case &c)
    {
        switch (c.change) {
        case Change::DroppedOnBlue:
            // The drop is the signal emitted straight at blue's row, and it acts on the documents
            // selected at that moment.
            emit second().moveRecordsToNode(tagRow(blue));
            break;
        case Change::RedTakenOffInInspector:
            takeRedOffInInspector();
            break;
        case Change::RedRemovedFromAll:
            // Takes red off every document that carries it. With red and blue shown, a and b leave
            // and c stays through blue.
            second().removeTagFromAllDocuments(tagRow(red));
            break;
        case Change::Trash:
            controller->documentEdits().setStepBudget(std::chrono::nanoseconds(0));
            // Trashes the documents selected now, that is actedOn.
            menus->commandItem(MenuCommand::MoveToTrash)->trigger();
            break;
        case Change::SafeBoxMove:
            moveIntoSafeBox();
            break;
        case Change::Sort:
            // Each document has a section of its own, whose order turns.
            controller->menuCommands()->menuSectionSortClick(
                QWDataSourceSortManager::shareDataSourceSortManager().groupAscending() ? MenuStates::kDescendingTag
                                                                                       : MenuStates::kAscendingTag);
            break;
        case Change::FolderSync:
            // It sorts first, before every document selected.
            writeFile(folder + QStringLiteral("/0.pdf"));
            // Syncs the watched folder found by its path, with the TopLevel action type. The wait
            // that follows returns after one more sync has ended.
            QWIndexFolderManager::IndexFolderManager().syncIndexFolder(
                sideBar().indexFolderByPath(folder), {{QStringLiteral("ActionType"), QStringLiteral("TopLevel")}});
            waitForSync();
            break;
        }
    }

    // Set only for FolderSync rows, by addFolder in the test body.
    QString folder;
};

TEST_P(SelectionFollowsDocumentsTest, TheSelectionTheInspectorTheStatusAndDeleteNameTheSameDocuments)
{
    const Case &c = GetParam();
    // SafeBox rows are skipped when the machine cannot mount disk images. Otherwise the SafeBox is
    // opened before anything is shown.
    if (c.change == Change::SafeBoxMove) {
        if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        openSafeBox();
    }
    if (c.change == Change::FolderSync)
        folder = addFolder(QStringLiteral("w"));
    // The property view is expanded, so the inspector fills with the selection the checks read.
    controller->setBRightPropertyViewExpand(true);
    show(c.shown);
    // Waits until documents are shown and the grid draws a settled selection, so the first click
    // lands on drawn items.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownTitles().isEmpty() && gridDrawsTheSelection(); }, 10000));

    // For Trash and SafeBox rows the command's documents are chosen first, and selectedBefore is
    // chosen only after the command is given.
    if (!c.actedOn.isEmpty())
        choose(c.actedOn);
    else
        choose(c.selectedBefore);
    change(c);
    if (!c.actedOn.isEmpty())
        choose(c.selectedBefore);

    // A wrong list stops the test here, since the checks below depend on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles() == c.shownAfter; }, 10000))
        << shownTitles().join(u',').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gridDrawsTheSelection(); }, 10000)) << "the grid is drawn as it was";
    EXPECT_EQ(sorted(selectedTitles()), c.selectedAfter);
    // The inspector's cached items must name the same documents as the selection, compared sorted.
    EXPECT_EQ(inspectedTitles(controller->propertyViewController()->cacheDatas()), c.selectedAfter) << "the inspector";
    EXPECT_EQ(controller->labItemCount()->text(), QString::fromUtf8(c.status));

    // Delete takes exactly the documents highlighted to the Trash.
    QStringList trashed = c.change == Change::Trash ? c.actedOn : QStringList();
    // What moved into the SafeBox is no longer in the library.
    const QStringList checked = c.change == Change::SafeBoxMove ? QStringList {"c", "d", "e", "f"} : kDocuments;
    // For TrashAMix this gives a and b from the first Trash plus d from the second.
    trashed += c.selectedAfter;
    // A second Trash, on whatever is selected now; it must take exactly selectedAfter.
    menus->commandItem(MenuCommand::MoveToTrash)->trigger();
    // For TrashAMix, left is c, e and f.
    QStringList left = c.shownAfter;
    for (const QString &title : c.selectedAfter)
        left.removeAll(title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTitles() == left; }, 10000))
        << shownTitles().join(u',').toStdString();
    // Lets pending events run before the records' trash flags are read.
    QCoreApplication::processEvents();
    // Each checked document must be in the Trash exactly when it is in trashed.
    for (const QString &title : checked)
        EXPECT_EQ(records[title]->isTrash(), trashed.contains(title)) << title.toStdString();
}

// The six documents in their shown order, for the Sort rows where none leaves.
const QStringList kAll {"a", "b", "c", "d", "e", "f"};
// After FolderSync: 0 from the file written during the change, which is shown first, and w from
// the folder's own file.
const QStringList kWatched {"0", "a", "b", "c", "d", "e", "f", "w"};

// Each row's name field becomes the test's name.
INSTANTIATE_TEST_SUITE_P(EveryChange, SelectionFollowsDocumentsTest,
    testing::Values(
        // On the untagged documents, the two selected dropped on "blue".
        Case {"DroppedOnATagTheLeavingOnes", Shown::Untagged, Change::DroppedOnBlue, {}, {"d", "e"}, {"f"}, {},
            "1 document"},
        // "red" taken off the selection in the inspector while red's grid,
        // or red's and blue's, is shown.
        Case {"TagOffInTheInspectorTheLeavingOnes", Shown::Red, Change::RedTakenOffInInspector, {}, {"a", "b"}, {"c"},
            {}, "1 document"},
        Case {"TagOffInTheInspectorAMix", Shown::RedAndBlue, Change::RedTakenOffInInspector, {}, {"a", "c"}, {"b", "c"},
            {"c"}, "1 of 2 selected"},
        // "Remove Tag from All Documents…" of red while red's and blue's
        // documents are shown: a and b leave, c stays for blue.
        Case {"TagRemovedFromAllNone", Shown::RedAndBlue, Change::RedRemovedFromAll, {}, {}, {"c"}, {}, "1 document"},
        Case {"TagRemovedFromAllTheLeavingOnes", Shown::RedAndBlue, Change::RedRemovedFromAll, {}, {"a", "b"}, {"c"},
            {}, "1 document"},
        Case {"TagRemovedFromAllOthers", Shown::RedAndBlue, Change::RedRemovedFromAll, {}, {"c"}, {"c"}, {"c"},
            "1 of 1 selected"},
        Case {"TagRemovedFromAllAMix", Shown::RedAndBlue, Change::RedRemovedFromAll, {}, {"a", "c"}, {"c"}, {"c"},
            "1 of 1 selected"},
        // a and b to the Trash; the selection changed while they are saved.
        Case {"TrashNone", Shown::Documents, Change::Trash, {"a", "b"}, {}, {"c", "d", "e", "f"}, {}, "4 documents"},
        Case {"TrashTheLeavingOnes", Shown::Documents, Change::Trash, {"a", "b"}, {"a", "b"}, {"c", "d", "e", "f"}, {},
            "4 documents"},
        Case {"TrashOthers", Shown::Documents, Change::Trash, {"a", "b"}, {"d", "e"}, {"c", "d", "e", "f"}, {"d", "e"},
            "2 of 4 selected"},
        Case {"TrashAMix", Shown::Documents, Change::Trash, {"a", "b"}, {"a", "d"}, {"c", "d", "e", "f"}, {"d"},
            "1 of 4 selected"},
        // a and b moved into the SafeBox; the selection changed during the move.
        Case {"SafeBoxMoveNone", Shown::Documents, Change::SafeBoxMove, {"a", "b"}, {}, {"c", "d", "e", "f"}, {},
            "4 documents"},
        Case {"SafeBoxMoveTheLeavingOnes", Shown::Documents, Change::SafeBoxMove, {"a", "b"}, {"a", "b"},
            {"c", "d", "e", "f"}, {}, "4 documents"},
        Case {"SafeBoxMoveOthers", Shown::Documents, Change::SafeBoxMove, {"a", "b"}, {"c", "f"}, {"c", "d", "e", "f"},
            {"c", "f"}, "2 of 4 selected"},
        Case {"SafeBoxMoveAMix", Shown::Documents, Change::SafeBoxMove, {"a", "b"}, {"b", "e"}, {"c", "d", "e", "f"},
            {"e"}, "1 of 4 selected"},
        // The documents change places; none leaves.
        Case {"SortNone", Shown::Documents, Change::Sort, {}, {}, kAll, {}, "6 documents"},
        Case {"SortSome", Shown::Documents, Change::Sort, {}, {"a", "b"}, kAll, {"a", "b"}, "2 of 6 selected"},
        Case {"SortApart", Shown::Documents, Change::Sort, {}, {"a", "f"}, kAll, {"a", "f"}, "2 of 6 selected"},
        // A watched folder's new document arrives before the others.
        Case {"FolderSyncNone", Shown::Documents, Change::FolderSync, {}, {}, kWatched, {}, "8 documents"},
        Case {"FolderSyncSome", Shown::Documents, Change::FolderSync, {}, {"a", "w"}, kWatched, {"a", "w"},
            "2 of 8 selected"}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// ---- Selections across folded sections ---------------------------------

// Each of a..f stands in a section of its own; the sections of c and d are
// folded. What the user does, on the documents named.
enum class Gesture { Click, ShiftClick, CommandClick, SelectAll, Up, Down };

// Click gestures name a document; keyboard gestures leave the title empty.
struct Step {
    Gesture gesture;
    const char *title = "";
};

struct FoldCase {
    const char *name;
    std::vector<Step> steps;
    // c's and d's sections are folded after the steps instead of before.
    bool foldAfter;
    // Written sorted, as the view's selection is compared sorted.
    QStringList chosen;
};

// What follows the selection, and must act on exactly the chosen documents.
enum class Follow { StatusLine, Inspector, TagTyped, Delete };

// The documents whose sections are folded, between b and e.
const QStringList kFolded {"c", "d"};

using FoldParam = std::tuple<FoldCase, Follow>;

class SelectionAcrossFoldsTest : public SelectionWindowTest, public testing::WithParamInterface<FoldParam> {
protected:
    // The group order is set to ascending, so the sections run a to f and c and d lie between b
    // and e. The SetUp then checks that each document has a section of its own.
    void SetUp() override
    {
        SelectionWindowTest::SetUp();
        if (!QWDataSourceSortManager::shareDataSourceSortManager().groupAscending())
            controller->menuCommands()->menuSectionSortClick(MenuStates::kAscendingTag);
        // Small items, so that every section is on screen.
        QWViewSizeManager::viewSizeManager().setItemScale(QWViewSizeManager::kMinimumScale);
        controller->setBRightPropertyViewExpand(true);
        show(Shown::Documents);
        ASSERT_TRUE(waitForShown(kDocuments));
        ASSERT_EQ(controller->documentSections().sections().size(), kDocuments.size()) << "a section each";
    }

    // As the header's triangle does.
    void fold(const QStringList &titles)
    {
        // Each title's section is found through its index pair and collapsed. The layout is then
        // updated, so the fold takes effect before the next gesture.
        for (const QString &title : titles)
            controller->documentSections().sections().at(pairOf(title)->sectionIndex())->setIsExpand(false);
        grid().updateLayout();
    }

    // A click on the document's picture.
    void clickOn(const QString &title, Qt::KeyboardModifiers modifiers)
    {
        // Scrolls the item into view first, since an item that is not drawn has no view to click.
        const std::optional<QWSectionIndexSet> pair = pairOf(title);
        ASSERT_TRUE(pair) << title.toStdString();
        grid().scrollItemWithSectionIndexSet(*pair);
        auto *item = qobject_cast<QWSectionItemView *>(grid().itemViewWithIndexSet(*pair));
        ASSERT_NE(item, nullptr) << title.toStdString() << " is not drawn";
        const QPointF centre = item->frameRect().center();
        // The click goes to the centre of the frame, with its y mirrored within the item's height.
        // For a height of 100 and a centre at y 30, the click lands at y 70.
        QTest::mouseClick(item, Qt::LeftButton, modifiers, QPoint(int(centre.x()), int(item->height() - centre.y())));
    }

    // Command-click is sent as Qt's ControlModifier, and Select All as Ctrl+A, both to the grid.
    void perform(const Step &step)
    {
        switch (step.gesture) {
        case Gesture::Click:
            return clickOn(QString::fromUtf8(step.title), Qt::NoModifier);
        case Gesture::ShiftClick:
            return clickOn(QString::fromUtf8(step.title), Qt::ShiftModifier);
        case Gesture::CommandClick:
            return clickOn(QString::fromUtf8(step.title), Qt::ControlModifier);
        case Gesture::SelectAll:
            return QTest::keyClick(&grid(), Qt::Key_A, Qt::ControlModifier);
        case Gesture::Up:
            return QTest::keyClick(&grid(), Qt::Key_Up);
        case Gesture::Down:
            return QTest::keyClick(&grid(), Qt::Key_Down);
        }
    }
};

TEST_P(SelectionAcrossFoldsTest, EveryCommandActsOnExactlyTheHighlightedDocuments)
{
    const FoldCase &c = std::get<0>(GetParam());
    const Follow follow = std::get<1>(GetParam());
    // Folded before the steps, so the gestures meet the folded sections, unless the row asks for
    // folding after them.
    if (!c.foldAfter)
        fold(kFolded);
    for (const Step &step : c.steps)
        perform(step);
    if (c.foldAfter)
        fold(kFolded);

    // Each document drawn is highlighted exactly when it is chosen.
    for (const QWCollectionItemView *view : grid().visibleItemViews()) {
        // Only section item views are checked; any other view drawn is passed over.
        if (const auto *item = qobject_cast<const QWSectionItemView *>(view)) {
            EXPECT_EQ(item->selected(), c.chosen.contains(item->itemData()->data()->title()))
                << item->itemData()->data()->title().toStdString();
        }
    }
    EXPECT_EQ(sorted(selectedTitles()), c.chosen) << "the view's selection";
    switch (follow) {
    case Follow::StatusLine:
        // Every row chooses at least one document, so the label always takes this form, for
        // example "4 of 6 selected" after SelectAll with c and d folded.
        EXPECT_EQ(controller->labItemCount()->text(), QStringLiteral("%1 of 6 selected").arg(c.chosen.size()));
        break;
    case Follow::Inspector:
        EXPECT_EQ(inspectedTitles(controller->propertyViewController()->cacheDatas()), c.chosen);
        // The data source's noticed selection must agree with the inspector as well.
        EXPECT_EQ(inspectedTitles(controller->documentViewDataSource()->noticedSelection()), c.chosen);
        break;
    case Follow::TagTyped:
        // Green must end up on exactly the chosen documents, within 10 seconds.
        addGreenInInspector();
        EXPECT_TRUE(QTest::qWaitFor([&] { return carrying(QStringLiteral("green")) == c.chosen; }, 10000))
            << carrying(QStringLiteral("green")).join(u',').toStdString();
        break;
    case Follow::Delete: {
        // Trash must take exactly the chosen documents: they leave the grid, and only their
        // records are marked as trashed.
        menus->commandItem(MenuCommand::MoveToTrash)->trigger();
        QStringList left = kDocuments;
        for (const QString &title : c.chosen)
            left.removeAll(title);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownTitles() == left; }, 10000))
            << shownTitles().join(u',').toStdString();
        for (const QString &title : kDocuments)
            EXPECT_EQ(records[title]->isTrash(), c.chosen.contains(title)) << title.toStdString();
        break;
    }
    }
}

// Folded documents are never chosen. A shift-click from f to a gives a, b, e and f. Down from b
// lands on e. SelectAll followed by a fold keeps only a, b, e and f.
const FoldCase kFoldCases[] = {
    // c and d lie folded between b and e.
    {"Click", {{Gesture::Click, "b"}}, false, {"b"}},
    {"ShiftClickDownAcross", {{Gesture::Click, "b"}, {Gesture::ShiftClick, "e"}}, false, {"b", "e"}},
    {"ShiftClickUpAcross", {{Gesture::Click, "f"}, {Gesture::ShiftClick, "a"}}, false, {"a", "b", "e", "f"}},
    {"CommandClickBesideTheFold", {{Gesture::Click, "b"}, {Gesture::CommandClick, "e"}}, false, {"b", "e"}},
    {"SelectAll", {{Gesture::SelectAll, ""}}, false, {"a", "b", "e", "f"}},
    {"DownOverTheFold", {{Gesture::Click, "b"}, {Gesture::Down, ""}}, false, {"e"}},
    {"UpOverTheFold", {{Gesture::Click, "e"}, {Gesture::Up, ""}}, false, {"b"}},
    // Chosen while shown, then folded away.
    {"FoldedAfterSelectAll", {{Gesture::SelectAll, ""}}, true, {"a", "b", "e", "f"}},
    {"FoldedAfterShiftClick", {{Gesture::Click, "b"}, {Gesture::ShiftClick, "e"}}, true, {"b", "e"}},
};

// Indexed by the Follow value as an int, so the order must match the enum's.
const char *const kFollowNames[] = {"StatusLine", "Inspector", "TagTyped", "Delete"};

// A case's name, then the name of what follows it.
template<class Case, class Then, size_t N>
std::string caseThenName(const std::tuple<Case, Then> &param, const char *const (&thenNames)[N])
{
    // For the Click case paired with Follow::Delete this gives "ClickThenDelete", since
    // int(Delete) is 3.
    return std::string(std::get<0>(param).name) + "Then" + thenNames[int(std::get<1>(param))];
}

std::string foldCaseName(const testing::TestParamInfo<FoldParam> &info)
{
    return caseThenName(info.param, kFollowNames);
}

// Every fold case with every follow: 9 times 4 gives 36 tests.
INSTANTIATE_TEST_SUITE_P(EverySelection, SelectionAcrossFoldsTest,
    testing::Combine(testing::ValuesIn(kFoldCases),
        testing::Values(Follow::StatusLine, Follow::Inspector, Follow::TagTyped, Follow::Delete)),
    foldCaseName);

// ---- Lists read anew: the SafeBox's and type-to-find ---------------------

// What reads the shown list anew while documents are chosen: keys typed over
// the documents to find a title ("\b" for Backspace, "\x1b" for Escape), or
// the open SafeBox's files listed again.
enum class Relist { Typed, SafeBoxFileAdded, SafeBoxFileErased, SafeBoxLockedAndOpened };

struct RelistCase {
    const char *name;
    Relist relist;
    // The keys typed, or the SafeBox file added or erased.
    const char *what;
    QStringList selectedBefore;
    QStringList shownAfter;
    QStringList selectedAfter;
    const char *status;
};

// What follows the relisted selection.
enum class Then { Highlight, StatusLine, Inspector, Delete };

// The files each SafeBox row starts with, in sorted order.
const QStringList kSafeBoxFiles {"x1.pdf", "x2.pdf", "x3.pdf"};

// A document's title, or a SafeBox file's name.
QString nameOf(const QWItemDataPtr &item)
{
    // An item with data is a library document, named by its title; an item without it is a SafeBox
    // file, named by its own title.
    return item->data() ? item->data()->title() : item->title();
}

QStringList namesOf(const std::vector<QWItemDataPtr> &items)
{
    QStringList names;
    for (const QWItemDataPtr &item : items)
        names.append(nameOf(item));
    return sorted(names);
}

// The window over a..f with the SafeBox's files and type-to-find at hand.
class RelistWindowTest : public SelectionWindowTest {
protected:
    // Empty while the SafeBox is locked, which lockAndOpen waits on.
    QString mountPoint() const { return controller->safeBox()->safeBoxAttactPath(); }

    // Gathers the items of every section; the names come back sorted, so expected lists are
    // written sorted too.
    QStringList shownNames() const
    {
        std::vector<QWItemDataPtr> items;
        for (const QWSectionDataPtr &section : controller->documentSections().sections())
            for (const QVariant &data : section->datas())
                items.push_back(data.value<QWItemDataPtr>());
        return namesOf(items);
    }
    QStringList chosenNames() const
    {
        // The grid's selected index pairs are turned into items through the view's data source.
        const QList<QWItemDataPtr> chosen
            = controller->documentViewDataSource()->itemsWithSectionIndexSets(grid().selectedIndexs());
        return namesOf({chosen.begin(), chosen.end()});
    }
    void chooseNames(const QStringList &names)
    {
        // Collects the section and item pair of every shown item whose name is listed, and selects
        // them all in one call. An empty list selects none.
        QList<QWSectionIndexSet> pairs;
        const auto &sections = controller->documentSections().sections();
        for (qsizetype s = 0; s < sections.size(); ++s)
            for (qsizetype i = 0; i < sections.at(s)->itemCount(); ++i)
                if (names.contains(nameOf(sections.at(s)->datas().at(i).value<QWItemDataPtr>())))
                    pairs.append({s, i});
        grid().selectItemIndexWithSectionIndexSets(pairs);
        ASSERT_EQ(chosenNames(), sorted(names));
    }

    // The SafeBox listed again after its files changed on its volume.
    void relistSafeBox()
    {
        // The listing runs asynchronously, so this waits up to 60 seconds for it to end.
        MainWindowSafeBox &safeBox = *controller->safeBox();
        safeBox.refreshSafeBoxDataSource();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !safeBox.isListing(); }, 60000));
    }
    void openSafeBoxWithFiles(const QStringList &names)
    {
        openSafeBox();
        // Written straight onto the mounted volume, then listed again; it waits until exactly
        // these names are shown.
        for (const QString &name : names)
            ASSERT_TRUE(diskimagefixture::writeFile(mountPoint() + u'/' + name, "%PDF-1.4"));
        relistSafeBox();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames() == sorted(names); }, 10000));
    }
    // The SafeBox's own command on these files, confirmed in its sheet.
    void eraseFromSafeBox(const std::function<void()> &command)
    {
        // The command only opens the confirmation sheet; the files are erased once Remove is
        // clicked.
        command();
        RemoveSafeBoxFilesWindowController *sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (sheet = controller->window()->findChild<RemoveSafeBoxFilesWindowController *>()); }, 10000));
        // The guarded pointer becomes null when the sheet is destroyed, which marks the erasure as
        // done.
        QPointer<RemoveSafeBoxFilesWindowController> shown(sheet);
        sheet->btnRemove->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown; }, 60000)) << "the sheet stayed";
        // Waits for the listing the erasure starts to end, so the names shown afterwards are
        // current.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->safeBox()->isListing(); }, 60000));
    }
    QList<QWItemDataPtr> shownItemsNamed(const QString &name) const
    {
        QList<QWItemDataPtr> items;
        for (const QWSectionDataPtr &section : controller->documentSections().sections())
            for (const QVariant &data : section->datas())
                if (const QWItemDataPtr item = data.value<QWItemDataPtr>(); nameOf(item) == name)
                    items.append(item);
        return items;
    }
    void lockAndOpen()
    {
        MainWindowSafeBox &safeBox = *controller->safeBox();
        // Locking clears the recorded disk. The same password as in openSafeBox then opens it
        // again, and the wait ends once a mount point is back and listing has ended.
        safeBox.btnSafeBoxLock()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return safeBox.recordedDisk().isEmpty(); }, 60000));
        ASSERT_NE(safeBox.safeBoxSetupVC(), nullptr);
        QTest::keyClicks(safeBox.safeBoxSetupVC()->txtLoginPassword, QStringLiteral("correct horse"));
        safeBox.safeBoxSetupVC()->btnLogin->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !mountPoint().isEmpty() && !safeBox.isListing(); }, 60000));
    }
    void type(const QString &keys)
    {
        // The keys go to the grid, which finds titles as they are typed.
        grid().setFocus();
        for (const QChar key : keys) {
            // "\b" is sent as Backspace and "\x1b" as Escape; any other character is clicked as
            // its Latin-1 key.
            if (key == u'\b')
                QTest::keyClick(&grid(), Qt::Key_Backspace);
            else if (key == u'\x1b')
                QTest::keyClick(&grid(), Qt::Key_Escape);
            else
                QTest::keyClick(&grid(), key.toLatin1());
        }
    }
};

using RelistParam = std::tuple<RelistCase, Then>;

class ShownListRoadsTest : public RelistWindowTest, public testing::WithParamInterface<RelistParam> {
protected:
    // Every relist but typing runs in the open SafeBox.
    bool onSafeBox() const { return std::get<0>(GetParam()).relist != Relist::Typed; }

    void relist(const RelistCase &c)
    {
        const QString what = QString::fromUtf8(c.what);
        switch (c.relist) {
        case Relist::Typed:
            return type(what);
        case Relist::SafeBoxFileAdded:
            ASSERT_TRUE(diskimagefixture::writeFile(mountPoint() + u'/' + what, "%PDF-1.4"));
            return relistSafeBox();
        case Relist::SafeBoxFileErased:
            // The SafeBox's delete command on the items named, confirmed in its sheet.
            return eraseFromSafeBox([&] { controller->safeBox()->deleteFromSafeBox(shownItemsNamed(what)); });
        case Relist::SafeBoxLockedAndOpened:
            return lockAndOpen();
        }
    }

    // Delete: library documents go to the Trash, SafeBox files are erased.
    void deleteChosen(const RelistCase &c)
    {
        // For SafeBoxChosenFileErased, left is x2.pdf: x1.pdf and x2.pdf are shown, and x1.pdf is
        // chosen.
        QStringList left = c.shownAfter;
        for (const QString &name : c.selectedAfter)
            left.removeAll(name);
        if (onSafeBox()) {
            // SafeBox files are erased through the trash menu command and its sheet, and only when
            // something is chosen. Afterwards each shown file must exist on the volume exactly
            // when it is in left.
            if (!c.selectedAfter.isEmpty())
                eraseFromSafeBox([&] { controller->documentCommands()->menuMoveToTrash(); });
            EXPECT_TRUE(QTest::qWaitFor([&] { return shownNames() == left; }, 10000))
                << shownNames().join(u',').toStdString();
            for (const QString &name : c.shownAfter)
                EXPECT_EQ(QFileInfo::exists(mountPoint() + u'/' + name), left.contains(name)) << name.toStdString();
            return;
        }
        // Library documents go to the Trash, and only the chosen ones may be marked as trashed.
        menus->commandItem(MenuCommand::MoveToTrash)->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownNames() == left; }, 10000))
            << shownNames().join(u',').toStdString();
        QCoreApplication::processEvents();
        for (const QString &title : kDocuments)
            EXPECT_EQ(records[title]->isTrash(), c.selectedAfter.contains(title)) << title.toStdString();
    }
};

TEST_P(ShownListRoadsTest, TheListReadAnewKeepsTheDocumentsChosenThatStayAndNoOther)
{
    const RelistCase &c = std::get<0>(GetParam());
    // SafeBox rows open the box with x1, x2 and x3, or skip when mounting is unsupported; typing
    // rows show the six documents.
    if (onSafeBox()) {
        if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        openSafeBoxWithFiles(kSafeBoxFiles);
    } else {
        show(Shown::Documents);
        ASSERT_TRUE(waitForShown(kDocuments));
    }
    controller->setBRightPropertyViewExpand(true);
    chooseNames(c.selectedBefore);
    relist(c);

    // Compared with sorted names, so each shownAfter is written sorted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames() == c.shownAfter; }, 10000))
        << shownNames().join(u',').toStdString();
    switch (std::get<1>(GetParam())) {
    case Then::Highlight:
        EXPECT_TRUE(QTest::qWaitFor([&] { return gridDrawsTheSelection(); }, 10000)) << "the grid is drawn as it was";
        EXPECT_EQ(chosenNames(), c.selectedAfter);
        break;
    case Then::StatusLine:
        EXPECT_EQ(controller->labItemCount()->text(), QString::fromUtf8(c.status));
        break;
    case Then::Inspector:
        EXPECT_EQ(namesOf(controller->propertyViewController()->cacheDatas()), c.selectedAfter);
        EXPECT_EQ(namesOf(controller->documentViewDataSource()->noticedSelection()), c.selectedAfter);
        break;
    case Then::Delete:
        deleteChosen(c);
        break;
    }
}

// For BackspaceChoosesNoneThatComesBack, a and c are chosen; typing "a" hides c, so only a stays
// chosen. Backspace brings all six back with only a chosen, which gives "1 of 6 selected".
const RelistCase kRelistCases[] = {
    // a and c chosen, then a title typed to find: those still shown stay
    // chosen, and those that come back with Backspace or Escape do not.
    {"TypingKeepsTheChosenThatStay", Relist::Typed, "a", {"a", "c"}, {"a"}, {"a"}, "1 of 1 selected"},
    {"TypingLeavesNoneOfTheChosen", Relist::Typed, "b", {"a", "c"}, {"b"}, {}, "1 document found"},
    {"BackspaceChoosesNoneThatComesBack", Relist::Typed, "a\b", {"a", "c"}, kDocuments, {"a"}, "1 of 6 selected"},
    // Escape in the grid chooses none, as it does without a text typed.
    {"EscapeEndsTheFindingAndChoosesNone", Relist::Typed, "a\x1b", {"a", "c"}, kDocuments, {}, "6 documents"},
    // x1 and x3 chosen in the open SafeBox, then its files listed again.
    {"SafeBoxFileAdded", Relist::SafeBoxFileAdded, "x4.pdf", {"x1.pdf", "x3.pdf"},
        {"x1.pdf", "x2.pdf", "x3.pdf", "x4.pdf"}, {"x1.pdf", "x3.pdf"}, "2 of 4 selected"},
    {"SafeBoxOtherFileErased", Relist::SafeBoxFileErased, "x2.pdf", {"x1.pdf", "x3.pdf"}, {"x1.pdf", "x3.pdf"},
        {"x1.pdf", "x3.pdf"}, "2 of 2 selected"},
    {"SafeBoxChosenFileErased", Relist::SafeBoxFileErased, "x3.pdf", {"x1.pdf", "x3.pdf"}, {"x1.pdf", "x2.pdf"},
        {"x1.pdf"}, "1 of 2 selected"},
    {"SafeBoxLockedAndOpened", Relist::SafeBoxLockedAndOpened, "", {"x1.pdf"}, kSafeBoxFiles, {}, "3 documents"},
};

// The open SafeBox's list, scrolled down, listed again with a file more:
// the first file in sight stays where it stood.
TEST_F(RelistWindowTest, TheSafeBoxListedAgainKeepsItsScrollPlace)
{
    // Skipped when disk images cannot be mounted.
    if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QStringList names;
    for (int index = 0; index < 80; ++index)
        names.append(QStringLiteral("f%1.pdf").arg(index, 2, 10, QLatin1Char('0')));
    openSafeBoxWithFiles(names);
    // List mode with 80 files must give the view room to scroll; the wait below fails otherwise.
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    QScrollBar &bar = *grid().verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.maximum() > 0; }, 10000)) << "too few files to scroll";
    // Scrolls to half the range and records which document is first in sight and how far it is
    // offset.
    bar.setValue(bar.maximum() / 2);
    const ScrollPlace before = documentviewplace::scrollPlaceOf(grid(), *controller->documentViewDataSource());
    ASSERT_FALSE(before.firstDocument.isEmpty());

    // zz.pdf sorts after every fNN name, and it is added while the view is scrolled.
    ASSERT_TRUE(diskimagefixture::writeFile(mountPoint() + QStringLiteral("/zz.pdf"), "%PDF-1.4"));
    relistSafeBox();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames().size() == names.size() + 1; }, 10000));

    const ScrollPlace after = documentviewplace::scrollPlaceOf(grid(), *controller->documentViewDataSource());
    EXPECT_EQ(after.firstDocument, before.firstDocument);
    // The offset must match exactly, not merely closely.
    EXPECT_DOUBLE_EQ(after.firstDocumentOffset, before.firstDocumentOffset);
}

// Indexed by the Then value as an int, so the order must match the enum's.
const char *const kThenNames[] = {"Highlight", "StatusLine", "Inspector", "Delete"};

// Every relist case with every check: 8 times 4 gives 32 tests, named for example
// "SafeBoxFileAddedThenDelete".
INSTANTIATE_TEST_SUITE_P(EveryRelist, ShownListRoadsTest,
    testing::Combine(testing::ValuesIn(kRelistCases),
        testing::Values(Then::Highlight, Then::StatusLine, Then::Inspector, Then::Delete)),
    [](const testing::TestParamInfo<RelistParam> &info) { return caseThenName(info.param, kThenNames); });

} // namespace
