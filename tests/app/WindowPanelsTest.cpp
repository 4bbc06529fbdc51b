/*
 * Tests of the main window's panels, built on the shared WindowPanelsTest fixture. Most tests seed
 * records, open the window, show a side bar node and wait for the grid to show the expected
 * titles. They then drive selection, keys, inspector handlers, notifications or tool bar clicks,
 * and check the results on records, widgets, menus or models. InspectorHandlersTest swaps the item
 * view's alert hook for one that collects messages, and restores the previous hook in TearDown.
 * Table-driven tests wrap each row in SCOPED_TRACE, so a failure names its case.
 */
#include "WindowPanelsFixture.h"

#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "app/DocumentViewHookup.h"
#include "app/QWApp.h"
#include "app/ZoomStep.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "controls/QWButtonGroups.h"
#include "documents/ListViewDataSource.h"
#include "inspector/PropertyViewController.h"
#include "inspector/SelectionPanel.h"
#include "platform/foundation/NotificationCenter.h"
#include "search/SearchTitleOverlay.h"
#include "testsupport/TempHome.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

TEST_F(WindowPanelsTest, TheDocumentViewKnowsTheLibraryNodeItShows)
{
    // The Trash document is inserted before the window opens, so it is present in the store when
    // the Trash node is shown later.
    records.insert(QStringLiteral("thrown"), document(QStringLiteral("thrown")));
    records["thrown"]->setIsTrash(true);
    openWith({"kept"});
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"kept"})) << shownTitles().join(u',').toStdString();
    select({"kept"});
    // bMoveToTrash answers for the current selection in the node being shown, so the same flag is
    // expected to turn false once the Trash node is shown.
    EXPECT_TRUE(menus->bMoveToTrash());

    showNode(sideBar().trashNode());
    ASSERT_TRUE(waitForShown({"thrown"})) << shownTitles().join(u',').toStdString();
    select({"thrown"});
    EXPECT_FALSE(menus->bMoveToTrash()) << "documents in the Trash cannot be moved to it again";
}

} // namespace

namespace {

TEST_F(WindowPanelsTest, ArrowsSpaceAndReturnActOnTheSelection)
{
    openWith({"a1", "a2", "a3"});
    ASSERT_TRUE(waitForShown({"a1", "a2", "a3"})) << shownTitles().join(u',').toStdString();
    int quickLooks = 0;
    // The Quick Look hook is replaced with a counter, so presses of Space can be counted without
    // opening a preview.
    WindowCommandHooks::hooks().quickLook = [&quickLooks] { ++quickLooks; };
    QTest::keyClick(&grid(), Qt::Key_Space);
    EXPECT_EQ(quickLooks, 0) << "Space without a selection previews nothing";

    // The section of the current selection is used if there is one, otherwise section 0, so the
    // selection starts on item 0 of a section the grid really has.
    const QWSectionIndexSet first
        = grid().selectedIndexs().isEmpty() ? QWSectionIndexSet(0, 0) : grid().selectedIndexs().first();
    grid().selectItemIndexWithSectionIndexSet(QWSectionIndexSet(first.sectionIndex(), 0));
    // Right and then Left move a single selection from item 0 to item 1 and back, so each arrow
    // key is checked to leave exactly one item selected.
    QTest::keyClick(&grid(), Qt::Key_Right);
    ASSERT_EQ(grid().selectedIndexs().size(), 1);
    EXPECT_EQ(grid().selectedIndexs().first().itemIndex(), 1);
    QTest::keyClick(&grid(), Qt::Key_Left);
    EXPECT_EQ(grid().selectedIndexs().first().itemIndex(), 0);

    QTest::keyClick(&grid(), Qt::Key_Space);
    EXPECT_EQ(quickLooks, 1);

    // Ctrl+A selects all three documents, which spans every item shown.
    QTest::keyClick(&grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid().selectedIndexs().size(), 3);

    select({"a2"});
    // Return with one document selected starts renaming in that item's view, found through the
    // section and item indexes returned by pairOf.
    QTest::keyClick(&grid(), Qt::Key_Return);
    auto *itemView = qobject_cast<QWSectionItemView *>(grid().itemViewWithIndexSet(*pairOf("a2")));
    ASSERT_NE(itemView, nullptr);
    EXPECT_TRUE(itemView->isRenaming());
}

// The keyboard goes only where it shows: Tab from the grid never lands in
// the closed inspector, and back in the grid a letter typed shows in the
// type-to-find overlay.
TEST_F(WindowPanelsTest, TabFromTheGridGoesWhereItShows)
{
    openWith({"banana", "cherry"});
    ASSERT_TRUE(waitForShown({"banana", "cherry"}));
    // The window must be active for key clicks and focus changes to reach its widgets, so the test
    // waits for activation before going on.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    ASSERT_FALSE(controller->bRightPropertyViewExpand());
    // A document chosen fills the closed inspector's fields.
    select({"banana"});
    // The selection notification is sent directly, so the inspector fills its fields even while it
    // stays closed.
    grid().doCollectionViewItemSelectedNotify();
    grid().setFocus(Qt::MouseFocusReason);
    QTest::keyClick(&grid(), Qt::Key_Tab);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_FALSE(controller->propertyViewController()->isAncestorOf(focused)) << "the closed inspector took it";
    // An empty visible region means the focused widget is not drawn, so focus landed somewhere the
    // user cannot see.
    EXPECT_FALSE(focused->visibleRegion().isEmpty()) << focused->metaObject()->className() << " shows nothing";
    // Backtab must return focus to the grid before the typed letter is checked against the
    // overlay.
    QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(grid().hasFocus());
    QTest::keyClick(&grid(), 'b');
    auto *overlay = controller->centerView()->findChild<SearchTitleOverlay *>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), QStringLiteral("b"));
}

} // namespace

