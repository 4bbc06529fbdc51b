/*
 * Drives QWSideBarOutlineView through the SideBarViewTest fixture with synthetic mouse and key
 * events and checks how the view responds. The tests cover the hover mark, selection by click, key
 * and program, right-click menus, presses that become drags, disclosure triangles, scroll-end
 * reports, and the spinner and button widgets the view places on rows. The fixture's owner counts
 * the calls the view makes to it, such as selection questions, menu requests and scroll reports.
 * Tests compare those counts before and after each event.
 */
#include "SideBarViewFixture.h"

#include "controls/QWProgressIndicator.h"
#include "controls/QWThemeImageButton.h"

#include <QScrollBar>
#include <QSignalSpy>

TEST_F(SideBarViewTest, HoverMarkMovesWithTheMouseAndStaysOffTheRows)
{
    // The node under the mouse has boolShowWarningIn set, and lastMovedIndex follows it.
    mouse(QEvent::MouseMove, centreOf(documents));
    EXPECT_TRUE(documents->boolShowWarningIn());
    EXPECT_EQ(view->lastMovedIndex(), indexOf(documents));

    mouse(QEvent::MouseMove, centreOf(trash));
    // The mark leaves documents when the mouse reaches trash.
    EXPECT_FALSE(documents->boolShowWarningIn());
    EXPECT_TRUE(trash->boolShowWarningIn());

    // Below the last row: the mark stays until another row is entered.
    mouse(QEvent::MouseMove, QPoint(20, viewport()->height() - 2));
    EXPECT_TRUE(trash->boolShowWarningIn());
    EXPECT_EQ(view->lastMovedIndex(), indexOf(trash));
}

TEST_F(SideBarViewTest, ClickingAHeaderAsksTheOwnerAndKeepsTheSelection)
{
    click(centreOf(documents));
    ASSERT_EQ(view->selectedNode(), documents.get());
    // The count is read after the first click, so only the header click is measured.
    const int asked = owner.shouldSelectAsked;

    click(centreOf(indexFolders));
    EXPECT_GT(owner.shouldSelectAsked, asked);
    // The owner is asked, yet the header does not take the selection: documents stays selected.
    EXPECT_EQ(view->selectedNode(), documents.get());
}

TEST_F(SideBarViewTest, ProgramSelectionDoesNotAskTheOwner)
{
    // A selection made from code never puts the question to the owner.
    view->selectIndex(indexOf(library));
    EXPECT_EQ(owner.shouldSelectAsked, 0);
    EXPECT_EQ(view->selectedNode(), library.get());
}

TEST_F(SideBarViewTest, ArrowKeysStepOverHeaders)
{
    view->setFocus();
    view->selectIndex(indexOf(trash));
    // Down from trash lands on folder, passing over the header between them, and Up comes straight
    // back.
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->selectedNode(), folder.get());
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_EQ(view->selectedNode(), trash.get());
}

