/*
 * Tests what the library window shows when it opens, driven by the stored state. It restores the
 * stored side-bar selection and the maximised state, and brings back the trash with its documents.
 * A stored row that cannot be selected falls back to Documents. Documents read ahead before the
 * window is built must show the same sections as reading them in the window. The width of the
 * second side bar is stored at exit only for certain nodes. SetUp saves two live documents, one
 * binned document, and a folder and a tag that are both favourites. Each test then opens, restarts
 * and closes the window through the fixture.
 */
#include "LibraryWindowFixture.h"

#include "app/AppSettings.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "controls/QWSplitView.h"
#include "documents/NodeDocuments.h"
#include "documents/SectionGrouping.h"

#include <optional>

namespace {

// The tests write this key so the window reads the same settings entry that its exit code stores.
const QString kStoredSelection = AppSettings::kLastSelectedLibraryInfoKey;

// What the library side bar selects when the window opens: Documents at the
// first start, the row the last run left selected at a later one.
class StartSelectionTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        document(QStringLiteral("Alpha"));
        document(QStringLiteral("Beta"));
        document(QStringLiteral("Gamma"))->setIsTrash(true);
        projects = folder(QStringLiteral("Projects"));
        urgent = tag(QStringLiteral("Urgent"));
        favorite(projects, DBFavorite::NodeData);
        favorite(urgent, DBFavorite::TagData);
        DataBaseEngine::dataBaseEngine().save();
    }

    // Returns the first favourite row with this title, or nullptr if none has it.
    QWNode *favoriteTitled(const QString &title) const
    {
        for (const QWNodePtr &child : sideBar().favoritesNode()->children())
            if (child->title() == title)
                return child.get();
        return nullptr;
    }
    static QVariantMap libraryRow(const QVariant &row)
    {
        // This is the stored form of a library row: the name LIBRARY and the row index under
        // DataIndexValue. One test stores invalid indexes in it.
        return {{QStringLiteral("Name"), QStringLiteral("LIBRARY")}, {QStringLiteral("DataIndexValue"), row}};
    }

    std::shared_ptr<DBNode> projects;
    std::shared_ptr<DBTag> urgent;
};