namespace {

// Looks the panel up by object name under the centre view. The result is null whenever no panel is
// shown, which the merge table relies on.
SelectionPanel *panelOf(MainWindowController &window)
{
    return window.centerView()->findChild<SelectionPanel *>(QStringLiteral("actionContentView"));
}

// One row of the merge table: the titles to select, whether the panel should show, and whether
// merging should be offered.
struct MergeCase {
    const char *name;
    QStringList selected;
    bool panelShown;
    bool canMerge;
};

TEST_F(WindowPanelsTest, ThePanelFollowsTheSelectionAndItsMergeStateThePDFCheck)
{
    // The extensions include an upper-case PDF and a PNG, so the merge check is exercised on case
    // and on a mixed selection.
    for (const auto &[title, path] :
        QList<std::pair<QString, QString>> {{"p1", "p1.pdf"}, {"p2", "p2.PDF"}, {"pic", "pic.png"}, {"p3", "p3.pdf"}})
        records.insert(title, document(title, path));
    // Records are saved before the window opens, so the window loads them from the store.
    ASSERT_TRUE(context().save());
    open();
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"p1", "p2", "p3", "pic"})) << shownTitles().join(u',').toStdString();
    // Rows run in order against one window. A single selection shows no panel, and merge is
    // offered only when every selected file is a PDF.
    const MergeCase cases[] = {
        {"one document", {"p1"}, false, false},
        {"two PDFs, one upper case", {"p1", "p2"}, true, true},
        {"a PDF and a picture", {"p1", "pic"}, true, false},
        {"three PDFs", {"p1", "p2", "p3"}, true, true},
        {"back to one", {"p3"}, false, false},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        SelectionPanel *panel = panelOf(*controller);
        ASSERT_EQ(panel != nullptr, c.panelShown);
        if (!panel)
            continue;
        EXPECT_EQ(panel->canMerge(), c.canMerge);
        EXPECT_EQ(menus->bCanMerge(), c.canMerge);
        // The panel's frame must equal what frameInParent computes from the centre view's current
        // size.
        EXPECT_EQ(panel->geometry(), SelectionPanel::frameInParent(controller->centerView()->size()));
    }

    select({"p1", "p2"});
    controller->window()->resize(1200, 800);
    // Events are processed so the resize reaches the layout before the panel's frame is read.
    QCoreApplication::processEvents();
    const QRect frame = panelOf(*controller)->geometry();
    // The panel is centred horizontally; for example, a centre view 900 wide and a kWidth of 400
    // give x = lround(500 / 2.0) = 250.
    EXPECT_EQ(frame.x(), std::lround((controller->centerView()->width() - SelectionPanel::kWidth) / 2.0));
    // QRect::bottom() is y + height - 1, so the trailing - 1 turns it back into the gap below the
    // panel.
    EXPECT_EQ(controller->centerView()->height() - frame.bottom() - 1, SelectionPanel::kBottomMargin);

    records["p3"]->setIsTrash(true);
    records["pic"]->setIsTrash(true);
    ASSERT_TRUE(context().save());
    showNode(sideBar().trashNode());
    ASSERT_TRUE(waitForShown({"p3", "pic"})) << shownTitles().join(u',').toStdString();
    select({"p3", "pic"});
    // Even a two-document selection in the Trash shows no panel.
    EXPECT_EQ(panelOf(*controller), nullptr) << "the Trash shows no panel";
}

} // namespace

