/*
 * Drives the main window over a seeded library in the dark theme and checks the grid. It covers
 * section headers with their titles and counts, clearing the selection on empty space, each
 * board's tiles, colour labels and tags chosen on an item reaching the store and the file, folding
 * and selecting sections from a header, and when the second side bar opens. SetUp waits for the
 * window to restore its last state, then fixes the sort order and item scale and shows Documents.
 * TearDown destroys the controller before the base teardown runs.
 */
#include "RoadFixture.h"

#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/DocumentViewDataSource.h"
#include "app/MainWindowController.h"
#include "browser/QWSectionItemView.h"
#include "browser/QWSectionView.h"
#include "collectionview/QWCollectionItemView.h"
#include "collectionview/QWCollectionView.h"
#include "controls/QWSplitView.h"
#include "database/DBHelper.h"
#include "documents/NodeDocuments.h"
#include "inspector/ItemTagPopover.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The main window showing a seeded library's Documents node: the grid's
// sections come with their headers, which fold and select the very
// sections the window keeps.
class DocumentGridTest : public RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
        // Six titles over three first letters in mixed case. With the sort set below, the first
        // test expects them grouped as A 3, B 2 and C 1.
        for (const char *title : {"apple", "Avocado", "atlas", "banana", "Blueberry", "cherry"})
            document(QString::fromLatin1(title));
        controller = std::make_unique<MainWindowController>(new AppMenuController);
        controller->window()->resize(1000, 680);
        controller->window()->show();
        // The restoredLastState signal may already have fired; the test waits for it, up to five
        // seconds, only when the controller is not yet restored.
        if (!controller->isRestored()) {
            QSignalSpy restored(controller.get(), &MainWindowController::restoredLastState);
            ASSERT_TRUE(restored.wait(5000));
        }
        // The sort is set after the restore wait, so these values are the ones in force when
        // Documents is shown below.
        QWDataSourceSortManager &sort = QWDataSourceSortManager::shareDataSourceSortManager();
        sort.setGroupSortType(1);
        sort.setGroupAscending(true);
        sort.setFileSortType(1);
        sort.setFileAscending(true);
        // Small items, so that every section is on screen.
        QWViewSizeManager::viewSizeManager().setItemScale(QWViewSizeManager::kMinimumScale);
        NodeContent documents;
        documents.nodeType = QWNodeTypeDocuments;
        documents.title = QStringLiteral("Documents");
        // Documents is shown by calling the controller's node-change handler directly. Queued
        // events are then run so the grid lays out.
        controller->onSideBarNodeChange(documents);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        controller.reset();
        RoadTest::TearDown();
    }

    QWCollectionView &grid() const { return *controller->collectionView(); }
    QWSectionView *header(qint64 section) const
    {
        // Null when the section has no view or its view is not a QWSectionView.
        return qobject_cast<QWSectionView *>(grid().sectionViewWithIndex(section));
    }
    // A left click at a point of a header, y measured from its top.
    static void click(QWSectionView *section, QPointF point)
    {
        // The point is rounded to whole pixels and sent to the header's own widget, so its
        // coordinates are the header's.
        QTest::mouseClick(section->headerView(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    }

    std::unique_ptr<MainWindowController> controller;
};

TEST_F(DocumentGridTest, SectionsShowTheirTitlesAndCountsInHeaders)
{
    const QStringList expected {"A 3", "B 2", "C 1"};
    QStringList shown;
    // The section count comes from the grid's data source.
    for (qint64 s = 0; s < grid().dataSource()->collectionViewSectionCount(&grid()); ++s) {
        QWSectionView *section = header(s);
        ASSERT_NE(section, nullptr) << "section " << s << " has no header";
        ASSERT_NE(section->headerView(), nullptr);
        EXPECT_TRUE(section->headerView()->isVisible());
        // Each header's accessible name equals its section's title.
        EXPECT_EQ(section->headerView()->accessibleName(), section->sectionData()->title());
        shown.append(
            QStringLiteral("%1 %2").arg(section->sectionData()->title()).arg(section->sectionData()->itemCount()));
    }
    EXPECT_EQ(shown, expected);
    // The header draws the window's own record, not a copy of it.
    EXPECT_EQ(header(0)->sectionData(), controller->documentSections().sections().first());

    // The folder is created first, because saving the screenshot fails without it.
    QDir().mkpath(QStringLiteral(APP_GRAB_DIR));
    EXPECT_TRUE(controller->window()->grab().save(QStringLiteral(APP_GRAB_DIR "/main-window-documents-dark.png")));
}

// A click on no item clears the selection, wherever the empty space is:
// beside an item's picture, between sections or below the last one.
TEST_F(DocumentGridTest, AClickOnEmptySpaceClearsTheSelection)
{
    QWidget *viewport = grid().viewport();
    const auto firstItem
        = [&] { return static_cast<QWSectionItemView *>(grid().itemViewWithIndexSet(QWSectionIndexSet(0, 0))); };
    ASSERT_NE(firstItem(), nullptr);
    const auto pressAt = [&](QPoint viewportPoint) {
        // Clicks the child widget under the point, or the viewport when there is none, so the
        // event reaches the widget a real click would hit.
        QWidget *target = viewport->childAt(viewportPoint);
        if (!target)
            target = viewport;
        const QPoint local = target->mapFrom(viewport, viewportPoint);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, local);
    };
    // The first item's rectangle in viewport coordinates, which places two of the three points.
    const QRect item(firstItem()->mapTo(viewport, QPoint()), firstItem()->size());
    // Four pixels above the viewport's bottom, thirty from its right edge at the item's row, and
    // one pixel in from the item's top-left corner.
    const QList<std::pair<const char *, QPoint>> empties {
        {"below the last section", QPoint(viewport->width() / 2, viewport->height() - 4)},
        {"right of the last item of a row", QPoint(viewport->width() - 30, item.center().y())},
        {"at the item's corner, outside its picture", item.topLeft() + QPoint(1, 1)},
    };
    for (const auto &[where, point] : empties) {
        SCOPED_TRACE(where);
        // The selection is set again before each point, so every click starts with exactly one
        // selected item.
        grid().selectItemIndexWithSectionIndexSet(QWSectionIndexSet(0, 0));
        ASSERT_EQ(grid().selectedIndexs().size(), 1);
        pressAt(point);
        EXPECT_TRUE(grid().selectedIndexs().isEmpty());
        EXPECT_FALSE(firstItem()->selected());
    }
}

