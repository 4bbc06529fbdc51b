/*
 * Tests the section tiles for date, flag, file type and author. The tests cover fixed month names
 * and count texts, the notification each tile posts with its model, a double-click acting on the
 * tile alone, icon lookup by file-type ID, and author counts. They also cover how tiles draw under
 * the pointer, in each theme and after a theme switch, by comparing images from the fixture's
 * grabWidget. The fixture loads the built bundle before each test and resets the theme manager
 * after it, so a theme chosen in one test does not carry into the next.
 */
#include "BundleFixture.h"
#include "ItemFixture.h"

#include "browser/QWSectionTileViews.h"
#include "platform/foundation/NotificationCenter.h"

#include <QMouseEvent>
#include <QTest>

namespace {

class TileViewTest : public ItemLibraryTest {
protected:
    void SetUp() override
    {
        ItemLibraryTest::SetUp();
        useBuiltBundle();
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        ItemLibraryTest::TearDown();
    }

    // The tiles count the entries of this list, so only its length matters to the tests.
    static QVariantList items(int count) { return QVariantList(count, QVariant(QStringLiteral("item"))); }
};

TEST_F(TileViewTest, MonthNamesAreFixedAndClamped)
{
    // Out-of-range months clamp: 0 and -4 give "Jan", 13 gives "Dec".
    const QList<std::pair<qint64, const char *>> cases {
        {0, "Jan"}, {1, "Jan"}, {5, "May"}, {12, "Dec"}, {13, "Dec"}, {-4, "Jan"}};
    for (const auto &[month, name] : cases)
        EXPECT_EQ(QWSectionDateItemView::monthName(month), QLatin1String(name)) << month;
}

TEST_F(TileViewTest, CountTextIsSingularForOneOnly)
{
    const QList<std::pair<qint64, const char *>> cases {{0, "0 files"}, {1, "1 file"}, {2, "2 files"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(QWSectionTileView::countText(count), QLatin1String(text)) << count;
    // itemCountOf counts only list values. A string gives 0, not its 3 characters, and an empty
    // variant gives 0.
    EXPECT_EQ(QWSectionTileView::itemCountOf(items(3)), 3);
    EXPECT_EQ(QWSectionTileView::itemCountOf(QStringLiteral("abc")), 0) << "a text is not a list";
    EXPECT_EQ(QWSectionTileView::itemCountOf({}), 0);
}

TEST_F(TileViewTest, PressPostsTheTileModel)
{
    // The date and flag models carry an Items list, while the file-type model carries an ItemCount
    // number. Each tile posts its own dictionary as the notification object.
    const QVariantMap date {{"Month", 3}, {"Year", 2024}, {"Items", items(2)}};
    const QVariantMap flag {{"Label", 2}, {"Items", items(1)}};
    const QVariantMap kind {{"ID", 4}, {"ItemCount", 7}};
    QWSectionDateItemView dateTile;
    dateTile.setItemData(date);
    QWSectionFlagItemView flagTile;
    flagTile.setItemData(flag);
    QWSectionFileTypeItemView kindTile;
    kindTile.setItemData(kind);
    struct Case {
        QWSectionTileView *tile;
        const char *notification;
        QVariant object;
    };
    const QList<Case> cases {
        {&dateTile, "SectionDateItemViewClick", date},
        {&flagTile, "SectionFlagViewClick", flag},
        {&kindTile, "SectionFileTypeViewClick", kind},
    };
    for (const Case &c : cases) {
        QList<QVariant> posted;
        auto &center = platform::NotificationCenter::defaultCenter();
        // The observer captures the local list by reference, so it is removed within the same
        // pass, before that list goes out of scope.
        const auto token = center.addObserver(this, QString::fromLatin1(c.notification),
            [&](const platform::Notification &notice) { posted.append(notice.object); });
        // The size makes (60, 60) fall inside the tile.
        c.tile->resize(120, 140);
        QTest::mouseClick(c.tile, Qt::RightButton, {}, {60, 60});
        EXPECT_TRUE(posted.isEmpty()) << c.notification << ": only the left button opens a group";
        // A left click and a Space key each post once, so each case expects its model twice.
        QTest::mouseClick(c.tile, Qt::LeftButton, {}, {60, 60});
        QTest::keyClick(c.tile, Qt::Key_Space);
        center.removeObserver(token);
        EXPECT_EQ(posted, (QList<QVariant> {c.object, c.object})) << c.notification;
    }
}

// What stands under the pointer after a tile opened its group, counting the
// presses and double-clicks that reach it.
class UnderThePointer : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int doubleClicks = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent *) override { ++doubleClicks; }
};

// A double-click on a tile opens its group once, whether the group takes the
// tile's place (its documents come under the pointer) or the tile stays;
// what comes under the pointer hears nothing of it. A later click reaches it.
TEST_F(TileViewTest, ADoubleClickActsOnTheTileAlone)
{
    const struct {
        const char *name;
        bool groupTakesThePlace;
    } cases[] = {{"the group's documents take the tile's place", true}, {"the tile stays", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(QWSectionDateItemView::kSize);
        auto *tile = new QWSectionDateItemView(&window);
        tile->setItemData({{"Month", 3}, {"Year", 2024}, {"Items", items(2)}});
        tile->setGeometry(QRect(QPoint(), QWSectionDateItemView::kSize));
        tile->show();
        // Same rectangle as the tile but hidden. The observer may show it in the tile's place mid
        // double-click, as an opened group would.
        auto *documents = new UnderThePointer(&window);
        documents->setGeometry(tile->geometry());
        documents->hide();
        int opened = 0;
        auto &center = platform::NotificationCenter::defaultCenter();
        // Counts openings. In the first case it swaps the tile for the documents on the first
        // press, so the second press of the double-click would land on them.
        const auto token = center.addObserver(this, tile->clickNotificationName(), [&](const platform::Notification &) {
            ++opened;
            if (!c.groupTakesThePlace)
                return;
            tile->hide();
            documents->show();
        });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The double-click goes to the window, not the tile, so each press reaches whichever child
        // is under the point at that moment.
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, {60, 60});
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(documents->presses, 0);
        EXPECT_EQ(documents->doubleClicks, 0);
        // The next click, no second click of a double-click, goes through.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, {60, 60});
        // In the first case the next click reaches the documents as one press; in the second, the
        // tile stays and opens again, making 2.
        EXPECT_EQ(c.groupTakesThePlace ? documents->presses : opened, c.groupTakesThePlace ? 1 : 2);
        center.removeObserver(token);
    }
}

TEST_F(TileViewTest, KindIconNamesFollowTheIdAndFallBackToTheStandIn)
{
    QWSectionFileTypeItemView tile;
    tile.setItemData({{"ID", 4}, {"ItemCount", 1}});
    // The icon name is the ID followed by ".png". Setting a dictionary without an ID leaves the
    // name as it was.
    EXPECT_EQ(tile.iconFileName(), QStringLiteral("4.png"));
    tile.setItemData({{"ItemCount", 2}});
    EXPECT_EQ(tile.iconFileName(), QStringLiteral("4.png")) << "a dictionary without an ID keeps the name";

    // An ID with no image of its own gets the same image as "-1.png", while a known ID gets its
    // own.
    const ThemeImage unknown = QWSectionFileTypeItemView::iconForFileName(QStringLiteral("99999.png"));
    const ThemeImage standIn = QWSectionFileTypeItemView::iconForFileName(QStringLiteral("-1.png"));
    const ThemeImage known = QWSectionFileTypeItemView::iconForFileName(QStringLiteral("4.png"));
    ASSERT_TRUE(unknown && standIn && known);
    EXPECT_EQ(unknown->imageRef(), standIn->imageRef());
    EXPECT_NE(known->imageRef(), standIn->imageRef());
    // The known icon has a double-resolution image and a logical size of 128x128.
    EXPECT_TRUE(known->hasDoubleResolution());
    EXPECT_EQ(known->size(), QSizeF(128, 128));
    // The same ThemeImage comes back on a second lookup, so icons are loaded once and then reused.
    EXPECT_EQ(QWSectionFileTypeItemView::iconForFileName(QStringLiteral("4.png")), known) << "loaded once";
}

TEST_F(TileViewTest, AuthorCountLeavesOutTheTrashAndANullAuthorKeepsTheTile)
{
    // Three documents share the author, but one is in the trash, so the tile counts 2. The
    // accessible name joins the name with the count text.
    auto author = recordCast<DBAuthor>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBAuthor")));
    author->setName(QStringLiteral("Ada Lovelace"));
    for (const char *name : {"one", "two", "binned"}) {
        auto file = document(QString::fromLatin1(name));
        file->setIsTrash(QLatin1String(name) == QLatin1String("binned"));
        file->addAuthorsObject(author.get());
    }
    QWSectionAuthorItemView tile;
    tile.setAuthor(author);
    EXPECT_EQ(tile.authorName(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(tile.itemCount(), 2);
    EXPECT_EQ(tile.accessibleName(), QStringLiteral("Ada Lovelace, 2 files"));
    // A null author leaves the name and count as they were.
    tile.setAuthor(nullptr);
    EXPECT_EQ(tile.authorName(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(tile.itemCount(), 2);

    QVariant posted;
    const auto token
        = platform::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("SectionAuthorViewClick"),
            [&](const platform::Notification &notice) { posted = notice.object; });
    // The author is set again, so the click posts the author record itself as the object.
    tile.setAuthor(author);
    tile.resize(166, 220);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, {80, 80});
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted.value<DBAuthorPtr>(), author);
}

// Every tile dims its picture while the pointer is over it and not its
// count; grabs of each theme at both ratios are kept.
TEST_F(TileViewTest, PointerDimsThePictureInBothThemes)
{
    auto author = recordCast<DBAuthor>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBAuthor")));
    author->setName(QStringLiteral("Grace Hopper"));
    QWSectionDateItemView date;
    date.setItemData({{"Month", 11}, {"Year", 2023}, {"Items", items(12)}});
    QWSectionFlagItemView flag;
    flag.setItemData({{"Label", 3}, {"Items", items(1)}});
    QWSectionFileTypeItemView kind;
    kind.setItemData({{"ID", 1}, {"ItemCount", 5}});
    QWSectionAuthorItemView authorTile;
    authorTile.setAuthor(author);
    struct Case {
        const char *name;
        QWSectionTileView *tile;
        QSize size;
        QPoint picture;
    };
    const QList<Case> cases {
        {"date", &date, QWSectionDateItemView::kSize, {60, 60}},
        {"flag", &flag, QWSectionFlagItemView::kSize, {60, 18}},
        {"kind", &kind, QWSectionFileTypeItemView::kSize, {64, 40}},
        {"author", &authorTile, {166, 220}, {83, 94}},
    };
    for (const char *theme : {"light", "dark"}) {
        useBuiltBundle(QString::fromLatin1(theme));
        const QColor background
            = QLatin1String(theme) == QLatin1String("dark") ? QColor(44, 44, 46) : QColor(236, 236, 236);
        for (const Case &c : cases) {
            c.tile->resize(c.size);
            for (const qreal ratio : {1.0, 2.0}) {
                const QString name = QStringLiteral("tile-%1-%2").arg(QLatin1String(c.name), QLatin1String(theme));
                // Entered and exited are called with null to set the hover state directly, without
                // real pointer events.
                c.tile->mouseExited(nullptr);
                const QImage plain = grabWidget(*c.tile, name, ratio, background);
                c.tile->mouseEntered(nullptr);
                EXPECT_TRUE(c.tile->isMouseIn());
                const QImage dimmed = grabWidget(*c.tile, name + QStringLiteral("-hover"), ratio, background);
                // The picture point is scaled with the grab. For the date tile at 2x, the sample
                // is (120, 120).
                EXPECT_NE(plain.pixel(c.picture * ratio), dimmed.pixel(c.picture * ratio)) << name.toStdString();
                // For the author tile, 166x220, the count sits at (83, 212). The compared strip
                // runs from y 206 to 217 across the full width, and at 2x from 412, 24 rows high.
                const QPoint count(c.size.width() / 2, c.size.height() - 8);
                EXPECT_EQ(plain.copy(QRect(QPoint(0, count.y() - 6) * ratio, QSize(c.size.width(), 12) * ratio)),
                    dimmed.copy(QRect(QPoint(0, count.y() - 6) * ratio, QSize(c.size.width(), 12) * ratio)))
                    << name.toStdString() << ": the count does not dim";
            }
            // Each tile is left unhovered, so the next theme's pass and later tests start from the
            // plain state.
            c.tile->mouseExited(nullptr);
            EXPECT_FALSE(c.tile->isMouseIn());
        }
    }
}

// The author's name is drawn in the tile's text colour, so it reads on the
// dark theme as on the light one.
TEST_F(TileViewTest, AuthorNameReadsOnTheDarkTheme)
{
    auto author = recordCast<DBAuthor>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBAuthor")));
    author->setName(QStringLiteral("Grace Hopper"));
    QWSectionAuthorItemView tile;
    tile.setAuthor(author);
    tile.resize(166, 220);
    // The theme is switched after the tile is set up, so the grab shows the tile redrawn in the
    // dark theme.
    useBuiltBundle(QStringLiteral("dark"));
    const QColor background(44, 44, 46);
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage picture = grabWidget(tile, QStringLiteral("tile-author-name-dark"), ratio, background);
        // The part of the name's rectangle the portrait above leaves free.
        const QRect name = QRectF(QPointF(20, 159) * ratio, QSizeF(126, 17) * ratio).toRect();
        int light = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left(); x <= name.right(); ++x)
                if (qGray(picture.pixel(x, y)) > qGray(background.rgb()) + 80)
                    ++light;
        EXPECT_GT(light, 20) << "ratio " << ratio;
    }
}

