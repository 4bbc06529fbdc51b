/*
 * Draws the second side bar's trees into images in the light and dark themes at pixel ratios 1 and
 * 2, saves each under the grab folder, and checks sampled pixels. SetUp points the bundle's
 * resources at the side bar's resource folder, and TearDown restores the earlier path. showView
 * loads the data source and wires a view to its model, selection model and a delegate that
 * forwards height, dressing and drop-tint calls back to that source. grab renders the whole view,
 * and colourInRow and pixel read colours from the result in view points. Each theme pass drops the
 * view and source before the next pass builds them anew.
 */
#include "SubSideBarFixture.h"

#include "platform/foundation/Bundle.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarCellGeometry.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <cmath>

namespace {

using namespace sbtest;

// Answers the view's row heights and dresses its cells as the window does.
struct RowHeights : SubSideBarRowHeights {
    // The view calls this before drawing each cell, so the grabbed cells look exactly as the data
    // source's dressCell makes them; `source` must be set before the view first draws.
    void outlineViewWillDisplayCell(
        QWSideBarOutlineView *, SideBarCellContent &content, QWNode *node, bool selected) override
    {
        source->dressCell(content, node, selected);
    }
    // Under a drag the source paints the tint, so the grabs show its own drop marking.
    void onDrawDragging(QWSideBarOutlineView *view) override { source->drawDropTint(view); }
};

// A weighted sum of the raw, unlinearised channels, from 0 for black to 1 for white; it only ranks
// how light a colour looks for the triangle check's 0.25 gap.
double lightness(const QColor &colour)
{
    return 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
}

// The contrast ratio of two colours as the accessibility guidelines define it.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        // Each sRGB channel is linearised before weighting: for example 0.5 gives ((0.5 + 0.055) /
        // 1.055)^2.4, about 0.214.
        const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    // The result runs from 1 for equal colours up to 21 for black on white, which is (1 + 0.05) /
    // (0 + 0.05).
    return (lighter + 0.05) / (darker + 0.05);
}

// Both trees drawn in both generated themes at pixel ratios 1 and 2, kept
// under the build's grab folder for a person to look at.
class SubSideBarGrabTest : public SubSideBarFixture {
protected:
    void SetUp() override
    {
        SubSideBarFixture::SetUp();
        // Kept so TearDown can hand the bundle its earlier resource path back.
        previousResources = platform::Bundle::mainBundle().resourcePath();
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SIDEBAR_RESOURCE_DIR));
    }

    void TearDown() override
    {
        // The view goes first because it holds the data source's model and selection model, and
        // the base TearDown then drops the data source.
        view.reset();
        QWThemeManager::themeManager().resetForTesting();
        platform::Bundle::mainBundle().setResourcePath(previousResources);
        SubSideBarFixture::TearDown();
    }

    QImage grab(const QString &name, qreal ratio)
    {
        // The image is sized in device pixels, for example 440 by 520 for the 220 by 260 view at
        // ratio 2. The ratio set on it lets render keep drawing in points, and the transparent
        // fill leaves any unpainted area clear.
        QImage image(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        view->render(&image);
        QDir().mkpath(QStringLiteral(SIDEBAR_GRAB_DIR));
        // The name reads like "subsidebar-tags-light-2x.png"; a later grab with the same name and
        // ratio overwrites the file.
        image.save(QStringLiteral(SIDEBAR_GRAB_DIR "/%1-%2x.png").arg(name).arg(ratio));
        return image;
    }

    QColor colourInRow(const QImage &image, QWNode *node) const
    {
        const QRect row = view->visualRect(sub->model()->indexForNode(node));
        const qreal ratio = image.devicePixelRatio();
        // Samples the row's vertical middle, 4 points in from its right edge, scaled to device
        // pixels.
        return image.pixelColor(int((row.right() - 4) * ratio), int(row.center().y() * ratio));
    }

    // Shows the fixture's trees in a view of the current theme.
    void showView()
    {
        // loadSub makes a new data source, so the delegate's `source` is pointed at it afresh on
        // every call.
        loadSub();
        view = std::make_unique<QWSideBarOutlineView>();
        view->resize(220, 260);
        heights.source = sub.get();
        view->setSideBarDelegate(&heights);
        view->setModel(sub->model());
        view->setSelectionModel(sub->selectionModel());
        view->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LSubSideBarView")));
        // Rows that the source asks to open are expanded in this view.
        QObject::connect(sub.get(), &SubSideBarDataSource::expandRequested, view.get(), &QTreeView::expand);
    }

    QColor pixel(const QImage &image, const QPointF &at) const
    {
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
    }

    // The middle of the disclosure triangle of the row of `node`.
    QPointF triangleCentre(QWNode *node) const
    {
        const QRect cell = view->visualRect(sub->model()->indexForNode(node));
        // The triangle sits half an indentation left of the cell; for example, a cell starting at
        // 40 with an indentation of 20 gives x = 30. The extra 0.5 moves onto the middle of the
        // pixel row.
        return QPointF(cell.left() - view->indentation() / 2.0, cell.center().y() + 0.5);
    }

    QString previousResources;
    std::unique_ptr<QWSideBarOutlineView> view;
    RowHeights heights;
};