struct BoardCase {
    const char *name;
    int nodeType;
    const char *tileClass;
};

// Each board fills the grid with its own tiles, one per group.
TEST_F(DocumentGridTest, EveryBoardShowsItsTiles)
{
    // A flagged document with a creation date and an author is added and saved, so each board
    // below has at least one group to draw.
    auto flaggedFile = document(QStringLiteral("flagged"));
    flaggedFile->metadata()->setLabel(2);
    flaggedFile->metadata()->setDateCreated(QDateTime(QDate(2025, 4, 2), QTime(9, 0)));
    flaggedFile->addAuthorsObject(DataBaseEngine::dataBaseEngine().createAuthorByContext(QStringLiteral("Ada")).get());
    DataBaseEngine::dataBaseEngine().save();
    QDir().mkpath(QStringLiteral(APP_GRAB_DIR));
    // For each board the node type is switched. Every visible item view must then be of that
    // board's tile class, compared by class name, and be visible.
    for (const BoardCase &board : {BoardCase {"flagged", QWNodeTypeFlagged, "QWSectionFlagItemView"},
             BoardCase {"file-types", QWNodeTypeFileType, "QWSectionFileTypeItemView"},
             BoardCase {"authors", QWNodeTypeAuthor, "QWSectionAuthorItemView"},
             BoardCase {"document-dates", QWNodeTypeDocumentDate, "QWSectionDateItemView"}}) {
        SCOPED_TRACE(board.name);
        NodeContent node;
        node.nodeType = board.nodeType;
        controller->onSideBarNodeChange(node);
        QCoreApplication::processEvents();
        const QList<QWCollectionItemView *> tiles = grid().visibleItemViews();
        ASSERT_FALSE(tiles.isEmpty());
        for (QWCollectionItemView *tile : tiles) {
            EXPECT_STREQ(tile->metaObject()->className(), board.tileClass);
            EXPECT_TRUE(tile->isVisible());
        }
        EXPECT_TRUE(controller->window()->grab().save(
            QStringLiteral(APP_GRAB_DIR "/board-%1-dark.png").arg(QLatin1String(board.name))));
    }
}

