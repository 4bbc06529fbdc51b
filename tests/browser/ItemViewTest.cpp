#include "BundleFixture.h"
#include "ItemFixture.h"

#include "browser/ItemGeometry.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

using namespace itemgeometry;

namespace {

TEST(ItemGeometry, ListColumnsFollowTheRowWidth)
{
    struct Case {
        double width;
        ListColumns expected;
    };
    const QList<Case> cases {
        {688, {100, 80, 310}},
        {500, {100, 80, 310}},
        {900, {235, 157, 522}},
        {1200, {415, 277, 822}},
    };
    for (const Case &c : cases) {
        const ListColumns columns = listColumns(c.width);
        EXPECT_EQ(columns.titleWidth, c.expected.titleWidth) << c.width;
        EXPECT_EQ(columns.tagWidth, c.expected.tagWidth) << c.width;
        EXPECT_EQ(columns.rightBlock, c.expected.rightBlock) << c.width;
    }
    const ListColumns wide = listColumns(900);
    EXPECT_EQ(listTitleRect(wide, 500), QRectF(100, 14, 219, 17));
    EXPECT_EQ(listTagRect(wide, 40), QRectF(355, 14, 40, 14));
    EXPECT_EQ(listRateRect(wide, 900), QRectF(510, 14, 78, 14));
    EXPECT_EQ(listKindRect(wide), QRectF(610, 14, 60, 14));
    EXPECT_EQ(listDateRect(wide), QRectF(680, 14, 110, 14));
    EXPECT_EQ(listSizeRect(wide), QRectF(800, 14, 90, 14));
    EXPECT_LE(listSizeRect(wide).right(), 900 - 10) << "the row keeps a margin on its right";
}

// A row narrower than its columns need (beside both side bars and the
// inspector) cuts the last column it reaches at its margin and leaves out
// those it has no room for, rather than drawing them past its edge.
TEST(ItemGeometry, NarrowRowsShowTheColumnsTheyHaveRoomFor)
{
    struct Case {
        double rowWidth;
        QRectF column;
        QRectF shown;
    };
    const ListColumns narrow = listColumns(440);
    const QList<Case> cases {
        {900, listDateRect(listColumns(900)), listDateRect(listColumns(900))},
        {688, listSizeRect(narrow), listSizeRect(narrow)},
        {440, listKindRect(narrow), QRectF(398, 14, 32, 14)},
        {440, listDateRect(narrow), QRectF()},
        {440, listSizeRect(narrow), QRectF()},
        {420, listKindRect(narrow), QRectF()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listColumnInRow(c.column, c.rowWidth), c.shown) << c.rowWidth << " " << c.column.x();
}

// A narrow row gives the kind's place to the stars, so that a rated row's
// title keeps more of it (the inspector beside it shows the kind); its date
// is shown whole or, past the row's margin, left out rather than cut to a
// letter; the stars never pass the row's margin.
TEST(ItemGeometry, NarrowRowsGiveTheKindsPlaceToTheStars)
{
    struct Case {
        double rowWidth;
        QRectF kind;
        QRectF date;
        QRectF size;
        QRectF stars;
    };
    const ListColumns wide = listColumns(900);
    const QList<Case> cases {
        {900, listKindRect(wide), listDateRect(wide), listSizeRect(wide), {510, 14, 78, 14}},
        {688, {}, {468, 14, 110, 14}, {588, 14, 90, 14}, {380, 14, 78, 14}},
        {600, {}, {468, 14, 110, 14}, {}, {380, 14, 78, 14}},
        {538, {}, {468, 14, 60, 14}, {}, {380, 14, 78, 14}},
        {537, {}, {}, {}, {380, 14, 78, 14}},
        {440, {}, {}, {}, {352, 14, 78, 14}},
        {300, {}, {}, {}, {212, 14, 78, 14}},
        {187, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        const ListColumns columns = listColumns(c.rowWidth);
        const ListRightColumns shown = listRightColumns(columns, c.rowWidth);
        EXPECT_EQ(shown.kind, c.kind) << c.rowWidth;
        EXPECT_EQ(shown.date, c.date) << c.rowWidth;
        EXPECT_EQ(shown.size, c.size) << c.rowWidth;
        const QRectF stars = listRateRect(columns, c.rowWidth);
        EXPECT_EQ(stars, c.stars) << c.rowWidth;
        if (!stars.isEmpty()) {
            EXPECT_LE(stars.right(), c.rowWidth - 10) << c.rowWidth << ": the stars stay inside the row";
        }
    }
}

// A title takes the room its row leaves it, before the tags: the tags'
// column past short tags, which follow a long title, and the empty place of
// the stars of an unrated row the pointer is not over, which the tags take
// what the title leaves of.
TEST(ItemGeometry, ListTitlesTakeTheRoomTheRowLeaves)
{
    struct Case {
        const char *name;
        double rowWidth;
        double title;
        double tags;
        bool stars;
        QRectF titleRect;
        QRectF tagRect;
    };
    const QList<Case> cases {
        {"short title, tags in their column", 502, 60, 40, false, {100, 14, 60, 17}, {220, 14, 40, 14}},
        {"long title before short tags", 502, 400, 40, false, {100, 14, 316, 17}, {452, 14, 40, 14}},
        {"long title before long tags", 502, 400, 300, false, {100, 14, 276, 17}, {412, 14, 80, 14}},
        {"short title before long tags", 502, 60, 300, false, {100, 14, 60, 17}, {220, 14, 272, 14}},
        {"title a little wider than its column", 502, 90, 300, false, {100, 14, 90, 17}, {226, 14, 266, 14}},
        {"long title, tags and stars", 502, 400, 40, true, {100, 14, 190, 17}, {326, 14, 40, 14}},
        {"long title, full tags and stars", 502, 400, 300, true, {100, 14, 150, 17}, {286, 14, 80, 14}},
        {"wide row, short tags", 900, 400, 40, false, {100, 14, 400, 17}, {536, 14, 40, 14}},
        {"no tags, stars shown", 900, 600, 0, true, {100, 14, 396, 17}, {}},
        {"no tags, no stars", 900, 600, 0, false, {100, 14, 496, 17}, {}},
        {"no tags, no stars, narrow", 502, 600, 0, false, {100, 14, 392, 17}, {}},
        {"no tags, stars, narrow", 502, 600, 0, true, {100, 14, 266, 17}, {}},
        {"no tags, stars, beside the inspector", 600, 600, 0, true, {100, 14, 266, 17}, {}},
        {"too narrow for any column", 300, 600, 0, false, {100, 14, 190, 17}, {}},
        {"stars in the narrowest row", 300, 600, 0, true, {100, 14, 98, 17}, {}},
    };
    for (const Case &c : cases) {
        const ListColumns columns = listColumns(c.rowWidth);
        const ListTexts texts
            = listTexts(columns, listRightColumns(columns, c.rowWidth), c.rowWidth, c.title, c.tags, c.stars);
        EXPECT_EQ(texts.title, c.titleRect) << c.name;
        EXPECT_EQ(texts.tags, c.tagRect) << c.name;
        const QRectF &last = c.tags > 0 ? texts.tags : texts.title;
        const QRectF date = listRightColumns(columns, c.rowWidth).date;
        if (c.stars) {
            EXPECT_LE(last.right() + 14, listRateRect(columns, c.rowWidth).left()) << c.name;
        } else if (!date.isEmpty()) {
            EXPECT_LT(last.right(), date.left()) << c.name;
        }
        EXPECT_LE(texts.title.right(), c.rowWidth - 10) << c.name;
    }
}

// Sizes group their thousands as the locale does.
TEST(ItemGeometry, SizeTexts)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const QList<std::pair<qint64, QString>> cases {
        {0, QString()},
        {1, QStringLiteral("1 byte")},
        {1023, QStringLiteral("1,023 bytes")},
        {1024, QStringLiteral("1.0 KB")},
        {1048575, QStringLiteral("1,024.0 KB")},
        {1048576, QStringLiteral("1.00 MB")},
        {1073741823, QStringLiteral("1,024.00 MB")},
        {1073741824, QStringLiteral("1.0 GB")},
        {qint64(5) * 1073741824 / 2, QStringLiteral("2.5 GB")},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(sizeText(bytes), expected) << bytes;
    QLocale::setDefault(previous);
}

// A date narrower columns cannot hold loses its time first, then shows its
// day in figures, and only a column too narrow for those cuts it with an
// ellipsis.
TEST(ItemGeometry, ListDateTexts)
{
    const QFont font;
    const QFontMetricsF metrics(font);
    const QString date = QStringLiteral("Sep 30, 2025 23:58");
    const QString day = QStringLiteral("Sep 30, 2025");
    const double whole = metrics.horizontalAdvance(date);
    const double dayOnly = metrics.horizontalAdvance(day);
    const QString figures = QStringLiteral("9/30/25");
    const double inFigures = metrics.horizontalAdvance(figures);
    const QList<std::pair<double, QString>> cases {
        {whole + 1, date},
        {whole, date},
        {whole - 1, day},
        {dayOnly, day},
        {dayOnly - 1, figures},
        {inFigures, figures},
        {inFigures - 1, metrics.elidedText(date, Qt::ElideRight, inFigures - 1)},
    };
    for (const auto &[width, expected] : cases)
        EXPECT_EQ(listDateText(date, width, font), expected) << width;
    EXPECT_TRUE(listDateText(date, inFigures - 1, font).endsWith(QChar(0x2026)));
    const QString today = QStringLiteral("Today 06:40");
    EXPECT_EQ(listDateText(today, metrics.horizontalAdvance(QStringLiteral("Today")), font), QStringLiteral("Today"));
    EXPECT_EQ(
        listDateText(QStringLiteral("Today"), 1, font), metrics.elidedText(QStringLiteral("Today"), Qt::ElideRight, 1));
}

TEST(ItemGeometry, IconModeRectangles)
{
    // An item 150 wide whose thumbnail area is 150 by 128, in a view 196 high.
    const QRectF bounds(0, 0, 150, 196);
    const QSizeF area(150, 128);
    const QRectF frame = frameRect(bounds, area);
    EXPECT_EQ(frame, QRectF(8, 76, 126, 112));
    EXPECT_EQ(rowBaseline(bounds, area), 70);
    EXPECT_EQ(flagTabRect(frame), QRectF(134, 162, 16, 20));
    EXPECT_EQ(flagImageRect(frame), QRectF(117, 162, 32, 20));
    EXPECT_EQ(flagClipRect(frame), QRectF(133, 162, 16, 20));

    // A title or tags wider than the frame take the item's width but 2
    // points on each side, centred on the frame as far as the item's edges
    // allow.
    struct TitleCase {
        double textWidth;
        double expectedX;
        double expectedWidth;
    };
    for (const TitleCase &c :
        QList<TitleCase> {{20, 51, 40}, {90, 26, 90}, {126, 8, 126}, {134, 4, 134}, {140, 2, 140}, {300, 2, 146}}) {
        const QRectF title = titleRect(frame, bounds, area, c.textWidth);
        EXPECT_EQ(title.x(), c.expectedX) << c.textWidth;
        EXPECT_EQ(title.width(), c.expectedWidth) << c.textWidth;
        EXPECT_EQ(title.y(), 53);
        EXPECT_EQ(title.height(), 17);
    }
    EXPECT_EQ(rateRect(frame, bounds, area, true), QRectF(32, 37, 78, 14));
    EXPECT_EQ(rateRect(frame, bounds, area, false), QRectF(32, 56, 78, 14));
    EXPECT_EQ(tagRect(frame, bounds, 300, true), QRectF(2, 2, 146, 14));
    EXPECT_EQ(tagRect(frame, bounds, 100, true), QRectF(21, 2, 100, 14));
    EXPECT_EQ(tagRect(frame, bounds, 0, false), QRectF(46, 2, 50, 14));
    EXPECT_EQ(starRect(QRectF(32, 37, 78, 14), 4), QRectF(96, 37, 14, 14));

    EXPECT_EQ(iconImageRect(frame, {1000, 500}), QRectF(18, 106, 106, 53));
    EXPECT_EQ(iconImageRect(frame, {40, 30}), QRectF(51, 117, 40, 30));
    EXPECT_EQ(listImageRect({400, 1000}), QRectF(42, 5, 16, 40));
}

class ItemViewTest : public ItemLibraryTest {
protected:
    void SetUp() override
    {
        ItemLibraryTest::SetUp();
        showEveryIconPart();
    }
    void TearDown() override
    {
        QWViewSizeManager::resetForTesting();
        ItemLibraryTest::TearDown();
    }

    static void draw(QWSectionItemView &view, QSize size)
    {
        view.setFrame(QRectF(QPointF(), size));
        view.resize(size);
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        view.drawContent(painter);
    }

    QSize iconItemSize() const { return QWViewSizeManager::viewSizeManager().itemSize().toSize(); }

    // A list row of `record`, `width` wide, drawn at a pixel ratio over an
    // opaque ground.
    static QImage drawnRow(QWSectionItemView &row, double width, qreal ratio)
    {
        const QSize size(int(width), 50);
        row.setFrame(QRectF(QPointF(), size));
        row.resize(size);
        QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        row.drawContent(painter);
        return canvas;
    }
    // The part of a drawn row under an item rectangle (y upward).
    static QImage partOf(const QImage &drawn, const QRectF &itemRect)
    {
        const qreal ratio = drawn.devicePixelRatio();
        const QRectF widget(itemRect.x(), 50 - itemRect.y() - itemRect.height(), itemRect.width(), itemRect.height());
        return drawn.copy(QRectF(widget.topLeft() * ratio, widget.size() * ratio).toRect());
    }
    static void pointAt(QWSectionItemView &row)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, {});
        row.mouseEntered(&move);
    }
};

TEST_F(ItemViewTest, ItemsOfOneFrameSizeShareOneFrameImage)
{
    const int before = QWSectionItemView::cachedFrameCount();
    QWSectionItemView first, second;
    first.setItemData(std::make_shared<QWItemData>(document(QStringLiteral("a"))));
    second.setItemData(std::make_shared<QWItemData>(document(QStringLiteral("b"))));
    draw(first, iconItemSize());
    draw(second, iconItemSize());
    EXPECT_EQ(QWSectionItemView::cachedFrameCount(), before + 1);
    QWViewSizeManager::viewSizeManager().setItemScale(QWViewSizeManager::viewSizeManager().itemScale() + 10);
    draw(second, iconItemSize());
    EXPECT_EQ(QWSectionItemView::cachedFrameCount(), before + 2);
}

TEST_F(ItemViewTest, ThemeSwitchDropsTheSharedLook)
{
    QWSectionItemView view;
    view.setItemData(std::make_shared<QWItemData>(document(QStringLiteral("a"))));
    draw(view, iconItemSize());
    ASSERT_GT(QWSectionItemView::cachedFrameCount(), 0);
    platform::NotificationCenter::defaultCenter().post(QWThemeManager::kThemeChangeNotification);
    EXPECT_EQ(QWSectionItemView::cachedFrameCount(), 0) << "frames of the old theme are drawn again";
}

// Themes let go of (at exit, or between tests) take the look's pointers into
// them along: the next item looks them up again instead of reading freed ones.
TEST_F(ItemViewTest, ReleasedThemesDropTheSharedLook)
{
    QWSectionItemView view;
    view.setItemData(std::make_shared<QWItemData>(document(QStringLiteral("a"))));
    draw(view, iconItemSize());
    ASSERT_GT(QWSectionItemView::cachedFrameCount(), 0);
    QWThemeManager::themeManager().releaseThemes();
    EXPECT_EQ(QWSectionItemView::cachedFrameCount(), 0);
}

TEST_F(ItemViewTest, SafeBoxFilesShowNoRatingTagsOrLabel)
{
    const QVariantMap file {{QStringLiteral("Path"), QStringLiteral("/box/Plan.pdf")}};
    QWSectionItemView safeBox, document;
    safeBox.setItemData(std::make_shared<QWSafeBoxItemData>(file, testsupport::homePath()));
    document.setItemData(std::make_shared<QWItemData>(this->document(QStringLiteral("a"))));
    safeBox.loadContent();
    document.loadContent();
    draw(safeBox, iconItemSize());
    draw(document, iconItemSize());
    EXPECT_TRUE(safeBox.actualRateRect().isNull());
    EXPECT_TRUE(safeBox.actualTagRect().isNull());
    EXPECT_FALSE(safeBox.actualTextRect().isNull());
    EXPECT_EQ(document.actualFrameRect(), safeBox.actualFrameRect());
    EXPECT_EQ(document.actualRateRect().size(), QSizeF(78, 14));
    EXPECT_EQ(document.actualTagRect().width(), 50) << "an untagged item keeps a target for the tag editor";

    // Nor as list rows: a click where a document's stars are rates nothing.
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    draw(safeBox, {900, 50});
    draw(document, {900, 50});
    EXPECT_TRUE(safeBox.actualRateRect().isNull());
    EXPECT_TRUE(safeBox.actualTagRect().isNull());
    EXPECT_FALSE(safeBox.actualTextRect().isNull());
    EXPECT_FALSE(document.actualRateRect().isNull());
}

// At the smallest size a long title is cut to the item's width: its tool tip
// tells it whole, and a title shown whole has none.
TEST_F(ItemViewTest, CutTitlesAreToldWholeInTheirToolTip)
{
    QWViewSizeManager::viewSizeManager().setItemScale(QWViewSizeManager::kMinimumScale);
    const QString longTitle = QStringLiteral("Quarterly statement of the household accounts for the year");
    const auto toolTipOver = [this](const QString &title) {
        QWSectionItemView view;
        view.setItemData(std::make_shared<QWItemData>(document(title)));
        view.loadContent();
        draw(view, iconItemSize());
        view.show();
        const QRectF shown = view.actualTextRect();
        const QPoint pos(int(shown.center().x()), view.height() - int(shown.center().y()));
        QHelpEvent help(QEvent::ToolTip, pos, view.mapToGlobal(pos));
        QToolTip::hideText();
        QApplication::sendEvent(&view, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(toolTipOver(longTitle), longTitle);
    EXPECT_EQ(toolTipOver(QStringLiteral("Memo")), QString());
}

TEST_F(ItemViewTest, ListRowsPlaceTheirColumns)
{
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    QWSectionItemView row;
    row.setItemData(std::make_shared<QWItemData>(document(QStringLiteral("a"))));
    row.loadContent();
    draw(row, {900, 50});
    EXPECT_EQ(row.actualTextRect().topLeft(), QPointF(100, 14));
    EXPECT_EQ(row.actualRateRect(), QRectF(510, 14, 78, 14));
    EXPECT_TRUE(row.willSelectByPoint({880, 45})) << "a whole row selects";
    // The size column holds the longest size text in the list's small type.
    useBuiltBundle();
    const auto *listItem = QWThemeClass::themeClassWithName(QStringLiteral("QWListViewItem"));
    ASSERT_NE(listItem, nullptr);
    const std::optional<TextStyle> small = listItem->textStyle(QStringLiteral("TagTextAttribute"));
    ASSERT_TRUE(small);
    EXPECT_LE(QFontMetricsF(small->font).horizontalAdvance(sizeText(1023)), listSizeRect(listColumns(900)).width());
}

// A drawn row beside no tags gives its title the room the row leaves: an
// unrated row's title runs over the stars' empty place up to the kind; a
// rated one stops before its stars. Under the pointer (a row just clicked)
// a long title keeps its length: the empty stars and "add tags" the row
// offers there show only beside a title that leaves them room.
TEST_F(ItemViewTest, ListTitlesReachTheColumnsTheRowShows)
{
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    const QString title = QStringLiteral(
        "The quarterly report of the northern region with every figure the board asked for, and the notes on each");
    const ListColumns columns = listColumns(900);
    struct Case {
        const char *name;
        int rate;
        bool pointerOver;
        bool pastTheStars;
    };
    for (const Case &c : {Case {"unrated", 0, false, true}, Case {"rated", 3, false, false},
             Case {"under the pointer", 0, true, true}, Case {"short, under the pointer", 0, true, false}}) {
        const bool shortTitle = c.name == std::string("short, under the pointer");
        auto record = std::make_shared<QWItemData>(document(shortTitle ? QStringLiteral("Memo") : title));
        record->loadDataContent();
        record->setRate(c.rate);
        QWSectionItemView row;
        row.setItemData(record);
        row.loadContent();
        if (c.pointerOver) {
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, {});
            row.mouseEntered(&move);
        }
        draw(row, {900, 50});
        const QRectF text = row.actualTextRect();
        EXPECT_LT(text.right(), listKindRect(columns).left()) << c.name;
        EXPECT_EQ(text.right() > listRateRect(columns, 900).left(), c.pastTheStars) << c.name;
        if (shortTitle) {
            EXPECT_LE(text.right(), row.actualTagRect().left() - 20) << c.name << ": before \"add tags\"";
            EXPECT_GT(row.actualTagRect().width(), 0) << c.name << ": \"add tags\" is offered";
            EXPECT_FALSE(row.actualRateRect().isNull()) << c.name << ": the empty stars are offered";
        } else if (c.rate == 0) {
            EXPECT_GT(text.width(), columns.titleWidth + columns.tagWidth) << c.name << ": the tags' empty column";
            EXPECT_TRUE(row.actualRateRect().isNull()) << c.name << ": no stars over the title";
        }
    }
}

// In the list beside the inspector a title too long for its row is cut in
// the middle: a merged document and its source read apart by their ends.
TEST_F(ItemViewTest, ListTitlesAreCutInTheMiddleSoTheirEndsShow)
{
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    useBuiltBundle();
    const QString source = QStringLiteral("Quarterly statement of the household accounts for the whole year 2024");
    QList<QImage> titles;
    for (const QString &title : {source, source + QStringLiteral(" (merge)")}) {
        auto record = std::make_shared<QWItemData>(document(title));
        record->loadDataContent();
        record->setRate(2);
        QWSectionItemView row;
        row.setItemData(record);
        row.loadContent();
        const QImage drawn = drawnRow(row, 600, 1.0);
        ASSERT_LE(row.actualTextRect().width(), 266) << "the title is cut before the stars";
        titles.append(partOf(drawn, row.actualTextRect()));
    }
    ASSERT_EQ(titles[0].size(), titles[1].size());
    EXPECT_NE(titles[0], titles[1]) << "the two titles read the same";
}

// A row under the pointer, or chosen, shows no stray half-circle at its
// left edge: a row without a colour label shows none there, in both themes
// and at both pixel ratios; a labelled row shows its tab.
TEST_F(ItemViewTest, ListRowsShowOnlyALabelTheyHave)
{
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useBuiltBundle(theme);
        for (const int label : {0, 3}) {
            auto record = std::make_shared<QWItemData>(document(QStringLiteral("Memo")));
            record->loadDataContent();
            record->setLabel(label);
            for (const bool chosen : {false, true}) {
                QWSectionItemView row;
                row.setItemData(record);
                row.loadContent();
                row.setSelected(chosen);
                pointAt(row);
                for (qreal ratio : {1.0, 2.0}) {
                    SCOPED_TRACE(theme.toStdString() + " label " + std::to_string(label) + (chosen ? " chosen " : " ")
                        + std::to_string(ratio));
                    const QImage edge = partOf(drawnRow(row, 600, ratio), QRectF(0, 14, 16, 20));
                    const QColor ground = partOf(drawnRow(row, 600, ratio), QRectF(20, 14, 1, 20)).pixelColor(0, 0);
                    int marked = 0;
                    for (int y = 0; y < edge.height(); ++y)
                        for (int x = 0; x < edge.width(); ++x)
                            marked += edge.pixelColor(x, y) != ground;
                    EXPECT_EQ(marked > 0, label != 0) << marked << " pixels marked at the row's edge";
                }
            }
        }
    }
    QWThemeManager::themeManager().resetForTesting();
    platform::NotificationCenter::defaultCenter().post(QWThemeManager::kThemeChangeNotification);
}

// The pixels in which two pictures of one size differ by more than the
// rounding of premultiplied colours in any channel.
int differingPixels(const QImage &a, const QImage &b)
{
    const auto near = [](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= 2 && std::abs(qGreen(p) - qGreen(q)) <= 2
            && std::abs(qBlue(p) - qBlue(q)) <= 2 && std::abs(qAlpha(p) - qAlpha(q)) <= 2;
    };
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += !near(a.pixel(x, y), b.pixel(x, y));
    return differing;
}

// The set stars at each pixel ratio are the pixels of the bundle's star image
// for that ratio, laid over the background 1:1: at ratio 2 the image at twice
// the pixels, not the plain one blown up.
TEST_F(ItemViewTest, StarsAreDrawnFromTheImageOfTheDevicePixelRatio)
{
    useBuiltBundle();
    const QColor background(236, 236, 236);
    auto record = std::make_shared<QWItemData>(document(QStringLiteral("rated")));
    record->loadDataContent();
    record->setRate(5);
    QWSectionItemView view;
    view.setItemData(record);
    const QSize size = iconItemSize();
    view.setFrame(QRectF(QPointF(), size));
    view.resize(size);
    struct Case {
        qreal ratio;
        const char *file;
    };
    for (const Case &c : {Case {1.0, "rating.png"}, Case {2.0, "rating@2x.png"}}) {
        SCOPED_TRACE(c.file);
        QImage stars(QStringLiteral(BROWSER_RESOURCE_DIR "/") + QLatin1String(c.file));
        // Pixels only: a file named "@2x" loads with ratio 2 of its own.
        stars.setDevicePixelRatio(1);
        ASSERT_EQ(stars.size(), QSize(14, 28) * c.ratio);
        QImage grab(size * c.ratio, QImage::Format_ARGB32_Premultiplied);
        grab.setDevicePixelRatio(c.ratio);
        grab.fill(background);
        {
            QPainter painter(&grab);
            view.drawContent(painter);
        }
        grab.save(QStringLiteral(BROWSER_GRAB_DIR "/item-stars-%1x.png").arg(c.ratio));
        const QRectF strip = view.actualRateRect();
        ASSERT_FALSE(strip.isNull());
        for (int star = 0; star < 5; ++star) {
            const QRectF placed = starRect(strip, star);
            const QPoint topLeft
                = QPointF(placed.x(), size.height() - placed.y() - placed.height()).toPoint() * c.ratio;
            QImage expected(QSize(14, 14) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            expected.fill(background);
            QPainter(&expected).drawImage(0, 0, stars.copy(0, int(14 * c.ratio), int(14 * c.ratio), int(14 * c.ratio)));
            EXPECT_EQ(differingPixels(grab.copy(QRect(topLeft, expected.size())), expected), 0) << "star " << star;
        }
    }
}

} // namespace

namespace {

// The colour-label tab is drawn 32 by 20 with only its right half beside the
// frame: the theme's image has that shape, so the half that shows is a
// whole tab, not a picture squeezed into the rectangle and cut in two.
TEST_F(ItemViewTest, ColourLabelTabShowsWholeBesideTheFrame)
{
    auto record = std::make_shared<QWItemData>(document(QStringLiteral("flagged")));
    record->loadDataContent();
    record->setLabel(3);
    QWSectionItemView view;
    view.setItemData(record);
    const QSize size = iconItemSize();
    view.setFrame(QRectF(QPointF(), size));
    view.resize(size);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(theme.toStdString());
        useBuiltBundle(theme);
        const QWThemeClass *flags = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewFlag"));
        ASSERT_NE(flags, nullptr);
        for (int label = 0; label <= 7; ++label) {
            const ThemeImage image = flags->image(QString::number(label));
            ASSERT_TRUE(image) << label;
            EXPECT_EQ(image->size(), QSizeF(32, 20)) << "label " << label << " is drawn at its own size";
        }
        for (qreal ratio : {1.0, 2.0}) {
            QImage grab(size * ratio, QImage::Format_ARGB32_Premultiplied);
            grab.setDevicePixelRatio(ratio);
            grab.fill(Qt::transparent);
            {
                QPainter painter(&grab);
                view.drawContent(painter);
            }
            grab.save(QStringLiteral(BROWSER_GRAB_DIR "/item-flag-%1-%2x.png").arg(theme).arg(ratio));
            // The tab's end, well inside its visible half, is painted.
            const QRectF tab = flagClipRect(view.actualFrameRect());
            const QPointF end(tab.right() - 5, size.height() - tab.center().y());
            EXPECT_GT(grab.pixelColor((end * ratio).toPoint()).alpha(), 200);
        }
    }
}

} // namespace
