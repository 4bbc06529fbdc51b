/*
 * Tests that drive a QWCollectionView built by CollectionFixture from TableCollection sections,
 * with the table acting as both data source and delegate. They cover the frame and the placement
 * of item and header views, the reuse pool, saving and restoring scroll state, visible sections,
 * scrolling and hit testing. They also cover bad counts from a source, out-of-range pairs,
 * painting and the keyboard focus ring. Each test starts with build(), and item views are counted
 * through TitleItemView::alive after flushDeletes() has run.
 */
#include "collectionfixture/CollectionFixture.h"
#include "collectionview/QWCollectionSectionView.h"

#include "testsupport/WidgetGrab.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

namespace {

using CollectionView = CollectionFixture;

// Each collaborator is removed in turn while the others are present, so each empty frame can only
// come from the one that is missing.
TEST_F(CollectionView, MissingCollaboratorsGiveAZeroFrameAndNothingShown)
{
    build({});
    EXPECT_EQ(view->frame(), QRectF()) << "no content height";
    EXPECT_TRUE(view->visibleItemViews().isEmpty());
    view->setDataSource(nullptr);
    // Sections are filled before the reload, so the empty frame is due to the missing data source
    // and not to missing content.
    table->sections = TableCollection::makeSections(2, 5);
    view->reloadData();
    EXPECT_EQ(view->frame(), QRectF()) << "no data source";
    view->setDataSource(table.get());
    view->setDelegate(nullptr);
    view->reloadData();
    EXPECT_EQ(view->frame(), QRectF()) << "no delegate";
    EXPECT_TRUE(view->visibleItemViews().isEmpty());
}

// One section of 9 items is 3 rows, and 335 points of section plus a 26-point header gives 361
// points, less than the 400-point viewport, so the frame takes the viewport's height. Adding 539
// points of padding makes 900 points, and the frame's y becomes 900 - 400 = 500. The rectangle
// passed to setFrame has no effect on either result.
TEST_F(CollectionView, FrameIsNeverShorterThanTheViewportAndIgnoresWhatItIsGiven)
{
    build(TableCollection::makeSections(1, 9));
    EXPECT_EQ(view->frame(), QRectF(0, 0, 500, 400)) << "content of 361 points";
    table->bottomPadding = 539;
    view->setFrame(QRectF(5, 5, 10, 10));
    EXPECT_EQ(view->frame(), QRectF(0, 500, 500, 900)) << "content taller by 500";
}

// Item 0's top edge sits 5 points below the top of its 335-point section, so with the 26-point
// header above it lands at widget y 31. Its x of 26 is the grid's first column.
TEST_F(CollectionView, ItemsAndHeaderAreConvertedFromContentCoordinates)
{
    build(TableCollection::makeSections(1, 9));
    const QWCollectionItemView *first = view->itemViewWithIndexSet({0, 0});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->geometry(), QRect(26, 31, 100, 100)) << "below the header and the top margin";
    EXPECT_EQ(view->visibleItemViews().size(), 9);
    const QWCollectionSectionView *section = view->sectionViewWithIndex(0);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->headerView()->geometry(), QRect(0, 0, 400, 26));
    expectViewsWhereTheirItemsAre();
}

// With 40 items the section is far taller than the viewport, so after scrolling by 300 its top has
// gone above the view, yet the header stays at widget y 0.
TEST_F(CollectionView, PinnedHeaderFollowsTheTopOfTheVisibleArea)
{
    build(TableCollection::makeSections(2, 40));
    view->verticalScrollBar()->setValue(300);
    const QWCollectionSectionView *section = view->sectionViewWithIndex(0);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->headerView()->geometry().top(), 0) << "pinned while its section scrolls under it";
    expectViewsWhereTheirItemsAre();
}

// The section view is still created when the delegate answers no layout manager, but it holds no
// items, and hit testing finds nothing either.
TEST_F(CollectionView, SectionWithoutLayoutManagerShowsNoItems)
{
    build(TableCollection::makeSections(1, 9));
    table->answersLayoutManager = false;
    view->reloadData();
    EXPECT_NE(view->sectionViewWithIndex(0), nullptr);
    EXPECT_TRUE(view->visibleItemViews().isEmpty());
    QWSectionIndexSet pair;
    EXPECT_FALSE(view->itemIndexSetWithPoint(QPointF(50, 300), &pair));
}