TEST_F(SideBarViewTest, RightClickMenus)
{
    struct Case {
        const char *what;
        QWNodePtr selectedBefore; // null: nothing selected
        QWNodePtr clicked; // null: below the rows
        bool menu;
        QWNode *selectedAfter;
        int menuRows;
    };
    // A right click selects the clicked row alone when another row is selected. It gives no menu
    // on a header or when nothing is selected. Below the rows, it asks for a menu with no rows and
    // leaves the selection as it was.
    const Case cases[] = {
        {"a row with another selected: selected alone, its menu", documents, trash, true, trash.get(), 1},
        {"the selected row", trash, trash, true, trash.get(), 1},
        {"a header while a row is selected: nothing", documents, indexFolders, false, documents.get(), 0},
        {"below the rows: the menu of no row", documents, nullptr, true, documents.get(), 0},
        {"nothing selected: no menu", nullptr, trash, false, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one view, so each starts from a cleared selection and a zeroed menu
        // count.
        view->selectionModel()->clearSelection();
        if (c.selectedBefore)
            view->selectIndex(indexOf(c.selectedBefore));
        owner.menusAsked = 0;
        const QPoint at = c.clicked ? centreOf(c.clicked) : QPoint(20, viewport()->height() - 2);
        rightClick(at);
        EXPECT_EQ(owner.menusAsked, c.menu ? 1 : 0);
        if (c.menu) {
            EXPECT_EQ(owner.menuRows.size(), c.menuRows);
        }
        EXPECT_EQ(view->selectedNode(), c.selectedAfter);
        // The menu is closed so each case starts with none open.
        closeMenu();
    }
}

// Control with a click chooses rows, as everywhere on this desktop; menus
// come with the right button. Where one row is chosen at a time, it moves
// the choice and never leaves none.
TEST_F(SideBarViewTest, ControlClickChoosesTheRowAndOpensNoMenu)
{
    view->selectIndex(indexOf(documents));
    QSignalSpy shown(view.get(), &QWSideBarOutlineView::contextMenuShown);
    // Control-clicking the selected row keeps it selected rather than leaving nothing selected.
    click(centreOf(documents), Qt::ControlModifier);
    EXPECT_EQ(view->selectedNode(), documents.get());
    click(centreOf(trash), Qt::ControlModifier);
    EXPECT_EQ(view->selectedNode(), trash.get());
    // Control-clicking another row moves the choice, leaving exactly one selected row, and no menu
    // is shown or asked for.
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(owner.menusAsked, 0);
}

// A row dragged out of the side bar goes where it is dropped: the press
// that began the drag selects nothing, so the documents shown stay those of
// the row selected before. Only a click selects the row it pressed.
TEST_F(SideBarViewTest, APressThatBecomesADragLeavesTheSelection)
{
    model->setDraggable(true);
    view->setDragEnabled(true);
    const QPoint press = centreOf(trash);
    // away lies 10 pixels beyond the start-drag distance, far enough for the second move to begin
    // a drag.
    const QPoint away = press + QPoint(QApplication::startDragDistance() + 10, 0);
    const struct Case {
        const char *what;
        QAbstractItemView::SelectionMode mode;
        QWNodePtr selectedBefore;
        bool drags;
        QWNode *selectedAfter;
        QStringList dragged;
    } cases[] = {
        {"a drag where one row is chosen", QAbstractItemView::SingleSelection, documents, true, documents.get(),
            {"Trash"}},
        {"a drag where several are", QAbstractItemView::ExtendedSelection, documents, true, documents.get(), {"Trash"}},
        {"a drag of the selected row", QAbstractItemView::SingleSelection, trash, true, trash.get(), {"Trash"}},
        {"a click where one row is chosen", QAbstractItemView::SingleSelection, documents, false, trash.get(), {}},
        {"a click where several are", QAbstractItemView::ExtendedSelection, documents, false, trash.get(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view->setSelectionMode(c.mode);
        view->selectIndex(indexOf(c.selectedBefore));
        model->dragged.clear();
        const int asked = owner.shouldSelectAsked;
        mouse(QEvent::MouseButtonPress, press);
        // The press alone leaves the selection unchanged in both selection modes.
        EXPECT_EQ(view->selectedNode(), c.selectedBefore.get()) << "the press alone";
        if (c.drags) {
            // The first step is too short to drag; the standard drag of the
            // selection begins only at the second.
            moveHolding(press + QPoint(1, 0));
            moveHolding(away);
        }
        // The release comes at the drag's end or, for a click, where the press was; only the click
        // selects trash.
        mouse(QEvent::MouseButtonRelease, c.drags ? away : press);
        EXPECT_EQ(view->selectedNode(), c.selectedAfter);
        EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
        // The drag carries trash, not the row selected before it; a click leaves the list empty.
        EXPECT_EQ(model->dragged, c.dragged);
        // The owner-count check is skipped when trash was already selected.
        if (c.drags && c.selectedBefore != trash) {
            EXPECT_EQ(owner.shouldSelectAsked, asked) << "a drag asks nothing of the owner";
        }
    }
}

TEST_F(SideBarViewTest, TriangleClicksToggleOnlyFoldersWithSubFolders)
{
    const QModelIndex folderIndex = indexOf(folder);
    ASSERT_FALSE(view->isExpanded(folderIndex));
    // The click point is the centre of the triangle rect the cell computes from the row's frame.
    const QPoint triangle
        = QWSideBarImageCell::triangleButtonRectWithCellFrame(view->cellFrame(folderIndex)).center().toPoint();

    click(triangle);
    EXPECT_TRUE(view->isExpanded(folderIndex));
    click(triangle);
    EXPECT_FALSE(view->isExpanded(folderIndex));

    // Elsewhere on the row it only selects.
    click(centreOf(folder));
    EXPECT_FALSE(view->isExpanded(folderIndex));
    EXPECT_EQ(view->selectedNode(), folder.get());

    // A folder without sub-folders has no triangle to click.
    const QModelIndex missingIndex = indexOf(missing);
    // missing has no sub-folders, so clicking where its triangle would be leaves it collapsed.
    click(QWSideBarImageCell::triangleButtonRectWithCellFrame(view->cellFrame(missingIndex)).center().toPoint());
    EXPECT_FALSE(view->isExpanded(missingIndex));
}

TEST_F(SideBarViewTest, ScrollEndIsReportedOnlyForAListTallerThanTheView)
{
    // Expanding folder and shrinking the view to 90 pixels makes the list taller than the
    // viewport, so the scroll bar gets a range.
    view->expand(indexOf(folder));
    view->resize(220, 90);
    QApplication::processEvents();
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    bar->setValue(bar->maximum());
    // The report may come after setValue returns, so the test waits up to 5 seconds; exactly one
    // report arrives, at the bar's maximum.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !owner.scrollReports.isEmpty(); }, 5000));
    EXPECT_EQ(owner.scrollReports.size(), 1);
    EXPECT_EQ(owner.scrollReports.first().y(), bar->maximum());

    // Once the list fits, the scroll back to the top is not reported.
    owner.scrollReports.clear();
    // At 400 pixels the list fits and the bar's range drops to 0, and no scroll-done report is
    // left pending.
    view->resize(220, 400);
    QApplication::processEvents();
    ASSERT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(view->isScrollDonePending());
}

TEST_F(SideBarViewTest, ResetTakesRowControlsOutAndDrawingPutsThemBack)
{
    library->setBoolShowRightButton(true);
    documents->setIsBusy(true);
    // repaint() paints at once, and painting is what places the row controls on the viewport.
    view->viewport()->repaint();
    QWidget *spinner = documents->busyControl();
    QWidget *button = library->rightButton();
    ASSERT_EQ(spinner->parentWidget(), viewport());
    ASSERT_EQ(button->parentWidget(), viewport());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(button->accessibleName().isEmpty());

    // A model reset takes the spinner and the button off the viewport, while the nodes keep their
    // busy and show-button flags.
    model->resetAll();
    EXPECT_NE(spinner->parentWidget(), viewport());
    EXPECT_NE(button->parentWidget(), viewport());
    EXPECT_TRUE(documents->isBusy());
    EXPECT_TRUE(library->boolShowRightButton());

    // Expanding library and repainting lays the rows out again, and both controls are placed back.
    view->expand(indexOf(library));
    view->viewport()->repaint();
    EXPECT_EQ(documents->busyControl()->parentWidget(), viewport());
    EXPECT_EQ(library->rightButton()->parentWidget(), viewport());
}

TEST_F(SideBarViewTest, ControlsOfRowsNoLongerShownAreHidden)
{
    documents->setIsBusy(true);
    view->viewport()->repaint();
    QWidget *spinner = documents->busyControl();
    ASSERT_TRUE(spinner->isVisible());
    // Collapsing library hides the documents row, and the next paint hides its spinner even though
    // the node is still busy.
    view->collapse(indexOf(library));
    view->viewport()->repaint();
    EXPECT_FALSE(spinner->isVisible());
}

TEST_F(SideBarViewTest, RowsHaveTheSideBarHeights)
{
    // Header rows are 30 pixels tall and ordinary rows 26.
    EXPECT_EQ(view->visualRect(indexOf(library)).height(), 30);
    EXPECT_EQ(view->visualRect(indexOf(documents)).height(), 26);
}