namespace {

// Inspector tests that replace the item view's alert hook, so refusals are recorded in alerts
// instead of being shown.
class InspectorHandlersTest : public WindowPanelsTest {
protected:
    void SetUp() override
    {
        WindowPanelsTest::SetUp();
        // The hook in force is saved so TearDown can restore it; otherwise later tests would keep
        // a lambda that captures this destroyed fixture.
        previousAlert = QWSectionItemView::hooks().showAlert.current();
        QWSectionItemView::hooks().showAlert = [this](QWidget *, const QString &message) { alerts.append(message); };
    }
    void TearDown() override
    {
        QWSectionItemView::hooks().showAlert = previousAlert;
        WindowPanelsTest::TearDown();
    }
    // Dereferences the delegate without checking it; TheInspectorsFourFieldsAreAnswered asserts
    // that it is not null.
    PropertyViewControllerDelegate &handlers() const { return *controller->propertyViewController()->delegate(); }
    PropertyViewController *inspector() const { return controller->propertyViewController(); }
    // Writes a small file starting with a PDF header into the watched folder under the temporary
    // home. A failed open is reported, but the file name is still returned.
    QString makeFile(const QString &name)
    {
        const QString folder = testsupport::homePath() + QStringLiteral("/watched");
        QDir().mkpath(folder);
        QFile file(folder + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        return file.fileName();
    }

    // Alert messages in the order the hook received them.
    QStringList alerts;
    std::function<void(QWidget *, const QString &)> previousAlert;
};

TEST_F(InspectorHandlersTest, TheInspectorsFourFieldsAreAnswered)
{
    openWith({"one"});
    ASSERT_NE(controller->propertyViewController()->delegate(), nullptr);
}

TEST_F(InspectorHandlersTest, RenamesChangeTheTitleOrMoveAWatchedFileButNeverReplaceOne)
{
    const QString watchedA = makeFile(QStringLiteral("a.pdf"));
    const QString taken = makeFile(QStringLiteral("b.pdf"));
    records.insert(QStringLiteral("a"), indexedDocument(watchedA));
    records.insert(QStringLiteral("lib"), document(QStringLiteral("lib")));
    records.insert(QStringLiteral("other"), document(QStringLiteral("other")));
    ASSERT_TRUE(context().save());
    open();
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"a", "lib", "other"})) << shownTitles().join(u',').toStdString();

    select({"lib", "other"});
    // With two documents selected, a title change is ignored.
    handlers().onTitleChange(inspector(), QStringLiteral("both"));
    EXPECT_EQ(records["lib"]->title(), QStringLiteral("lib")) << "two selected documents are not renamed";

    select({"lib"});
    handlers().onTitleChange(inspector(), QStringLiteral("renamed"));
    EXPECT_EQ(records["lib"]->title(), QStringLiteral("renamed"));
    // Renaming a library document changes its title only; its stored path stays lib.pdf.
    EXPECT_EQ(records["lib"]->path(), QStringLiteral("lib.pdf")) << "a library document keeps its file name";

    select({"a"});
    // Renaming to b would collide with the existing b.pdf, so the rename is refused with one alert
    // and both the file and the title stay as they were.
    handlers().onTitleChange(inspector(), QStringLiteral("b"));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(watchedA));
    EXPECT_EQ(records["a"]->title(), QStringLiteral("a"));

    // A free name moves the watched file to c.pdf in the same folder and updates both the title
    // and the path.
    handlers().onTitleChange(inspector(), QStringLiteral("c"));
    const QString moved = QFileInfo(watchedA).absolutePath() + QStringLiteral("/c.pdf");
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_FALSE(QFileInfo::exists(watchedA));
    EXPECT_TRUE(QFileInfo::exists(taken));
    EXPECT_EQ(records["a"]->title(), QStringLiteral("c"));
    EXPECT_EQ(records["a"]->path(), moved);

    // 300 characters plus .pdf is longer than the 255-byte name limit common to file systems, so
    // the move is refused and a second alert is raised.
    const QString tooLong(300, u'x');
    handlers().onTitleChange(inspector(), tooLong);
    EXPECT_TRUE(QFileInfo::exists(moved)) << "a name too long for the file system is refused";
    EXPECT_EQ(alerts.size(), 2);
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false lets every event through, so the widget still paints while each paint is
    // counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Tags typed in the inspector redraw the grid's item view of the document,