TEST_F(SubSideBarGrabTest, BothTreesInBothThemes)
{
    // Both trees get a chosen row and another row: the tag "red" in the group "Colours" and
    // "Invoices" outside any group, and a collection holding a folder beside a plain folder and a
    // smart folder.
    auto red = storedTag(QStringLiteral("red"));
    storedTag(QStringLiteral("Invoices"));
    storedGroup(QStringLiteral("Colours"), {red});
    auto collection = storedNode(QStringLiteral("Projects"), DBNode::Collection);
    storedChild(QStringLiteral("Garden"), DBNode::Folder, collection);
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    storedNode(QStringLiteral("Recent PDFs"), DBNode::SmartFolder);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        showView();
        // The casts give the initializer list a single element type.
        for (const int tree : {int(QWNodeTypeCollections), int(QWNodeTypeTags)}) {
            sub->switchByNodeType(tree);
            view->expandAll();
            QWNode *chosen = subNode(tree == QWNodeTypeTags ? QStringLiteral("red") : QStringLiteral("Garden"));
            sub->selectNode(chosen);
            QWNode *other = subNode(tree == QWNodeTypeTags ? QStringLiteral("Invoices") : QStringLiteral("Receipts"));
            const QString name
                = QStringLiteral("subsidebar-%1-%2")
                      .arg(tree == QWNodeTypeTags ? QStringLiteral("tags") : QStringLiteral("collections"), theme);
            for (qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(name.toStdString() + " " + std::to_string(ratio));
                const QImage image = grab(name, ratio);
                EXPECT_NE(colourInRow(image, chosen), colourInRow(image, other)) << "the chosen row is marked";
                // The first row under the root must take the source's first-row height, which
                // shows the view asks the delegate for its heights.
                EXPECT_EQ(view->visualRect(sub->model()->indexForNode(sub->rootNode()->childAt(0))).height(),
                    int(SubSideBarDataSource::kFirstRowHeight));
            }
        }
        // Both are dropped so the next theme builds a fresh view and reloads the source under that
        // theme.
        view.reset();
        sub.reset();
    }
}

// Under a drag the rows that could take it are tinted and the others are
// not; the disclosure triangles stand out from the background; both in
// both themes at one and two pixels a point.
TEST_F(SubSideBarGrabTest, DropTintAndTrianglesInBothThemes)
{
    auto collection = storedNode(QStringLiteral("Projects"), DBNode::Collection);
    storedChild(QStringLiteral("Garden"), DBNode::Folder, collection);
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    storedNode(QStringLiteral("Recent PDFs"), DBNode::SmartFolder);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        showView();
        sub->switchByNodeType(QWNodeTypeCollections);
        view->expand(sub->model()->indexForNode(sub->collectionsRoot()));
        // With dragging on, the view calls onDrawDragging, and the source tints the rows that
        // could take a drop.
        view->setDragging(true);
        const QColor background = view->backgroundColor();
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(theme.toStdString() + " " + std::to_string(ratio));
            const QImage dragged = grab(QStringLiteral("subsidebar-drop-tint-%1").arg(theme), ratio);
            // Compared by rgb, so alpha differences are ignored; "Receipts" is a plain folder and
            // must carry exactly the view's tint colour.
            EXPECT_EQ(colourInRow(dragged, subNode(QStringLiteral("Receipts"))).rgb(), view->dropTintColor().rgb());
            EXPECT_NE(view->dropTintColor().rgb(), background.rgb());
            EXPECT_EQ(colourInRow(dragged, sub->collectionsRoot()).rgb(), background.rgb()) << "a header takes no drop";
            EXPECT_EQ(colourInRow(dragged, subNode(QStringLiteral("Recent PDFs"))).rgb(), background.rgb())
                << "a smart folder takes no drop";
            // The triangle is checked both closed and open, in each theme and at each ratio.
            for (const bool open : {false, true}) {
                QWNode *projects = subNode(QStringLiteral("Projects"));
                view->setExpanded(sub->model()->indexForNode(projects), open);
                const QImage image = grab(QStringLiteral("subsidebar-triangle-%1-%2")
                                              .arg(theme, open ? QStringLiteral("open") : QStringLiteral("closed")),
                    ratio);
                const QColor triangle = pixel(image, triangleCentre(projects));
                const QColor behind = colourInRow(image, projects);
                EXPECT_GT(std::abs(lightness(triangle) - lightness(behind)), 0.25)
                    << "triangle " << triangle.name().toStdString() << " on " << behind.name().toStdString();
            }
        }
        view.reset();
        sub.reset();
    }
}