// The window hands what the user chooses on an item to its document edits,
// which store it; once the window is gone no item view reaches them.
TEST_F(DocumentGridTest, AColourLabelChosenOnAnItemIsStoredThroughTheWindow)
{
    // Colour label 4 goes through the item's own handler. A separate main-queue context on the
    // same coordinator then reads the record back, so the label is checked as stored.
    auto *item = qobject_cast<QWSectionItemView *>(grid().itemViewWithIndexSet(QWSectionIndexSet(0, 0)));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->itemData()->data(), nullptr);
    const platform::objectstore::ObjectID document = item->itemData()->data()->objectID();
    item->onFlagChange(4);
    auto reader = platform::objectstore::ManagedObjectContext::create(
        platform::objectstore::ConcurrencyType::MainQueue, DataBaseEngine::dataBaseEngine().coordinator());
    const auto stored = recordCast<DBFileInfo>(reader->existingObjectWithID(document));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->metadata()->label(), 4);

    // Once the controller is destroyed, the item view hooks hold no document edits function.
    controller.reset();
    EXPECT_FALSE(QWSectionItemView::hooks().editDocuments);
}

// Tags typed in an item's tag pop-over show on the item at once, are
// stored through the window's document edits and reach the file through
// their writer; Return closes the pop-over and the item forgets it.
TEST_F(DocumentGridTest, TagsTypedInAnItemsPopoverReachTheRecordAndTheFile)
{
    // The tag editor hook must be installed by the window before an item can open its pop-over.
    ASSERT_TRUE(QWSectionItemView::hooks().showTagEditor);
    auto *item = qobject_cast<QWSectionItemView *>(grid().itemViewWithIndexSet(QWSectionIndexSet(0, 0)));
    ASSERT_NE(item, nullptr);
    DBFileInfo *record = item->itemData()->data().get();
    ASSERT_NE(record, nullptr);
    // An empty file is created at the record's path, so the tag writer has a file to write the
    // tags to.
    const QString path = DBHelper::CombinFileAbsolutePath(record);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The pop-over is anchored at the item's rectangle in global coordinates.
    ItemTagPopover *popover = ItemTagPopover::show(item, item->rect().translated(item->mapToGlobal(QPoint())));
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->popover()->isVisible());
    QWidget *keys = popover->controller()->tagEditView()->textView();
    // The comma ends the tag, so work is committed without pressing Return.
    QTest::keyClicks(keys, QStringLiteral("work,"));
    EXPECT_EQ(item->itemData()->tagObjects(), QStringList {"work"});
    QStringList stored;
    for (const DBTag *tag : record->tags())
        stored.append(tag->name());
    EXPECT_EQ(stored, QStringList {"work"});
    // Waits for the pending file writes, so that reading the file's tags sees them.
    controller->documentEdits().waitForFileWrites();
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {"work"});

    // A QPointer, since Return may delete the window; a null pointer and a hidden window both
    // count as closed.
    QPointer<MAAttachedWindow> window = popover->popover();
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_FALSE(item->isTagEditorShown());
}