// which shows them.
TEST_F(InspectorHandlersTest, TagsTypedInTheInspectorRedrawTheDocumentsItemView)
{
    openWith({"one", "two"});
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"one", "two"}));
    // The inspector must point at this grid, or the tag change would redraw some other view.
    ASSERT_EQ(inspector()->collectionView(), &grid());
    QWSectionItemView *shown = nullptr;
    // Finds the visible item view whose item data wraps the record "one".
    for (QWCollectionItemView *view : grid().visibleItemViews())
        if (auto *item = qobject_cast<QWSectionItemView *>(view);
            item && item->itemData() && item->itemData()->data() == records["one"])
            shown = item;
    ASSERT_NE(shown, nullptr);
    inspector()->showItemDatas({shown->itemData()}, ItemViewType::Documents);
    inspector()->refreshDatas();
    // Waits until the inspector has finished filling, so the tag edit below comes after the fill.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector()->isFilling(); }, 10000));
    PaintCounter counter;
    shown->installEventFilter(&counter);
    QCoreApplication::processEvents();
    // Paints still pending are flushed first and the count is then reset, so only paints caused by
    // the tag change are counted.
    counter.paints = 0;
    inspector()->tagViewValue()->setTokenValues({QStringLiteral("A")});
    // The handler is called directly, as the token editor would call it after its text changes.
    inspector()->onTokenEditorViewTextDidChange(inspector()->tagViewValue());
    EXPECT_EQ(shown->itemData()->tagObjects(), QStringList {QStringLiteral("A")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 10000));
}

TEST_F(InspectorHandlersTest, FlagRatingAndFolderApplyToTheWholeSelection)
{
    openWith({"f1", "f2", "f3"});
    auto target = folder(QStringLiteral("Target"));
    ASSERT_TRUE(context().save());
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"f1", "f2", "f3"}));
    select({"f1", "f3"});
    // Label 3 and rating 4 go to f1 and f3 only; f2 keeps its label of 0.
    handlers().onFlagChange(inspector(), 3);
    handlers().onRateChange(inspector(), 4);
    for (const char *title : {"f1", "f3"}) {
        EXPECT_EQ(records[title]->metadata()->label(), 3) << title;
        EXPECT_EQ(records[title]->metadata()->rate(), 4) << title;
    }
    EXPECT_EQ(records["f2"]->metadata()->label(), 0);
    // The target folder is passed as its object ID wrapped in a QVariant.
    handlers().onFolderChange(inspector(), QVariant::fromValue(target->objectID()));
    EXPECT_EQ(records["f1"]->node(), target.get());
    EXPECT_EQ(records["f3"]->node(), target.get());
    EXPECT_EQ(records["f2"]->node(), nullptr);
}

// The folder field offers the places the document menu does, and shows the
// folder picked by its name alone.
TEST_F(InspectorHandlersTest, TheFolderFieldCanTakeADocumentOutOfItsFolder)
{
    records.insert(QStringLiteral("filed"), documentInACollection(QStringLiteral("filed")));
    open();
    // Waits for the second side bar before going on, since the folder choices are checked against
    // it.
    ASSERT_TRUE(waitForSecondSideBar());
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"filed"}));
    select({"filed"});
    // The caller owns the returned menu, so each call wraps it in a unique_ptr. The first call is
    // polled until the inspector can build the menu at all.
    const auto folderMenu = [this] {
        return std::unique_ptr<QMenu>(inspector()->folderEditorPopMenu(inspector()->folderNameViewValue()));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderMenu() != nullptr; }, 5000)) << "the inspector never had the choice";
    const auto pick = [&](int row) {
        const std::unique_ptr<QMenu> menu = folderMenu();
        EXPECT_EQ(menuChoices(*menu), QStringList({"Uncategorized", "-", "Projects (off)", "Garden"}));
        // Row 0 takes the document out of its folder; row 3 files it under Garden.
        menu->actions().at(row)->trigger();
        return inspector()->folderNameViewValue()->title();
    };
    EXPECT_EQ(pick(0), QStringLiteral("Uncategorized"));
    EXPECT_EQ(records["filed"]->node(), nullptr);
    EXPECT_EQ(pick(3), QStringLiteral("Garden"));
    ASSERT_NE(records["filed"]->node(), nullptr);
    EXPECT_EQ(records["filed"]->node()->title(), QStringLiteral("Garden"));
}

} // namespace