// The author tile's count stands inside its frame: below the frame's foot,
// 200 points from the top, the tile shows one even ground, in both themes at
// both ratios.
TEST_F(TileViewTest, AuthorCountStaysInsideTheFrame)
{
    auto author = recordCast<DBAuthor>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBAuthor")));
    author->setName(QStringLiteral("Grace Hopper"));
    for (const char *name : {"one", "two"})
        document(QString::fromLatin1(name))->addAuthorsObject(author.get());
    QWSectionAuthorItemView tile;
    tile.setAuthor(author);
    // The author-tile item size is 166x210 here, so the height check guards the row arithmetic
    // below.
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::AuthorTiles);
    tile.resize(QWViewSizeManager::viewSizeManager().itemSize().toSize());
    ASSERT_EQ(tile.height(), 210);
    for (const char *theme : {"light", "dark"}) {
        useBuiltBundle(QString::fromLatin1(theme));
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage picture
                = grabWidget(tile, QStringLiteral("tile-author-count-%1").arg(QLatin1String(theme)), ratio);
            // The bottom-left pixel stands for the ground colour.
            const QRgb ground = picture.pixel(0, picture.height() - 1);
            int drawn = 0;
            // Rows from 201*ratio down, 201 to 209 at 1x and 402 to 419 at 2x, must all match the
            // ground.
            for (int y = int(201 * ratio); y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    drawn += picture.pixel(x, y) != ground;
            EXPECT_EQ(drawn, 0) << theme << " at " << ratio << "x";
        }
    }
    // The size manager is a singleton, so the view type set above is undone.
    QWViewSizeManager::resetForTesting();
}

// The theme look-ups the tiles share are dropped at a switch: a tile that
// stays on screen draws with the new theme.
TEST_F(TileViewTest, ThemeSwitchShowsOnLiveTiles)
{
    QWSectionDateItemView date;
    date.setItemData({{"Month", 1}, {"Year", 2024}, {"Items", items(1)}});
    date.resize(QWSectionDateItemView::kSize);
    // The tile is not touched between the grabs; only the theme changes.
    const QImage light = grabWidget(date, QStringLiteral("tile-date-switch-light"));
    useBuiltBundle(QStringLiteral("dark"));
    const QImage dark = grabWidget(date, QStringLiteral("tile-date-switch-dark"));
    EXPECT_NE(light, dark);
}

} // namespace
