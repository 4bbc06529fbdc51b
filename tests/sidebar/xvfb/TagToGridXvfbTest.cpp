// A tag dragged from the second side bar's tags tree with the real pointer
// onto a document of the grid tags that document; the press that began the
// drag selects no tag, so the grid the user drops on stays the one shown.
#include "ItemGridFixture.h"
#include "SubSideBarFixture.h"

#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SubSideBarDataSource.h"
#include "testsupport/XInput.h"

#include <QDrag>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Adds the second side bar, in its own window, next to the item grid of ItemGridTest, so that one
// pointer drag can cross from a tag row to a grid item.
class TagDraggedOntoTheGrid : public ItemGridTest {
protected:
    // The side bar view goes before its data source, and both go before the grid fixture, because
    // the view uses the source's model.
    void TearDown() override
    {
        sideBarView.reset();
        sideBar.reset();
        ItemGridTest::TearDown();
    }

    // Waits for the loaded signal after initData, so the tags exist as rows before the view is
    // attached and the tree is switched.
    void showTagsTree()
    {
        sideBar = std::make_unique<SubSideBarDataSource>();
        QSignalSpy loaded(sideBar.get(), &SubSideBarDataSource::loaded);
        sideBar->initData();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, 5000));
        heights.source = sideBar.get();
        sideBarView = std::make_unique<QWSideBarOutlineView>();
        sideBarView->setSideBarDelegate(&heights);
        sideBarView->setModel(sideBar->model());
        sideBarView->setSelectionModel(sideBar->selectionModel());
        sideBarView->setDragDropMode(QAbstractItemView::DragDrop);
        sideBarView->setDragEnabled(true);
        // Placed at x 820, to the right of the grid window, which the test moves to (50, 50).
        sideBarView->setGeometry(820, 60, 240, 320);
        sideBarView->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sideBarView.get()));
        sideBar->switchByNodeType(QWNodeTypeTags);
        sideBarView->expandAll();
    }

    // Searches only the direct children of the tags root. It returns a null point when no tag has
    // that title, and the test checks for that.
    QPoint rowCentre(const QString &title) const
    {
        for (const QWNodePtr &node : sideBar->tagsRoot()->children()) {
            if (node->title() == title) {
                const QRect row = sideBarView->visualRect(sideBar->model()->indexForNode(node.get()));
                return sideBarView->viewport()->mapToGlobal(row.center());
            }
        }
        return {};
    }

    sbtest::SubSideBarRowHeights heights;
    std::unique_ptr<SubSideBarDataSource> sideBar;
    std::unique_ptr<QWSideBarOutlineView> sideBarView;
};

TEST_F(TagDraggedOntoTheGrid, TheDocumentUnderThePointerGetsTheTag)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
    build(2, {700, 400});
    view->move(50, 50);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    paintAll();
    engine().createTagByContext(QStringLiteral("red"));
    ASSERT_TRUE(mainContext().save());
    showTagsTree();
    const QPoint from = rowCentre(QStringLiteral("red"));
    ASSERT_FALSE(from.isNull()) << "the tags tree shows the tag";
    // Selecting the untagged node first gives a known selection that the drag has to leave
    // unchanged.
    sideBar->selectNodes({sideBar->untagNode()});
    ASSERT_EQ(sideBar->selectedNodes(), std::vector<QWNode *> {sideBar->untagNode()});
    // Counts every selection change from here on; the press that starts the drag must add none.
    QSignalSpy selections(sideBar->selectionModel(), &QItemSelectionModel::selectionChanged);

    // However the drag goes, it ends.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] {
        xinput::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    });
    stuck.start(10000);
    // Drops on the centre of the second item's image rectangle, mapped to screen coordinates.
    ASSERT_TRUE(xinput::drag(from, item(1)->mapToGlobal(centre(item(1), item(1)->actualImageRect())), 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !record(1)->tagObjects().isEmpty(); }, 10000));
    EXPECT_EQ(record(1)->tagObjects(), QStringList {QStringLiteral("red")});
    // The first item stays untagged, which shows the tag reached only the item under the pointer.
    EXPECT_TRUE(record(0)->tagObjects().isEmpty());
    EXPECT_EQ(selections.count(), 0) << "the drag selected a tag";
    EXPECT_EQ(sideBar->selectedNodes(), std::vector<QWNode *> {sideBar->untagNode()});
    // Lets the file writes caused by tagging finish before tear-down.
    edits->waitForFileWrites();
}

} // namespace
