/*
 * Tests the veil shown while files are dragged over the window. The tests cover where its two drop
 * zones lie and which points hit them, the caption and accessible name for each spot, and that
 * repeating a pointer position does not repaint. They also check how the frame and zone highlight
 * are drawn at two pixel ratios, and that every caption and hint fits the caption box. Each test
 * loads the built bundle with a theme first and resets the theme manager afterwards.
 */
#include "BundleFixture.h"

#include "browser/QWImportDraggingView.h"
#include "theme/TextStyle.h"

#include <QCoreApplication>
#include <QFontMetricsF>

namespace {

// The veil, counting its paints.
class CountingVeil : public QWImportDraggingView {
public:
    using QWImportDraggingView::QWImportDraggingView;
    // Incremented on each paint, so a test can tell whether trackMousePoint scheduled a redraw.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QWImportDraggingView::paintEvent(event);
    }
};

class ImportDraggingViewTest : public testing::Test {
protected:
    void SetUp() override { useBuiltBundle(); }
    void TearDown() override { QWThemeManager::themeManager().resetForTesting(); }
};

TEST_F(ImportDraggingViewTest, ZonesAreCentredAndAnyHigherIndexIsTheSecond)
{
    QWImportDraggingView view(QRect(0, 0, 400, 300));
    // In a 400 by 300 veil the zones are 81 by 84 with a 13-pixel gap: 101 + 81 + 13 = 195. Both
    // are vertically centred, since 108 + 42 = 150.
    EXPECT_EQ(view.dragIconByIndex(0), QRectF(101, 108, 81, 84));
    EXPECT_EQ(view.dragIconByIndex(1), QRectF(195, 108, 81, 84));
    EXPECT_EQ(view.dragIconByIndex(5), view.dragIconByIndex(1));
    const QList<std::pair<QPointF, qint64>> cases {
        {{110, 150}, 0},
        {{101 + 85, 150}, QWImportDraggingView::kNotFound}, // between the zones
        {{230, 150}, 1},
        {{230, 20}, QWImportDraggingView::kNotFound},
    };
    for (const auto &[point, zone] : cases)
        EXPECT_EQ(view.dragIconByPoint(point), zone) << point.x() << "," << point.y();
}

TEST_F(ImportDraggingViewTest, CaptionSaysWhatADropDoes)
{
    struct Case {
        QPointF point;
        bool inTagOrCollection;
        const char *caption;
    };
    // x 186 lies in the gap between the zones, so the caption falls back to the whole-veil text,
    // which depends on whether the drag is over a tag or collection.
    const QList<Case> cases {
        {{110, 150}, false, "Add tag after import"},
        {{230, 150}, true, "New Folder after import"},
        {{186, 150}, false, "Import to Documents"},
        {{186, 150}, true, "Import to here"},
    };
    for (const Case &c : cases) {
        QWImportDraggingView view(QRect(0, 0, 400, 300));
        view.setIsInTagOrCollection(c.inTagOrCollection);
        view.trackMousePoint(c.point);
        // The accessible name follows the caption, so screen readers hear the same text.
        EXPECT_EQ(view.captionText(), QLatin1String(c.caption));
        EXPECT_EQ(view.accessibleName(), QLatin1String(c.caption));
    }
    EXPECT_EQ(QWImportDraggingView::hintText(true), QStringLiteral("Move into Paperloft 2"));
    EXPECT_EQ(QWImportDraggingView::hintText(false), QStringLiteral("Hold Ctrl to move the files into the library"));
}

TEST_F(ImportDraggingViewTest, RepeatedUpdatesAtOnePointDoNotRedraw)
{
    CountingVeil view(QRect(0, 0, 400, 300));
    view.show();
    view.trackMousePoint({110, 150});
    // processEvents lets the queued paint run before paints is read.
    QCoreApplication::processEvents();
    const int afterFirst = view.paints;
    EXPECT_GE(afterFirst, 1);
    // The same point falls in the same zone, so no update should be queued and paints stays at its
    // value.
    view.trackMousePoint({110, 150});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.paints, afterFirst);
    EXPECT_EQ(view.dragIconIndex(), 0);
}

// Outside the zones the whole veil gets the blue frame; over a zone the
// frame goes and the zone shows its highlighted image.
TEST_F(ImportDraggingViewTest, FrameAndHighlightFollowThePointer)
{
    const QColor blue(17, 179, 254);
    // Both ratios are checked because points are scaled into the grabbed image's device pixels,
    // where rounding in the drawing can differ.
    for (const qreal ratio : {1.0, 2.0}) {
        QWImportDraggingView view(QRect(0, 0, 400, 300));
        view.trackMousePoint({186, 150});
        const QImage none = grabWidget(view, QStringLiteral("import-veil-none"), ratio);
        // x 1 sits on the veil's left edge, where the frame is drawn.
        EXPECT_EQ(none.pixelColor(QPoint(1, 150) * ratio), blue);
        view.trackMousePoint({110, 150});
        const QImage over = grabWidget(view, QStringLiteral("import-veil-tag"), ratio);
        EXPECT_NE(over.pixelColor(QPoint(1, 150) * ratio), blue);
        // y 116 is inside both zones, which start at 108; x 110 is in zone 0, while x 205 in zone
        // 1 must stay as it was.
        const QPoint zoneFill = QPoint(110, 116) * ratio;
        EXPECT_NE(none.pixel(zoneFill), over.pixel(zoneFill)) << "zone 0 highlighted at ratio " << ratio;
        const QPoint otherZone = QPoint(205, 116) * ratio;
        EXPECT_EQ(none.pixel(otherZone), over.pixel(otherZone));
    }
}

// Every caption and hint of the veil fits its box whole on a window of
// usual width.
TEST_F(ImportDraggingViewTest, TheCaptionBoxHoldsEveryTextWhole)
{
    QWImportDraggingView view(QRect(0, 0, 900, 600));
    const QFontMetricsF captions(FontRegistry::font(QStringLiteral("Comic Sans MS"), 18, 18));
    const QFontMetricsF hints(FontRegistry::font(QStringLiteral("Comic Sans MS"), 12, 12));
    const struct {
        QString text;
        const QFontMetricsF &metrics;
    } cases[] = {{QWImportDraggingView::hintText(false), hints}, {QWImportDraggingView::hintText(true), hints},
        {QStringLiteral("New Folder after import"), captions}, {QStringLiteral("Import to Documents"), captions}};
    // horizontalAdvance measures the unelided width, which must not exceed captionBoxWidth in a
    // 900 by 600 veil.
    for (const auto &c : cases)
        EXPECT_LE(c.metrics.horizontalAdvance(c.text), view.captionBoxWidth()) << c.text.toStdString();
}

} // namespace