// Folding goes through updateLayout, as the header's triangle does: the
// selection loses the folded items, drawn or not, and says so.
TEST_F(CollectionView, CollapsingASectionDropsItsViewsAndItsSelection)
{
    build(TableCollection::makeSections(2, 4));
    view->selectItemIndexWithSectionIndexSets({{0, 1}, {1, 0}});
    flushDeletes();
    // The count is taken after the selection's deferred deletes are flushed, so the only change
    // measured is the one caused by folding.
    const int before = TitleItemView::alive;
    table->selectionNotices = 0;
    table->collapsed.insert(0);
    view->updateLayout();
    flushDeletes();
    EXPECT_EQ(view->itemViewWithIndexSet({0, 1}), nullptr);
    // Section 0 has four items, and all four views are gone from the live count rather than
    // sitting in the reuse pool.
    EXPECT_EQ(TitleItemView::alive, before - 4) << "the collapsed items' views are deleted, not pooled";
    EXPECT_EQ(view->selectedIndexs(), (QList<QWSectionIndexSet> {{1, 0}}));
    EXPECT_GT(table->selectionNotices, 0);
}

// A view class that is never dequeued has no pool.
class NeverDequeuedView : public TitleItemView {
public:
    using TitleItemView::TitleItemView;
};

// All 52 views are returned to one pool that holds 51, so one is deleted. The next two dequeues
// give back views.first() and then views.at(1), which means the oldest view comes out first.
TEST_F(CollectionView, PoolsKeepAtMost51ViewsOldestFirst)
{
    build({});
    QList<TitleItemView *> views;
    for (int i = 0; i < 52; ++i)
        views.append(view->dequeueReusableWithClass<TitleItemView>());
    for (TitleItemView *item : views)
        view->removeSubViewToReusable(item);
    flushDeletes();
    EXPECT_EQ(TitleItemView::alive, 51) << "the 52nd view is discarded";
    EXPECT_EQ(view->dequeueReusableWithClass<TitleItemView>(), views.first());
    EXPECT_EQ(view->dequeueReusableWithClass<TitleItemView>(), views.at(1));

    // NeverDequeuedView is a TitleItemView, so it adds to the live count. The count falling back
    // to 51 shows the view was deleted instead of being pooled under its own class.
    auto *stranger = new NeverDequeuedView(view->viewport());
    view->removeSubViewToReusable(stranger);
    flushDeletes();
    EXPECT_EQ(TitleItemView::alive, 51);
}

TEST_F(CollectionView, ScrollStateKeepsTheSameItemsInViewWhenContentGrows)
{
    build(TableCollection::makeSections(3, 30));
    // Restoring before anything has been saved leaves the scroll position at 0.
    view->restoreBeforeScrollState();
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "nothing saved, nothing restored";
    view->verticalScrollBar()->setValue(500);
    const QRectF before = view->visibleRect();
    const QList<QWSectionIndexSet> shown = view->visibleItemIndexSets();
    view->saveScrollState();
    // Because the view's rects run upwards, extra content makes the visible rect's y grow by the
    // same 100 points, and the same items stay in view.
    table->bottomPadding = 100;
    view->updateLayout();
    EXPECT_EQ(view->visibleRect().y(), before.y() + 100);
    EXPECT_EQ(view->visibleItemIndexSets(), shown);
    expectViewsWhereTheirItemsAre();
}

// Sections are taller than the viewport: one at the top, two across a
// boundary, the last at the end.
TEST_F(CollectionView, VisibleSectionsAreThoseTheViewportMeets)
{
    build(TableCollection::makeSections(3, 30));
    using Pairs = QList<QWSectionIndexSet>;
    // Visible sections are reported as pairs whose item index is 0.
    EXPECT_EQ(view->visibleSectionIndexSets(), Pairs({{0, 0}}));
    // The view's rects run upwards; the scroll bar counts from the top.
    const double sectionTop = view->viewRectToWidget(view->itemRectWithSectionIndexSet({1, 0})).y();
    // sectionTop is taken at scroll 0, so it equals the content offset of section 1's first item.
    // Scrolling to sectionTop - 200 puts that item 200 points down a 400-point viewport, with
    // section 0 still showing above it.
    view->verticalScrollBar()->setValue(int(sectionTop) - 200);
    EXPECT_EQ(view->visibleSectionIndexSets(), Pairs({{0, 0}, {1, 0}}));
    // At the maximum scroll position only the last section, section 2, is left in view.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_EQ(view->visibleSectionIndexSets(), Pairs({{2, 0}}));
    build({});
    EXPECT_TRUE(view->visibleSectionIndexSets().isEmpty());
}