// The field of a rename covers the title it replaces: emptied, it shows
// nothing of the old title through it, in both themes at one and two
// pixels a point.
// The icon of the selected row reads on the selection's fill, in both themes
// and at both pixel ratios: its strongest pixel stands at least 3:1 apart.
TEST_F(SubSideBarGrabTest, TheSelectedRowsIconReadsOnTheSelection)
{
    // A collection row is selected so its icon is drawn on the selection's fill; the pass needs a
    // contrast of at least 3:1 from its strongest pixel.
    storedNode(QStringLiteral("Receipts"), DBNode::Collection);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        showView();
        sub->switchByNodeType(QWNodeTypeCollections);
        view->expandAll();
        QWNode *row = subNode(QStringLiteral("Receipts"));
        sub->selectNode(row);
        // The icon frame is in viewport coordinates, so it is shifted by the viewport's position
        // to match the render of the whole view.
        const QRectF icon
            = sidebar::iconRect(view->cellFrame(sub->model()->indexForNode(row))).translated(view->viewport()->pos());
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(theme.toStdString() + " " + std::to_string(ratio));
            const QImage image = grab(QStringLiteral("subsidebar-selected-icon-%1").arg(theme), ratio);
            const QColor fill = colourInRow(image, row);
            // Starts at 1, the least contrast possible, then scans every device pixel inside the
            // icon's rectangle for the highest contrast against the row's fill.
            double strongest = 1;
            for (int y = int(icon.top() * ratio); y < int(icon.bottom() * ratio); ++y)
                for (int x = int(icon.left() * ratio); x < int(icon.right() * ratio); ++x)
                    strongest = std::max(strongest, contrast(image.pixelColor(x, y), fill));
            EXPECT_GE(strongest, 3.0);
        }
        view.reset();
        sub.reset();
    }
}

TEST_F(SubSideBarGrabTest, TheRenameFieldHidesTheOldTitle)
{
    storedNode(QStringLiteral("Receipts of the year"), DBNode::Folder);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        showView();
        sub->switchByNodeType(QWNodeTypeCollections);
        view->expandAll();
        QWNode *row = subNode(QStringLiteral("Receipts of the year"));
        sub->selectNode(row);
        view->edit(sub->model()->indexForNode(row));
        // The rename field is a child of the viewport; if none opens, the assertion ends the test.
        auto *field = view->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        // This grab, taken before the field is emptied, is only saved for viewing and is not
        // checked.
        grab(QStringLiteral("subsidebar-rename-%1").arg(theme), 1.0);
        field->clear();
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(theme.toStdString() + " " + std::to_string(ratio));
            const QImage image = grab(QStringLiteral("subsidebar-rename-empty-%1").arg(theme), ratio);
            // Inside the rim, past where the text cursor may stand.
            const QRect inside = field->geometry().adjusted(8, 3, -3, -3).translated(view->viewport()->pos());
            // Every point of the inner rectangle must match its top-left colour; the loop steps in
            // points, so at ratio 2 it reads one device pixel per point.
            const QColor fill = pixel(image, inside.topLeft());
            int marked = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    marked += pixel(image, QPointF(x, y)) != fill;
            EXPECT_EQ(marked, 0) << "the old title shows through the field";
        }
        view.reset();
        sub.reset();
    }
}

// A row's count changing while its name is edited (a folder made from the
// selection gets its documents after the field opens) leaves the field as
// the user has it: the name chosen to be replaced, then what was typed.
TEST_F(SubSideBarGrabTest, ACountChangeLeavesTheRenameFieldAsTheUserHasIt)
{
    storedNode(QStringLiteral("Untitled Folder"), DBNode::Folder);
    showView();
    sub->switchByNodeType(QWNodeTypeCollections);
    view->expandAll();
    QWNode *row = subNode(QStringLiteral("Untitled Folder"));
    sub->selectNode(row);
    view->edit(sub->model()->indexForNode(row));
    auto *field = view->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    // The count changes while the field is open, as when a new folder receives its documents.
    row->setRightNumber(2);
    // The whole old name is still selected, ready to be replaced.
    EXPECT_EQ(field->selectedText(), QStringLiteral("Untitled Folder"));
    QTest::keyClicks(field, QStringLiteral("Bills"));
    row->setRightNumber(3);
    // The typed text replaced the selected name, and the second count change left it alone.
    EXPECT_EQ(field->text(), QStringLiteral("Bills"));
}

} // namespace