TEST_F(DocumentGridTest, TheTriangleFoldsTheSectionTheLayoutReads)
{
    QWSectionView *first = header(0);
    ASSERT_NE(first, nullptr);
    for (qint64 item = 0; item < 3; ++item)
        ASSERT_NE(grid().itemViewWithIndexSet(QWSectionIndexSet(0, item)), nullptr);
    const QRectF triangle = QWSectionView::kTriangleRect;
    // The triangle rectangle is measured from the header's bottom, so its centre's y is flipped.
    // For a header 30 high and a centre at y 10, the click lands at y 20.
    click(first, {triangle.center().x(), first->headerView()->height() - triangle.center().y()});
    // The fold is read both from the window's own section record and from the data source. The
    // section's three item views must then be gone from the grid.
    EXPECT_FALSE(controller->documentSections().sections().first()->isExpand());
    DocumentViewDataSource &source = *controller->documentViewDataSource();
    EXPECT_FALSE(source.collectionViewSectionIsExpand(&grid(), 0));
    for (qint64 item = 0; item < 3; ++item)
        EXPECT_EQ(grid().itemViewWithIndexSet(QWSectionIndexSet(0, item)), nullptr)
            << "item " << item << " still shows";
    EXPECT_TRUE(grid().selectedIndexs().isEmpty()) << "folding selects nothing";
}

TEST_F(DocumentGridTest, AClickBesideTheTriangleSelectsTheWholeSection)
{
    QWSectionView *second = header(1);
    ASSERT_NE(second, nullptr);
    // The click lands at the header's centre, away from the triangle. Both items of section B
    // become selected and the section stays expanded.
    click(second, {second->headerView()->width() / 2.0, second->headerView()->height() / 2.0});
    EXPECT_EQ(grid().selectedIndexs(), (QList<QWSectionIndexSet> {QWSectionIndexSet(1, 0), QWSectionIndexSet(1, 1)}));
    EXPECT_TRUE(controller->documentSections().sections().at(1)->isExpand());
}

TEST_F(DocumentGridTest, AHeaderSelectsNothingWhereSelectionIsOff)
{
    // With selection turned off on the grid, the same kind of click at the header's centre selects
    // nothing.
    grid().setAllowSelection(false);
    QWSectionView *first = header(0);
    ASSERT_NE(first, nullptr);
    click(first, {first->headerView()->width() / 2.0, first->headerView()->height() / 2.0});
    EXPECT_TRUE(grid().selectedIndexs().isEmpty());
}

} // namespace

TEST_F(DocumentGridTest, OnlyTagsAndCollectionsOpenTheSecondSideBarWhichKeepsItsWidth)
{
    // Documents leaves the second side bar collapsed; Tags opens it, and its first pane is then
    // set to 260 wide.
    QWSplitView &second = *controller->subSideBarSplitView();
    EXPECT_FALSE(second.isExpand()) << "Documents gives the second side bar's room to the grid";

    const auto show = [&](int nodeType) {
        NodeContent node;
        node.nodeType = nodeType;
        controller->onSideBarNodeChange(node);
        QCoreApplication::processEvents();
    };
    show(QWNodeTypeTags);
    ASSERT_TRUE(second.isExpand());
    second.setSizes({260, second.width() - 261});
    QCoreApplication::processEvents();
    // The width after layout, which may differ from the 260 asked for, is the value compared
    // later.
    const int opened = second.sizes().first();

    // Each other node type is reached from Collections, which opens the bar. It must close the bar
    // while the stored sub side bar width keeps the opened value.
    for (int other : {int(QWNodeTypeTrash), int(QWNodeTypeImporting), int(QWNodeTypeFolder)}) {
        show(QWNodeTypeCollections);
        ASSERT_TRUE(second.isExpand());
        show(other);
        EXPECT_FALSE(second.isExpand()) << "node type " << other;
        EXPECT_EQ(AppSettings::subLeftSideBarWidth(), opened);
    }
    show(QWNodeTypeTags);
    // Showing Tags again reopens the bar at that same width.
    EXPECT_EQ(second.sizes().first(), opened);
}