TEST_F(CollectionView, ScrollingAnItemIntoViewMovesTheLeast)
{
    build(TableCollection::makeSections(3, 30));
    view->scrollItemWithSectionIndexSet({0, 2});
    // The scroll position stays at 0 because item {0, 2} is already wholly inside the viewport.
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "already wholly visible";
    const QRectF target = view->itemRectWithSectionIndexSet({2, 29});
    view->scrollItemWithSectionIndexSet({2, 29});
    // In upward coordinates the item's y is its bottom edge, so scrolling down brings the item's
    // bottom level with the visible bottom and no further.
    EXPECT_EQ(view->visibleRect().y(), target.y()) << "its bottom on the visible bottom";
    EXPECT_NE(view->itemViewWithIndexSet({2, 29}), nullptr);
    view->scrollItemWithSectionIndexSet({0, 0});
    // Scrolling back up aligns the item's top with the visible top, the nearer edge in that
    // direction.
    EXPECT_EQ(
        view->visibleRect().y() + view->visibleRect().height(), view->itemRectWithSectionIndexSet({0, 0}).bottom());
    EXPECT_EQ(view->itemRectWithSectionIndexSet({7, 0}), QRectF()) << "no such section";
}

TEST_F(CollectionView, PointsOnHeadersAndGapsHitNoItem)
{
    build(TableCollection::makeSections(1, 9));
    // Item 0 spans x 26..126, view y 269..369; the header spans 374..400.
    const std::pair<QPointF, bool> cases[]
        = {{{30, 300}, true}, {{30, 390}, false}, {{130, 300}, false}, {{30, 262}, false}, {{5, 300}, false}};
    for (const auto &[point, hits] : cases) {
        QWSectionIndexSet pair;
        EXPECT_EQ(view->itemIndexSetWithPoint(point, &pair), hits) << point.x() << "," << point.y();
    }
}

// Sources that answer nonsense.
class HostileTable : public TableCollection {
public:
    using TableCollection::TableCollection;
    // By default the counts are negative and the content height is zero.
    qint64 sectionAnswer = -3;
    qint64 itemAnswer = -7;
    double heightAnswer = 0;
    qint64 collectionViewSectionCount(QWCollectionView *) override { return sectionAnswer; }
    qint64 collectionViewItemCount(QWCollectionView *, qint64) override { return itemAnswer; }
    double collectionViewContentHeight(QWCollectionView *view) override
    {
        // The base class still runs, and its answer is replaced by heightAnswer.
        TableCollection::collectionViewContentHeight(view);
        return heightAnswer;
    }
};

TEST_F(CollectionView, NonsenseCountsAndHeightsDegradeQuietly)
{
    build({});
    HostileTable hostile(TableCollection::makeSections(3, 5), &layout);
    view->setDataSource(&hostile);
    view->setDelegate(&hostile);
    // Each height, whether zero, negative, NaN or huge, is paired with the negative counts.
    // Reloading, selecting all and scrolling to the end must then leave nothing selected and
    // nothing shown.
    const double heights[] = {0, -1, std::nan(""), 1e12, 5e9};
    for (double height : heights) {
        hostile.heightAnswer = height;
        view->reloadData();
        view->selectAll();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        EXPECT_TRUE(view->selectedIndexs().isEmpty());
        EXPECT_TRUE(view->visibleItemViews().isEmpty());
    }
    // More sections than frames: the missing ones are never shown.
    hostile.sectionAnswer = 10;
    hostile.itemAnswer = 5;
    hostile.heightAnswer = 2000;
    view->reloadData();
    for (const QWSectionIndexSet &pair : view->visibleItemIndexSets())
        EXPECT_LT(pair.sectionIndex(), 3);
    view->selectAll();
    // 10 sections times 5 items makes 50, so select-all counts every pair the data source claims,
    // including sections that are never shown.
    EXPECT_EQ(view->selectedIndexs().size(), 50);
    // hostile lives on the stack while the view belongs to the fixture, so the view is detached
    // before hostile is destroyed.
    view->setDataSource(nullptr);
    view->setDelegate(nullptr);
}

} // namespace