TEST_F(StartSelectionTest, TheFirstStartSelectsDocumentsAndShowsItsDocuments)
{
    open();
    EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());
    // Gamma is in the trash, so Documents lists only the two live records.
    EXPECT_EQ(shownTitles(), (QStringList {QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_EQ(itemsInView(), 2);
}

TEST_F(StartSelectionTest, TheRestoredSelectionIsPaintedBeforeItsDocumentsFillTheView)
{
    // The controller is built by hand instead of through open() so that both spies exist before
    // the window shows and restores.
    menus = new AppMenuController;
    controller = std::make_unique<MainWindowController>(menus);
    QSignalSpy restored(controller.get(), &MainWindowController::restoredLastState);
    QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
    controller->window()->resize(1000, 700);
    controller->window()->show();
    ASSERT_TRUE(restored.wait(10000));
    EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());
    ASSERT_TRUE(controller->hasDocumentsToShow());
    // When restoredLastState arrives the row is already selected but the list is still empty; the
    // documents come with the later signal.
    EXPECT_TRUE(shownTitles().isEmpty());
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(shownTitles(), (QStringList {QStringLiteral("Alpha"), QStringLiteral("Beta")}));
}

TEST_F(StartSelectionTest, TheSelectedRowComesBackAfterARestart)
{
    // One fixture serves both favourites, so each pass closes the window at its end before the
    // next open.
    for (const QString &title : {QStringLiteral("Projects"), QStringLiteral("Urgent")}) {
        SCOPED_TRACE(title.toStdString());
        open();
        QWNode *row = favoriteTitled(title);
        ASSERT_NE(row, nullptr) << "the favourites are loaded before the restoration";
        sideBar().selectNode(row);
        restart();
        ASSERT_NE(sideBar().selectedNode(), nullptr);
        // After the restart the row is compared by title and node type, not by pointer.
        EXPECT_EQ(sideBar().selectedNode()->title(), title);
        EXPECT_EQ(sideBar().selectedNode()->nodeType(), favoriteTitled(title)->nodeType());
        close();
    }
}

// A window maximised at the quit opens maximised again; one of its own size
// opens so.
TEST_F(StartSelectionTest, TheWindowComesBackMaximisedWhenItWasSoAtTheQuit)
{
    // The order true, false, true checks both changes: normal after a maximised run and maximised
    // after a normal one.
    for (const bool maximized : {true, false, true}) {
        SCOPED_TRACE(maximized ? "maximised" : "of its own size");
        open();
        if (maximized)
            controller->window()->showMaximized();
        else
            controller->window()->showNormal();
        // The maximised state may apply later than the call, so the test waits for it before the
        // restart stores it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->window()->isMaximized() == maximized; }));
        restart();
        EXPECT_EQ(controller->window()->isMaximized(), maximized);
        close();
    }
}

TEST_F(StartSelectionTest, TrashComesBackWithItsDocuments)
{
    open();
    sideBar().selectNode(sideBar().trashNode());
    restart();
    EXPECT_EQ(sideBar().selectedNode(), sideBar().trashNode());
    EXPECT_EQ(shownTitles(), QStringList {QStringLiteral("Gamma")});
}

// The sections the document view shows, in order: each title with its
// documents' titles in order.
QStringList shownSectionsOf(MainWindowController &window)
{
    // Each entry reads like "A: alpha": the section title, then its document titles joined by
    // commas; data that is not an item is skipped.
    QStringList shown;
    for (const QWSectionDataPtr &section : window.documentSections().sections()) {
        QStringList titles;
        for (const QVariant &data : section->datas())
            if (const QWItemDataPtr item = data.value<QWItemDataPtr>())
                titles.append(item->data()->title());
        shown.append(section->title() + QStringLiteral(": ") + titles.join(u','));
    }
    return shown;
}

TEST_F(StartSelectionTest, DocumentsReadAheadShowTheSameSectionsOrderAndCounts)
{
    // With Alpha and Beta from SetUp there are seven live documents, and the check below expects
    // three sections.
    for (const char *title : {"beta 2", "Beta 10", "alpha", "beta 1", "Zeta"})
        document(QString::fromLatin1(title));
    DataBaseEngine::dataBaseEngine().save();
    open();
    const QStringList read = shownSectionsOf(*controller);
    const qint64 count = QWDataSourceManager::shareDataSourceManager().dataSource()->count();
    ASSERT_EQ(read.size(), 3) << read.join(u'|').toStdString();
    close();

    // As the program starts: the records are read ahead while the window is
    // built and painted, and a save may land meanwhile.
    struct Case {
        const char *name;
        bool savedMeanwhile;
    };
    for (const Case &start : {Case {"nothing saved meanwhile", false}, Case {"a save meanwhile", true}}) {
        SCOPED_TRACE(start.name);
        // The read starts before the window exists, as it does when the program starts; open()
        // then builds the window over it.
        NodeDocuments::readDocumentsAhead();
        if (start.savedMeanwhile) {
            document(QStringLiteral("Gamma"));
            DataBaseEngine::dataBaseEngine().save();
        }
        open();
        QStringList expected = read;
        if (start.savedMeanwhile)
            expected.insert(2, QStringLiteral("G: Gamma"));
        EXPECT_EQ(shownSectionsOf(*controller), expected);
        EXPECT_EQ(QWDataSourceManager::shareDataSourceManager().dataSource()->count(),
            count + (start.savedMeanwhile ? 1 : 0));
        EXPECT_EQ(itemsInView(), count + (start.savedMeanwhile ? 1 : 0));
        close();
    }
}

// A grouping by the records' own values is done where they are read ahead:
// it must show what grouping them in the window shows. Any other grouping,
// or one changed after the read began, is done in the window.
struct GroupingCase {
    const char *name;
    SectionSortSetting atRead;
    std::optional<SectionSortSetting> changedMeanwhile;
};

TEST_F(StartSelectionTest, DocumentsReadAheadShowWhatTheWindowGroupingShows)
{
    for (const char *title : {"beta.txt", "alpha.pdf", "Zeta.pdf", "10 b.txt", "9 a.pdf"})
        document(QString::fromLatin1(title));
    DataBaseEngine::dataBaseEngine().save();
    const SectionSortSetting byLetter {QWGroupSortTypeFirstLetter, true, QWFileSortTypeTitle, true};
    const std::vector<GroupingCase> cases {
        {"first letter, title", byLetter, std::nullopt},
        {"first letter down, kind down", {QWGroupSortTypeFirstLetter, false, QWFileSortTypeKind, false}, std::nullopt},
        {"no groups, title down", {QWGroupSortTypeNone, true, QWFileSortTypeTitle, false}, std::nullopt},
        {"by size, read in the window", {QWGroupSortTypeSize, true, QWFileSortTypeTitle, true}, std::nullopt},
        {"changed meanwhile", byLetter,
            SectionSortSetting {QWGroupSortTypeFirstLetter, false, QWFileSortTypeTitle, true}},
    };
    const auto apply = [](const SectionSortSetting &setting) {
        QWDataSourceSortManager &manager = QWDataSourceSortManager::shareDataSourceSortManager();
        manager.setGroupSortType(setting.groupType);
        manager.setGroupAscending(setting.groupAscending);
        manager.setFileSortType(setting.fileType);
        manager.setFileAscending(setting.fileAscending);
    };
    for (const GroupingCase &grouping : cases) {
        SCOPED_TRACE(grouping.name);
        // The settings at read time decide how the read-ahead groups; a case with a change applies
        // that change after the read has begun.
        apply(grouping.atRead);
        NodeDocuments::readDocumentsAhead();
        if (grouping.changedMeanwhile)
            apply(*grouping.changedMeanwhile);
        open();
        // The first open uses the documents read ahead; the second has none and groups in the
        // window, so the two lists must match.
        const QStringList readAhead = shownSectionsOf(*controller);
        close();
        open();
        EXPECT_EQ(readAhead, shownSectionsOf(*controller));
        EXPECT_GE(readAhead.size(), 1);
        close();
    }
    // The sort manager is shared and keeps these settings after the test, so they are reset here.
    QWDataSourceSortManager::resetForTesting();
}

struct GoneCase {
    const char *name;
    QVariantMap stored;
};

TEST_F(StartSelectionTest, AStoredRowThatCannotBeSelectedShowsDocuments)
{
    // Rows: LIBRARY 0 with 1-5, FOCUS 6 with 7-11, FAVORITES 12 with 13-14.
    const std::vector<GoneCase> cases {
        {"past the last row", libraryRow(15)},
        {"a section header", libraryRow(6)},
        {"no row selected at the last quit", libraryRow(-1)},
        {"not a row", libraryRow(QStringLiteral("Projects"))},
    };
    for (const GoneCase &gone : cases) {
        SCOPED_TRACE(gone.name);
        // The bad value is stored before opening so that the window reads it while it restores.
        defaults().setObject(gone.stored, kStoredSelection);
        open();
        EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());
        EXPECT_EQ(itemsInView(), 2);
        close();
    }
}