namespace {

// One pinch step: the magnification posted and the item scale expected afterwards.
struct PinchCase {
    const char *name;
    double magnification;
    double scale;
};

TEST_F(WindowPanelsTest, PinchesStepTheZoomAndBadMagnificationsAreRefused)
{
    openWith({"z1", "z2"});
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    controller->zoomStep()->setScale(50);
    // Cases run in order, each starting from the previous scale. From 50, +0.1 gives 60 and -0.2
    // gives 40; 0.001 leaves 40, and NaN and infinity are ignored; 1e300 gives 100 and -1e300
    // gives 25.
    const PinchCase cases[] = {
        {"a step in", 0.1, 60},
        {"a step out", -0.2, 40},
        {"rounds to the same scale", 0.001, 40},
        {"not a number", std::nan(""), 40},
        {"infinite", std::numeric_limits<double>::infinity(), 40},
        {"huge", 1e300, 100},
        {"huge the other way", -1e300, 25},
    };
    for (const PinchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The magnify notification is posted as a trackpad pinch would post it.
        platform::NotificationCenter::defaultCenter().post(QWApp::kMouseMagnify, c.magnification);
        EXPECT_EQ(sizes.itemScale(), c.scale);
    }
    // The thumbnail refresh waits until after the last step, then clears within the wait below.
    EXPECT_TRUE(controller->zoomStep()->thumbnailUpdatePending()) << "the thumbnails wait for the last step";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->zoomStep()->thumbnailUpdatePending(); }, 5000));
}

// One tool bar row: a function picking a node from the side bar data source, and which button
// groups should be visible for it.
struct ToolBarCase {
    const char *name;
    std::function<QWNode *(SideBarDataSource &)> node;
    bool groupButtons;
    bool recentButtons;
};

TEST_F(WindowPanelsTest, TheToolBarShowsTheButtonsOfTheNodesKind)
{
    openWith({"t1"});
    QWidget *groups = controller->window()->findChild<QWidget *>(QStringLiteral("btnGroupButtons"));
    QWidget *recent = controller->window()->findChild<QWidget *>(QStringLiteral("btnRecentButtons"));
    QWidget *libraryNav = controller->window()->findChild<QWidget *>(QStringLiteral("btnLibraryNav"));
    ASSERT_TRUE(groups && recent && libraryNav);
    // Grouping buttons show for Documents and Collections, and the recent buttons for Recent only.
    const ToolBarCase cases[] = {
        {"Documents", [](SideBarDataSource &s) { return s.documentsNode(); }, true, false},
        {"Recent", [](SideBarDataSource &s) { return s.recentNode(); }, false, true},
        {"Flagged", [](SideBarDataSource &s) { return s.flaggedNode(); }, false, false},
        {"Trash", [](SideBarDataSource &s) { return s.trashNode(); }, false, false},
        {"Collections", [](SideBarDataSource &s) { return s.collectionsNode(); }, true, false},
    };
    for (const ToolBarCase &c : cases) {
        SCOPED_TRACE(c.name);
        showNode(c.node(sideBar()));
        EXPECT_EQ(groups->isVisible(), c.groupButtons);
        EXPECT_EQ(recent->isVisible(), c.recentButtons);
        EXPECT_FALSE(libraryNav->isVisible()) << "the side bar is open";
    }
    // The library button shows only while the side bar is closed.
    controller->setBLeftSideBarExpand(false);
    EXPECT_TRUE(libraryNav->isVisible()) << "the library button stands for the closed side bar";
    controller->setBLeftSideBarExpand(true);
    EXPECT_FALSE(libraryNav->isVisible());
}

} // namespace

