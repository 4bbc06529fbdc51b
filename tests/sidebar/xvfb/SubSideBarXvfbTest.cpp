/*
 * Drives the second side bar's outline view with the real X pointer and keyboard, then checks what
 * the data source and the stored nodes end up with. The fixture loads the data source, gives a
 * view its model, selection model and signals, shows and activates it, and switches to one tree.
 * Owner acts as the view's delegate and passes menu requests and drop checks on to the data source
 * that show() gives it. Each test stores its nodes before calling show(), drags or clicks rows
 * through xinput, and polls until the result appears. Every test skips itself when the platform is
 * not xcb.
 */
#include "SubSideBarFixture.h"

#include "import/ImportRequest.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "testsupport/FileDragSource.h"
#include "testsupport/XInput.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

using namespace sbtest;

// Answers the view as the window does: row heights, menus and drops judged
// with their event.
struct Owner : SubSideBarRowHeights {
    // Tells the view that this delegate supplies context menus, so the right-button test has a
    // menu to find.
    bool providesContextMenus() const override { return true; }
    // Turns each selected index into its node, keeping the order, and lets the data source build
    // the menu for those nodes; show() sets source before any row can be clicked.
    QMenu *outlineViewMenuByIndexSet(QWSideBarOutlineView *view, const QModelIndexList &rows) override
    {
        std::vector<QWNode *> nodes;
        for (const QModelIndex &row : rows)
            nodes.push_back(nodeFromIndex(row));
        return source->menuForRows(nodes, view);
    }
    // With perform false the drop is only judged, and the data source's proposed operation is
    // returned as it stands. With perform true the drop is carried out, and the answer is the
    // event's own action on success or IgnoreAction when the data source declines.
    std::optional<Qt::DropAction> outlineViewDrop(
        QWSideBarOutlineView *, const QDropEvent &event, QWNode *proposed, int childIndex, bool perform) override
    {
        // Both phases build the request from the event in the same way, so validation and
        // acceptance see the same dragged data.
        const SideBarDropRequest request = SideBarDropRequest::fromEvent(event);
        if (!perform)
            return source->validateDrop(request, proposed, childIndex).operation;
        return source->acceptDrop(request, proposed, childIndex) ? event.dropAction() : Qt::IgnoreAction;
    }
};

// Shows a real, active outline view over the loaded data source; the view is owned here and
// released before the base fixture tears down.
class SubSideBarUnderPointer : public SubSideBarFixture {
protected:
    // The order matters: the data is loaded and handed to the owner before the view gets its
    // delegate and model. The tree is switched only once the window is exposed and active, and
    // expandAll runs last so nested rows are visible when their centres are computed.
    void show(int tree)
    {
        loadSub();
        owner.source = sub.get();
        view = std::make_unique<QWSideBarOutlineView>();
        view->setSideBarDelegate(&owner);
        view->setModel(sub->model());
        view->setSelectionModel(sub->selectionModel());
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->setDragEnabled(true);
        // The data source asks for expansion and for single or extended selection through signals;
        // the view follows both, and the Control-click test relies on extended selection.
        QObject::connect(sub.get(), &SubSideBarDataSource::expandRequested, view.get(), &QTreeView::expand);
        QObject::connect(sub.get(), &SubSideBarDataSource::multipleSelectionChanged, view.get(), [this](bool several) {
            view->setSelectionMode(several ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        });
        view->setGeometry(100, 100, 240, 320);
        view->show();
        // The real pointer only reaches a mapped window and modifier keys only an active one, so
        // both waits come before any xinput use.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        sub->switchByNodeType(tree);
        view->expandAll();
    }

    // The view uses the data source's model and selection model, so it is destroyed before the
    // base tear-down releases them.
    void TearDown() override
    {
        view.reset();
        SubSideBarFixture::TearDown();
    }

    // xinput works in screen coordinates; the row rectangle is in viewport coordinates, so it is
    // mapped through the viewport rather than the view.
    QPoint centreOf(const QString &row) const
    {
        const QRect rect = view->visualRect(sub->model()->indexForNode(subNode(row)));
        return view->viewport()->mapToGlobal(rect.center());
    }

    // Drags with the real pointer; a drag still under way after ten seconds
    // is ended with Escape, so that a refused drop cannot hold the test.
    bool dragRow(const QString &row, QPoint to)
    {
        // This timer can fire only while this thread processes events, and it is destroyed on
        // return, so a drag that has finished is never followed by a stray Escape.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] {
            xinput::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        });
        stuck.start(10000);
        // Reports only whether the pointer movement succeeded; the caller checks the outcome of
        // the drop.
        const bool dragged = xinput::drag(centreOf(row), to);
        // Gives the view a moment to finish the drop before the caller starts polling.
        QTest::qWait(200);
        return dragged;
    }

    // The view holds this delegate by pointer; view is declared later, so it is destroyed first
    // even without TearDown.
    Owner owner;
    std::unique_ptr<QWSideBarOutlineView> view;
};