TEST_F(StartSelectionTest, AFavouriteRemovedSinceTheLastRunLeavesDocuments)
{
    open();
    sideBar().selectNode(favoriteTitled(QStringLiteral("Urgent")));
    // The exit handler stores the Urgent row as the selection; the favourites are then deleted, so
    // the stored row no longer exists.
    controller->onApplicationWillExit();
    close();
    for (const auto &stored : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFavorite")))
        recordCast<DBFavorite>(stored)->setIsNeedDelete(true);
    DataBaseEngine::dataBaseEngine().save();
    open();
    EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());
}

TEST_F(StartSelectionTest, AStoredSmartFolderSelectsNothingInTheLibrarySideBar)
{
    // The stored name is SMARTFOLDER, not LIBRARY, so no library row is restored, not even
    // Documents.
    defaults().setObject(
        QVariantMap {{QStringLiteral("Name"), QStringLiteral("SMARTFOLDER")}, {QStringLiteral("DataIndexValue"), 7}},
        kStoredSelection);
    open();
    EXPECT_EQ(sideBar().selectedNode(), nullptr);
}

struct SecondSideBarCase {
    const char *name;
    // A pointer to a member function of the data source, so each case picks its node through the
    // same call.
    QWNode *(SideBarDataSource::*node)() const;
    bool widthStored;
};

TEST_F(StartSelectionTest, TheSecondSideBarWidthIsStoredOnlyWhileItsNodeIsSelected)
{
    const std::vector<SecondSideBarCase> cases {
        {"Tags", &SideBarDataSource::tagsNode, true},
        {"Collections", &SideBarDataSource::collectionsNode, true},
        {"Documents", &SideBarDataSource::documentsNode, false},
    };
    for (const SecondSideBarCase &each : cases) {
        SCOPED_TRACE(each.name);
        open();
        // Selecting a node opens or closes the second side bar itself; the
        // width it has at the end is what the end may store.
        sideBar().selectNode((sideBar().*each.node)());
        // The stored width is set to 150 first, so if 150 is still there at the end, the exit
        // stored nothing; expanding to 230 gives the value an exit would store.
        AppSettings::setSubLeftSideBarWidth(150);
        controller->subSideBarSplitView()->expandWithValue(230);
        controller->onApplicationWillExit();
        EXPECT_EQ(AppSettings::subLeftSideBarWidth(), each.widthStored ? 230 : 150);
        close();
    }
}

} // namespace