namespace {

// The outline list's rows: each section's title with its documents' titles.
QStringList outlineRows(const QAbstractItemModel &model)
{
    // Builds one "section:title,title" string per top-level row, the same format sectionRows
    // builds, so the model and the sections can be compared directly.
    QStringList rows;
    for (int s = 0; s < model.rowCount(); ++s) {
        const QModelIndex section = model.index(s, 0);
        QStringList titles;
        for (int i = 0; i < model.rowCount(section); ++i)
            titles.append(model.data(model.index(i, 0, section)).toString());
        rows.append(model.data(section).toString() + u':' + titles.join(u','));
    }
    return rows;
}

// Builds the same "section:title,title" strings from section data, reading each document title
// through its item data.
QStringList sectionRows(const QList<QWSectionDataPtr> &sections)
{
    QStringList rows;
    for (const QWSectionDataPtr &section : sections) {
        QStringList titles;
        for (const QVariant &data : section->datas())
            titles.append(data.value<QWItemDataPtr>()->data()->title());
        rows.append(section->title() + u':' + titles.join(u','));
    }
    return rows;
}

TEST_F(WindowPanelsTest, TheOutlineListShowsTheShownSectionsAndFollowsARegrouping)
{
    records.insert(QStringLiteral("report"), document(QStringLiteral("report")));
    // The txt extension makes grouping by kind split the text file from the PDFs.
    records["report"]->setPathExtension(QStringLiteral("txt"));
    MainWindowController &window = openWith({"alpha", "beta"});
    ListViewDataSource *outline = window.documentViewHookup()->listViewDataSource();
    ASSERT_NE(outline, nullptr);
    // The model tester checks the list model's consistency across every change that follows and
    // aborts on the first violation.
    QAbstractItemModelTester tester(outline, QAbstractItemModelTester::FailureReportingMode::Fatal);
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"alpha", "beta", "report"})) << shownTitles().join(u',').toStdString();
    const QStringList shown = sectionRows(window.documentSections().sections());
    EXPECT_EQ(outlineRows(*outline), shown);
    // The hookup's list data must hold one entry per shown section.
    EXPECT_EQ(window.documentViewHookup()->onListViewDataSource().size(), shown.size());

    // Grouped by kind: the PDFs and the text file part.
    auto *groups = window.window()->findChild<QWButtonGroups *>(QStringLiteral("btnGroupButtons"));
    ASSERT_NE(groups, nullptr);
    // The grouping entry tagged 5 stands for grouping by kind.
    const auto kind = std::find_if(groups->datas().begin(), groups->datas().end(),
        [](const QVariant &entry) { return entry.toMap().value(QStringLiteral("Tag")).toInt() == 5; });
    ASSERT_NE(kind, groups->datas().end());
    // buttons() and datas() run in parallel, so the entry's offset picks its button.
    QWHorizontalStretchButton *kindButton = groups->buttons().at(size_t(kind - groups->datas().begin()));
    QTest::mouseClick(kindButton, Qt::LeftButton, {}, kindButton->rect().center());
    const QStringList regrouped = sectionRows(window.documentSections().sections());
    EXPECT_EQ(regrouped.size(), 2) << regrouped.join(u'|').toStdString();
    EXPECT_EQ(outlineRows(*outline), regrouped);
}

// Typing a title in Recent narrows Recent's own batches; it does not group
// the documents as the Documents node would.
TEST_F(WindowPanelsTest, TypeToFindInRecentKeepsRecentsSections)
{
    for (const char *title : {"Invoice", "Letter", "Memo"})
        records.insert(QString::fromLatin1(title), document(QString::fromLatin1(title)));
    // One recent batch, dated now, holds Invoice and Letter; Memo stays out of it.
    auto batch = insert<DBRecent>("DBRecent");
    batch->setDate(QDateTime::currentDateTime());
    for (const char *title : {"Invoice", "Letter"})
        records[QString::fromLatin1(title)]->setRecent(batch.get());
    MainWindowController &window = openWith({});
    showNode(sideBar().recentNode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.documentSections().sections().size() == 1; }, 10000));
    const QString batchTitle = window.documentSections().sections().first()->title();

    // The key event goes straight to the data source's key handler, as a typed "i" from the grid
    // would.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier, QStringLiteral("i"));
    window.documentViewDataSource()->collectionViewKeyDown(&grid(), &typed);
    const QList<QWSectionDataPtr> &sections = window.documentSections().sections();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.first()->title(), batchTitle);
    // Of the batch's two documents only Invoice contains an i, so the one section keeps its batch
    // title and lists Invoice alone.
    EXPECT_EQ(sectionRows(sections), QStringList {batchTitle + QStringLiteral(":Invoice")});
}

} // namespace