namespace {

TEST_F(CollectionView, PairsOutOfRangeNeitherScrollNorSelectPhantoms)
{
    build(TableCollection::makeSections(3, 30));
    view->verticalScrollBar()->setValue(200);
    for (const QWSectionIndexSet &pair :
        {QWSectionIndexSet(99, 0), QWSectionIndexSet(0, 9999), QWSectionIndexSet(-1, -1)}) {
        // Section 99, item 9999 and a negative pair must neither move the scroll position away
        // from 200 nor produce a view.
        view->selectItemIndexWithSectionIndexSet(pair);
        view->updateDisplayWithIndexSet(pair);
        EXPECT_EQ(view->verticalScrollBar()->value(), 200) << pair.description().toStdString();
        EXPECT_EQ(view->itemViewWithIndexSet(pair), nullptr);
    }
    // A Shift range from an anchor past the section's end stops at its end.
    view->selectItemIndexWithSectionIndexSets({{0, 9999}});
    view->verticalScrollBar()->setValue(0);
    // Only the global position is filled in. Widget point (30, 40) lies inside item {0, 0}, which
    // spans x 26..126 and y 31..131.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(), view->viewport()->mapToGlobal(QPointF(30, 40)),
        Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    view->doSelectViewItemWithEvent(&press);
    EXPECT_EQ(view->selectedIndexs().size(), 1 + 30) << "the anchor and the section's 30 items";
}

TEST_F(CollectionView, PaintsItemsWhereTheyAreAtBothPixelRatios)
{
    build(TableCollection::makeSections(1, 9));
    // The image is sized in physical pixels, so the sampled points are scaled by the same ratio.
    for (const qreal ratio : {1.0, 2.0}) {
        QImage image(view->viewport()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        view->viewport()->render(&image);
        image.save(QStringLiteral("%1/collection-grid-%2x.png").arg(COLLECTION_GRAB_DIR).arg(ratio));
        // Item 0's frame starts at (26, 31); the section behind it is light grey.
        EXPECT_EQ(image.pixelColor(QPoint(60, 31) * ratio), QColor(Qt::darkGray)) << ratio;
        EXPECT_EQ(image.pixelColor(QPoint(20, 200) * ratio), QColor(245, 245, 245)) << ratio;
    }
}

// Focus the keyboard brings into the view shows as a ring around it, in a
// light and a dark window at both pixel ratios; focus brought by a click,
// or gone elsewhere, shows none.
TEST_F(CollectionView, KeyboardFocusShowsARingAroundTheView)
{
    build(TableCollection::makeSections(1, 9));
    QWidget window;
    auto *field = new QLineEdit(&window);
    field->setGeometry(0, 0, 100, 20);
    view->setParent(&window);
    view->move(0, 30);
    // The guard is declared after the window, so it runs first. It takes the fixture's view out of
    // the window before the window's destruction would delete it as a child.
    const auto giveBack = qScopeGuard([this] { view->setParent(nullptr); });
    window.resize(view->width(), view->height() + 30);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Left of the items, in the section's ground, inside what the window's
    // dividers may cover.
    const QPoint edge = view->viewport()->mapTo(view.get(), QPoint(3, 200));
    const auto ringShown = [&](qreal ratio) {
        const QColor shown = testsupport::renderAt(*view, ratio).pixelColor(edge * ratio);
        // Both highlights have blue more than 100 above red (220 - 10 and 255 - 60), while neither
        // ground does, so this separates the ring from the background.
        return shown.blue() - shown.red() > 100;
    };
    const struct {
        const char *name;
        QColor ground;
        QColor highlight;
    } themes[]
        = {{"light", QColor(236, 236, 236), QColor(10, 96, 220)}, {"dark", QColor(44, 44, 46), QColor(60, 140, 255)}};
    for (const auto &theme : themes) {
        SCOPED_TRACE(theme.name);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, theme.ground);
        palette.setColor(QPalette::Highlight, theme.highlight);
        window.setPalette(palette);
        field->setFocus();
        // Tabbing out of the line edit gives the view keyboard focus, unlike the mouse click
        // further down.
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_TRUE(view->hasFocus());
        for (const qreal ratio : {1.0, 2.0}) {
            testsupport::renderAt(*view, ratio)
                .save(QStringLiteral("%1/collection-focus-%2-%3x.png")
                          .arg(QLatin1String(COLLECTION_GRAB_DIR), QLatin1String(theme.name))
                          .arg(ratio));
            EXPECT_TRUE(ringShown(ratio)) << ratio;
        }
        QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(field->hasFocus());
        // After Backtab the focus is back in the line edit, and the ring is checked again at ratio
        // 1 only.
        EXPECT_FALSE(ringShown(1)) << "the keyboard left";
        // A click inside the viewport focuses the view by mouse, and in that case no ring is
        // expected.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, 300));
        ASSERT_TRUE(view->hasFocus());
        EXPECT_FALSE(ringShown(1)) << "a click shows where the keyboard went";
    }
}

} // namespace