// Dropping Taxes on the middle of Garden nests it: the stored parent changes and the outline
// indents it two more spaces, "    Taxes" under "  Garden", while Receipts stays at the top level.
TEST_F(SubSideBarUnderPointer, AFolderDraggedOntoAnotherMovesIntoIt)
{
    // Only the X11 platform talks to the display that xdotool drives; on any other platform the
    // test is skipped.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
    auto garden = storedNode(QStringLiteral("Garden"), DBNode::Folder);
    auto taxes = storedNode(QStringLiteral("Taxes"), DBNode::Folder);
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    show(QWNodeTypeCollections);
    ASSERT_TRUE(dragRow(QStringLiteral("Taxes"), centreOf(QStringLiteral("Garden"))));
    // The move can land after the drag returns, so the test polls for up to five seconds and
    // prints the outline joined by | on failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return taxes->parent() == garden.get(); }, 5000))
        << subOutline().join('|').toStdString();
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS", "  Garden", "    Taxes", "  Receipts"}));
}

// A tag dropped on the middle of a group that starts with no tags gets that group.
TEST_F(SubSideBarUnderPointer, ATagDraggedOntoAGroupJoinsIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
    auto red = storedTag(QStringLiteral("red"));
    auto group = storedGroup(QStringLiteral("Colours"), {});
    show(QWNodeTypeTags);
    ASSERT_TRUE(dragRow(QStringLiteral("red"), centreOf(QStringLiteral("Colours"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return red->group() == group.get(); }, 5000))
        << subOutline().join('|').toStdString();
}

// Sort IDs 1, 2 and 3 fix the start order Garden, Taxes, Receipts, and they are saved before
// show() loads the tree. The drop lands 2 pixels below Garden's top edge and 60 in, so it counts
// as an insertion before Garden rather than a drop onto it. Receipts therefore becomes entry 2 of
// the outline, after Uncategorized and COLLECTIONS.
TEST_F(SubSideBarUnderPointer, AFolderDroppedAtTheTopEdgeOfARowTakesItsPlace)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
    storedNode(QStringLiteral("Garden"), DBNode::Folder)->setSortID(1);
    storedNode(QStringLiteral("Taxes"), DBNode::Folder)->setSortID(2);
    storedNode(QStringLiteral("Receipts"), DBNode::Folder)->setSortID(3);
    DataBaseEngine::dataBaseEngine().context()->save();
    show(QWNodeTypeCollections);
    const QRect garden = view->visualRect(sub->model()->indexForNode(subNode(QStringLiteral("Garden"))));
    ASSERT_TRUE(dragRow(QStringLiteral("Receipts"), view->viewport()->mapToGlobal(garden.topLeft() + QPoint(60, 2))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return subOutline().value(2) == QLatin1String("  Receipts"); }, 5000))
        << subOutline().join('|').toStdString();
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS", "  Receipts", "  Garden", "  Taxes"}));
}

// Files from a file manager's window: onto a folder they go into it, onto
// the empty area below the rows into the library's documents.
TEST_F(SubSideBarUnderPointer, FilesDroppedOnAFolderAndOnTheEmptyAreaAreImported)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
    auto garden = storedNode(QStringLiteral("Garden"), DBNode::Folder);
    show(QWNodeTypeCollections);
    // Every import request posted during the test is collected from its notification, so the test
    // can read where each drop was aimed.
    QList<ImportRequest> imports;
    platform::NotificationCenter::defaultCenter().observe(
        &observer, ImportRequest::kNotificationName, [&imports](const platform::Notification &note) {
            imports.append(ImportRequest::fromMap(note.object.toMap()));
        });
    // A separate window offers one small PDF file as drag data; it sits to the right of the side
    // bar, which spans x 100 to 340.
    testsupport::FileDragSource source;
    source.urls = {QUrl::fromLocalFile(testsupport::writeFile(QStringLiteral("note.pdf"), "%PDF-1.1\n"))};
    source.setGeometry(500, 100, 160, 160);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    // Here the timer cancels through QDrag::cancel. It is not single-shot, and the second start
    // rearms it for the second drag.
    QTimer stuck;
    QObject::connect(&stuck, &QTimer::timeout, [] { QDrag::cancel(); });
    stuck.start(10000);
    ASSERT_TRUE(xinput::drag(source.mapToGlobal(QPoint(80, 80)), centreOf(QStringLiteral("Garden")), 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return imports.size() == 1; }, 5000));
    // A drop on Garden's row names Garden as the import's target node.
    EXPECT_EQ(imports[0].dbNode->value<ObjectID>(), garden->objectID());
    stuck.start(10000);
    // In the 320-pixel-high view, point (120, 300) lies below the few rows, in the empty area; a
    // drop there asks for an import into the documents instead of a folder.
    ASSERT_TRUE(xinput::drag(source.mapToGlobal(QPoint(80, 80)), view->mapToGlobal(QPoint(120, 300)), 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return imports.size() == 2; }, 5000));
    EXPECT_TRUE(imports[1].importToDocument);
}

// On this desktop Control with a click adds a row to the chosen ones; the
// right button opens the menu, here the one of the chosen tags.
TEST_F(SubSideBarUnderPointer, ControlClickAddsATagAndTheRightButtonOpensTheMenu)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
    storedTag(QStringLiteral("red"));
    storedTag(QStringLiteral("blue"));
    storedTag(QStringLiteral("green"));
    show(QWNodeTypeTags);
    // A plain left click first selects red on its own.
    ASSERT_TRUE(xinput::click(centreOf(QStringLiteral("red"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sub->selectedNode() == subNode(QStringLiteral("red")); }, 5000));
    // One xdotool call moves to blue, holds Control, clicks button 1 and releases Control, so the
    // modifier is down during the click.
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(centreOf(QStringLiteral("blue")))
        << QStringLiteral("keydown") << QStringLiteral("ctrl") << QStringLiteral("click") << QStringLiteral("1")
        << QStringLiteral("keyup") << QStringLiteral("ctrl")));
    const std::vector<QWNode *> both {subNode(QStringLiteral("red")), subNode(QStringLiteral("blue"))};
    ASSERT_TRUE(QTest::qWaitFor([&] { return sub->selectedNodes().size() == 2; }, 5000));
    // The order of the selected nodes is not asserted, only which nodes they are.
    EXPECT_TRUE(std::is_permutation(both.begin(), both.end(), sub->selectedNodes().begin()));
    QTest::qWait(200);
    // A Control-click must not count as a context click, so after a short wait no menu may be
    // showing.
    EXPECT_FALSE(view->shownContextMenu() && view->shownContextMenu()->isVisible());

    // A right click on a row that is already selected keeps both tags selected and opens the menu
    // built for them; its first entry counts the selection.
    ASSERT_TRUE(xinput::xdotool(
        xinput::moveTo(centreOf(QStringLiteral("blue"))) << QStringLiteral("click") << QStringLiteral("3")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->shownContextMenu() && view->shownContextMenu()->isVisible(); }, 5000));
    EXPECT_EQ(view->shownContextMenu()->actions().value(0)->text(), QStringLiteral("New Tag Group with Selection (2)"));
    EXPECT_EQ(sub->selectedNodes().size(), 2U);
    // The menu is closed so it does not outlive the view.
    view->shownContextMenu()->close();
}

} // namespace
