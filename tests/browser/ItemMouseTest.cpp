/*
 * Tests the document grid's item view by sending it simulated mouse and key events, and tests the
 * helper namespaces it relies on for dragging, geometry and renaming. Most tests call the
 * fixture's build(n) to lay out n tiles and item(i) to fetch one. They aim events at points that
 * centre() or at() derive from the tile's own rectangles, then check the records, the selection
 * and the fixture's opened and alerts lists. Hooks on QWSectionItemView stand in for opening
 * files, showing alerts and running the flag picker. The tag tests install a RecordingTagWriter in
 * SetUp and remove it in TearDown, so tags meant for files are only recorded.
 */
#include "ItemGridFixture.h"

#include "browser/ItemDragPayload.h"
#include "browser/ItemGeometry.h"
#include "browser/ItemRename.h"
#include "browser/QWFlagPickerView.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/FileTagWriter.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/PropertyList.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/ProgramLog.h"

#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <cstdio>

namespace {

using itemrename::Outcome;

// Creates or truncates the file and writes the bytes. If the open fails, ASSERT_TRUE returns from
// this helper only, but the fatal failure still marks the calling test as failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Records what would be written into the files' tags.
class RecordingTagWriter : public UserTagWriter {
public:
    // Keeps the latest list per path, so a second write to the same file replaces the first. It
    // reports success so callers go on as if the file were tagged; the size of written therefore
    // counts distinct files.
    bool setUserTags(const QStringList &tags, const QString &path) override
    {
        written[path] = tags;
        return true;
    }
    // Keyed by file path; the drop tests compare its size with the number of documents that should
    // have been tagged.
    QHash<QString, QStringList> written;
};

// ---- Selection, clicks and opening ------------------------------------------

TEST_F(ItemGridTest, ClickOnAnUnselectedTitleOnlySelectsTheItem)
{
    build(3);
    QWSectionItemView *first = item(0);
    ASSERT_NE(first, nullptr);
    // The first click on the title of an unselected tile selects it; {0, 0} is section 0, item 0.
    QTest::mouseClick(first, Qt::LeftButton, {}, centre(first, first->actualTextRect()));
    EXPECT_EQ(view->selectedIndexs(), (QList<QWSectionIndexSet> {{0, 0}}));
    EXPECT_FALSE(first->isSingleClickPending()) << "a first click on a title schedules nothing";
    EXPECT_FALSE(first->isRenaming());

    // A second single click on the selected title starts renaming once the
    // double-click time has passed.
    QTest::mouseClick(first, Qt::LeftButton, {}, centre(first, first->actualTextRect()));
    EXPECT_TRUE(first->isSingleClickPending());
    // qWaitFor keeps processing events for up to 5000 ms, which lets the pending single click fire
    // and open the editor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isRenaming(); }, 5000));
    EXPECT_EQ(first->editTextField()->text(), QStringLiteral("Document 0"));
    // The editor opens with the whole title chosen, so typing replaces it.
    EXPECT_EQ(first->editTextField()->selectedText(), QStringLiteral("Document 0"));
}

// A press on the selected title is a click only once it is let go where
// it began: nothing waits to open the editor while the button is held, and
// a press moved with the button down (the start of a drag) opens none after
// the release either.
TEST_F(ItemGridTest, OnlyAPressLetGoWhereItBeganRenamesTheSelectedTitle)
{
    build(2);
    QWSectionItemView *first = item(0);
    const QPoint title = centre(first, first->actualTextRect());
    // Selects the tile first; only a press on an already selected title can lead to renaming.
    QTest::mouseClick(first, Qt::LeftButton, {}, title);
    ASSERT_EQ(view->selectedIndexs(), (QList<QWSectionIndexSet> {{0, 0}}));
    const struct {
        const char *name;
        QPoint away;
        bool renames;
    } cases[] = {{"held and moved away", QPoint(40, 0), false}, {"held and let go", QPoint(), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mousePress(first, Qt::LeftButton, {}, title);
        EXPECT_FALSE(first->isSingleClickPending()) << "the editor would open under the held button";
        const QPoint end = title + c.away;
        // A null offset sends no move at all, so the release lands exactly where the press began.
        if (!c.away.isNull()) {
            // Built by hand so that the event's buttons state carries the held left button, as a
            // move during a drag does; the changed button itself is NoButton.
            QMouseEvent move(QEvent::MouseMove, end, first->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(first, &move);
        }
        QTest::mouseRelease(first, Qt::LeftButton, {}, end);
        // Only a release at the press point arms the timer; the dragged press leaves nothing
        // pending.
        EXPECT_EQ(first->isSingleClickPending(), c.renames);
        if (c.renames) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return first->isRenaming(); }, 5000));
        } else {
            EXPECT_FALSE(first->isRenaming()) << "the editor opened after the drag";
        }
    }
}

// With item 1 added by a Ctrl-click there are two selected items, and a plain click on item 0's
// title must not start renaming. The test waits until nothing is pending, so a timer that was
// armed would already have fired.
TEST_F(ItemGridTest, NoRenamingWhileSeveralItemsAreSelected)
{
    build(3);
    QWSectionItemView *first = item(0);
    QTest::mouseClick(first, Qt::LeftButton, {}, centre(first, first->actualImageRect()));
    QTest::mouseClick(item(1), Qt::LeftButton, Qt::ControlModifier, centre(item(1), item(1)->actualImageRect()));
    ASSERT_EQ(view->selectedIndexs().size(), 2);
    QTest::mouseClick(first, Qt::LeftButton, {}, centre(first, first->actualTextRect()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isSingleClickPending(); }, 5000));
    EXPECT_FALSE(first->isRenaming());
}

// Shift-click extends from the last clicked item: clicking 1 and then Shift-clicking 3 selects 1,
// 2 and 3. A Ctrl-click on 2 then toggles only that item off, leaving {1, 3}.
TEST_F(ItemGridTest, ControlAndShiftClicksBuildTheSelection)
{
    build(5);
    QTest::mouseClick(item(1), Qt::LeftButton, {}, centre(item(1), item(1)->actualImageRect()));
    QTest::mouseClick(item(3), Qt::LeftButton, Qt::ShiftModifier, centre(item(3), item(3)->actualImageRect()));
    EXPECT_EQ(view->selectedIndexs(), (QList<QWSectionIndexSet> {{0, 1}, {0, 2}, {0, 3}}));
    QTest::mouseClick(item(2), Qt::LeftButton, Qt::ControlModifier, centre(item(2), item(2)->actualImageRect()));
    EXPECT_EQ(view->selectedIndexs(), (QList<QWSectionIndexSet> {{0, 1}, {0, 3}}));
    EXPECT_TRUE(item(1)->selected());
    EXPECT_FALSE(item(2)->selected());
}

// A click followed by a double click on a selected title opens the file once and clears any single
// click the first click had armed.
TEST_F(ItemGridTest, DoubleClickOpensTheDocumentAndNeverRenames)
{
    build(2);
    QWSectionItemView *first = item(0);
    const QPoint title = centre(first, first->actualTextRect());
    QTest::mouseClick(first, Qt::LeftButton, {}, title);
    QTest::mouseDClick(first, Qt::LeftButton, {}, title);
    EXPECT_EQ(opened, QStringList {record(0)->filePath()});
    EXPECT_FALSE(first->isSingleClickPending());
    // Waiting twice the single-click delay gives any leftover timer time to fire, so a late rename
    // would show here.
    QTest::qWait(QWSectionItemView::kSingleClickMilliseconds * 2);
    EXPECT_FALSE(first->isRenaming());
}

// The openFile hook gets the path and a callback; returning false reports that nothing opened it.
// The view must then show exactly one alert naming the file.
TEST_F(ItemGridTest, ADocumentNoProgramOpensIsSaidSo)
{
    build(1);
    QWSectionItemView::hooks().openFile = [this](const QString &path, const std::function<void()> &) {
        opened.append(path);
        return false;
    };
    QWSectionItemView *first = item(0);
    const QPoint picture = centre(first, first->actualImageRect());
    QTest::mouseClick(first, Qt::LeftButton, {}, picture);
    QTest::mouseDClick(first, Qt::LeftButton, {}, picture);
    ASSERT_EQ(opened.size(), 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QFileInfo(record(0)->filePath()).fileName())) << alerts.first().toStdString();
}

// A grid whose double click opens through the desktop's opener, as the
// program's own default does, with a program for the grid's images.
class ItemOpeningTest : public ItemGridTest {
protected:
    void SetUp() override
    {
        ItemGridTest::SetUp();
        QWSectionItemView::resetHooks();
        QWSectionItemView::hooks().showAlert = [this](QWidget *, const QString &message) { alerts.append(message); };
        testsupport::writeFile(
            QStringLiteral(".config/mimeapps.list"), "[Default Applications]\nimage/png=viewer.desktop\n");
        testsupport::writeFile(QStringLiteral(".local/share/applications/viewer.desktop"),
            "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=image/png;\n");
    }

    // Clicks the picture first so the tile is selected, then double-clicks it, the same sequence a
    // user makes.
    void doubleClick(QWSectionItemView *item)
    {
        const QPoint picture = centre(item, item->actualImageRect());
        QTest::mouseClick(item, Qt::LeftButton, {}, picture);
        QTest::mouseDClick(item, Qt::LeftButton, {}, picture);
    }
};

// Whether anything opened the document is in the opener's end: a failure
// is told in plain words naming the file, an opening is not.
TEST_F(ItemOpeningTest, ADocumentTheOpenerCouldNotOpenIsSaidSo)
{
    // Each case runs its own FakeOpener, which ends with the given exit status: 4 must bring an
    // alert naming the file, and 0 must bring none.
    build(1);
    const struct {
        const char *name;
        int exitCode;
        bool told;
    } cases[] = {
        {"the program the opener started failed", 4, true},
        {"the opener opened the document", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so each case gets a fresh opener that is destroyed at the end of
        // that iteration.
        const testsupport::FakeOpener opener(c.exitCode);
        // Clears alerts from the previous case so the counts below belong to this one.
        alerts.clear();
        doubleClick(item(0));
        if (c.told) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return !alerts.isEmpty(); }, 10000));
            EXPECT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts.first().contains(QStringLiteral("\"Document 0.png\""))) << alerts.first().toStdString();
        } else {
            // Once the opener is reaped its status has been read; an alert
            // would then have been shown.
            ASSERT_TRUE(QTest::qWaitFor([&opener] { return opener.reaped(); }, 10000));
            // Delivers any alert still queued after the reaping before the list is checked.
            QCoreApplication::processEvents();
            EXPECT_TRUE(alerts.isEmpty());
        }
        // Whatever the outcome, the opener must have been handed the document as a file URL, not
        // as a plain path.
        EXPECT_EQ(opener.record().value(1), QUrl::fromLocalFile(record(0)->filePath()).toString());
    }
}

// The opener of a SafeBox document prints its path when it fails, and the
// log takes over the program's standard error: nothing of what it said, nor
// any line of the program's own, names the document anywhere in HOME.
TEST_F(ItemOpeningTest, NothingTheOpenerSaysOfASafeBoxDocumentReachesTheLog)
{
    // The document and its thumbnail are real PNG files under HOME, so a leak of the name
    // "SecretPlan" anywhere there can be searched for.
    const QString box = testsupport::homePath() + QStringLiteral("/box");
    const QString document = box + QStringLiteral("/SecretPlan.png");
    QDir().mkpath(box);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(document, "PNG"));
    const auto boxed = std::make_shared<QWSafeBoxItemData>(
        QVariantMap {{QStringLiteral("Path"), document}, {QStringLiteral("Size"), QFileInfo(document).size()}}, box);
    // The thumbnail's folder is created first because QImage::save does not create directories.
    QDir().mkpath(QFileInfo(boxed->thumbPath()).path());
    ASSERT_TRUE(image.save(boxed->thumbPath(), "PNG"));
    show({boxed});

    // Constructed before the opener runs, so anything written while the document opens goes
    // through the log.
    testsupport::ProgramLog log;
    // Fails with status 4, runs under the name xdg-open and prints its arguments, including the
    // document path, on standard error.
    const testsupport::FakeOpener opener(
        4, QStringLiteral("xdg-open"), testsupport::FakeOpener::Output::ArgumentsOnStandardError);
    doubleClick(item(0));
    // The alert marks the end of the opening attempt, so the log can be finished and searched
    // after it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !alerts.isEmpty(); }, 10000));
    EXPECT_TRUE(opener.ran());
    const auto found = log.finishAndSearch(QStringLiteral("SecretPlan"), {document, opener.recordPath()});
    EXPECT_TRUE(found.logTookOwnLine) << "the log took nothing";
    // holding lists the places that still contain the name; it is printed on failure.
    EXPECT_TRUE(found.holding.isEmpty()) << found.holding.join(u'\n').toStdString();
}

// The corner at (1, 1) lies outside every part of the tile that handles presses, so the click
// reaches the collection view and clears the selection.
TEST_F(ItemGridTest, PressesOutsideTheDocumentReachTheCollectionView)
{
    build(2);
    QTest::mouseClick(item(0), Qt::LeftButton, {}, centre(item(0), item(0)->actualImageRect()));
    ASSERT_FALSE(view->selectedIndexs().isEmpty());
    // The item's top left corner lies outside its frame, title and strips.
    QTest::mouseClick(item(0), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(view->selectedIndexs().isEmpty());
}

// ---- Rating and colour label -------------------------------------------------

TEST_F(ItemGridTest, RatingFollowsThePointerAndIsStoredOnRelease)
{
    build(1);
    QWSectionItemView *first = item(0);
    const QRectF strip = first->actualRateRect();
    ASSERT_FALSE(strip.isEmpty());
    struct Case {
        double dx;
        int stars;
    };
    // Offsets from the strip's left edge: -18 gives 0 stars, 0.5 and 16 give 1, 33 gives 3, and
    // both 70 and 200 give 5, so points past either end clamp to 0 or 5.
    for (const Case &c : QList<Case> {{-18, 0}, {0.5, 1}, {16, 1}, {33, 3}, {70, 5}, {200, 5}})
        EXPECT_EQ(first->ratingByPoint({strip.left() + c.dx, strip.center().y()}), c.stars) << c.dx;

    const double y = strip.center().y();
    // The press alone already stores 3 stars; the value does not wait for the release.
    QTest::mousePress(first, Qt::LeftButton, {}, at(first, {strip.left() + 33, y}));
    EXPECT_EQ(record(0)->rate(), 3);
    // A move with the button held, 18 points left of the strip.
    const QPointF left = at(first, {strip.left() - 18, y});
    QMouseEvent move(QEvent::MouseMove, left, first->mapToGlobal(left), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(first, &move);
    // Moving 18 points left of the strip with the button held drops the rating to 0 at once.
    EXPECT_EQ(record(0)->rate(), 0);
    // The release 10 points past the right end sets 5. The next check shows it reached the file's
    // metadata as well as the record.
    QTest::mouseRelease(first, Qt::LeftButton, {}, at(first, {strip.right() + 10, y}));
    EXPECT_EQ(record(0)->rate(), 5);
    EXPECT_EQ(record(0)->data()->metadata()->rate(), 5);
}

// A press just under a tile's title, where at most the stars' tips show,
// rates nothing; a press on the stars themselves rates.
TEST_F(ItemGridTest, APressJustUnderTheTitleSetsNoStars)
{
    build(1);
    QWSectionItemView *first = item(0);
    const QRectF title = first->actualTextRect();
    const QRectF strip = first->actualRateRect();
    ASSERT_FALSE(title.isEmpty());
    // In these rectangles y grows upward, so a bottom below the title's top means the stars sit
    // under the title.
    ASSERT_LT(strip.bottom(), title.top()) << "the stars lie under the title (y upward)";
    // x is 33 points into the strip, which rates 3 stars whenever the press counts as on the
    // stars.
    const double x = strip.left() + 33;
    const struct {
        const char *name;
        double y;
        int stars;
    } cases[] = {
        {"a point under the title", title.top() - 1, 0},
        {"on the stars' tips", title.top() - 3, 0},
        {"just above the stars' arms", title.top() - 5, 0},
        {"on the stars", strip.center().y(), 3},
        {"on the stars' feet", strip.top() + 2, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the rating each time so a refused press shows 0 and not the previous case's 3.
        record(0)->setRate(0);
        QTest::mouseClick(first, Qt::LeftButton, {}, at(first, {x, c.y}));
        EXPECT_EQ(record(0)->rate(), c.stars);
    }
}

// The runFlagPicker hook stands in for the menu: it receives the picker, with its 8 rows, and the
// press event, and returns the chosen index. A choice of 6 must reach both the record and the
// metadata.
TEST_F(ItemGridTest, ChosenColourLabelIsStored)
{
    build(1);
    QWSectionItemView *first = item(0);
    int pickerRuns = 0;
    QWSectionItemView::hooks().runFlagPicker = [&](QWFlagPickerView *picker, const QMouseEvent *event) {
        EXPECT_NE(event, nullptr);
        ++pickerRuns;
        EXPECT_EQ(picker->rows().size(), 8);
        return 6;
    };
    // The flag tab is placed from the tile's frame rectangle by the same geometry function the
    // view uses.
    const QRectF tab = itemgeometry::flagTabRect(first->frameRect());
    QTest::mouseClick(first, Qt::LeftButton, {}, centre(first, tab));
    EXPECT_EQ(pickerRuns, 1);
    EXPECT_EQ(record(0)->label(), 6);
    EXPECT_EQ(record(0)->data()->metadata()->label(), 6);

    QWSectionItemView::hooks().runFlagPicker
        = [](QWFlagPickerView *, const QMouseEvent *) { return QWFlagPickerView::kNotFound; };
    QTest::mouseClick(first, Qt::LeftButton, {}, centre(first, tab));
    EXPECT_EQ(record(0)->label(), 6) << "no choice keeps the label";
}

// ---- Dragging out ----------------------------------------------------------

TEST(ItemDrag, SlopAndBadgeText)
{
    // The icon threshold is tested 3 and 5 pixels across, and the list threshold 3 and 4 pixels
    // down, so each lies between its pair. Badge text goes up to "999", and any larger count shows
    // "999+".
    EXPECT_FALSE(itemdrag::leftSlop({10, 10}, {13, 10}, itemdrag::kIconSlop));
    EXPECT_TRUE(itemdrag::leftSlop({10, 10}, {15, 10}, itemdrag::kIconSlop));
    EXPECT_FALSE(itemdrag::leftSlop({10, 10}, {10, 7}, itemdrag::kListSlop));
    EXPECT_TRUE(itemdrag::leftSlop({10, 10}, {10, 6}, itemdrag::kListSlop));
    const QList<std::pair<qsizetype, QString>> badges {{2, QStringLiteral("2")}, {999, QStringLiteral("999")},
        {1000, QStringLiteral("999+")}, {1200, QStringLiteral("999+")}};
    for (const auto &[count, text] : badges)
        EXPECT_EQ(itemdrag::badgeText(count), text) << count;
}

// The drag picture follows the pointer beside it, so the row or folder under
// the pointer, and its neighbours above and to the left, stay in sight.
TEST(ItemDrag, ThePictureLeavesThePointersSurroundingsUncovered)
{
    const QPoint pointer(200, 150);
    for (const QSize picture : {QSize(96, 128), QSize(600, 40)}) {
        // The picture's top-left corner sits at the pointer minus the hot spot, as a drag places
        // it.
        const QRect placed(pointer - itemdrag::dragHotSpot(), picture);
        // A square of side 2 × kDragPictureGap centred on the pointer; both a tall and a wide
        // picture must stay out of it.
        const QRect aroundPointer(pointer - QPoint(itemdrag::kDragPictureGap, itemdrag::kDragPictureGap),
            QSize(2 * itemdrag::kDragPictureGap, 2 * itemdrag::kDragPictureGap));
        EXPECT_FALSE(placed.intersects(aroundPointer)) << picture.width() << "x" << picture.height();
    }
}

TEST(ItemDrag, PayloadCarriesFilesMarkerAndRecordURIs)
{
    // The first list holds file paths and the second the records' object URIs; the path with a
    // space checks that toLocalFile gives it back unchanged.
    const itemdrag::Payload payload {{QStringLiteral("/tmp/a b.pdf"), QStringLiteral("/tmp/c.png")},
        {QUrl(QStringLiteral("x-store://S/DBFileInfo/p1")), QUrl(QStringLiteral("x-store://S/DBFileInfo/p2"))}};
    // mimeData returns a new object, and the unique_ptr owns it.
    std::unique_ptr<QMimeData> data(itemdrag::mimeData(payload));
    EXPECT_TRUE(data->hasFormat(itemdrag::kResourceItemsType));
    EXPECT_TRUE(data->hasFormat(itemdrag::kFileInfoURIsType));
    ASSERT_EQ(data->urls().size(), 2);
    EXPECT_EQ(data->urls().at(0).toLocalFile(), QStringLiteral("/tmp/a b.pdf"));
    EXPECT_TRUE(itemdrag::isOwnDrag(data.get()));
    EXPECT_EQ(itemdrag::fileInfoURIs(data.get()), payload.objectURIs);

    // The same types from another process are not taken for ours.
    QMimeData foreign;
    foreign.setData(itemdrag::kResourceItemsType, "another process");
    foreign.setData(itemdrag::kFileInfoURIsType, data->data(itemdrag::kFileInfoURIsType));
    // The marker's contents are checked, not merely its presence, so the same types carrying
    // another value are refused. fileInfoURIs then yields nothing, even though the URI data was
    // copied across byte for byte.
    EXPECT_FALSE(itemdrag::isOwnDrag(&foreign));
    EXPECT_TRUE(itemdrag::fileInfoURIs(&foreign).isEmpty());

    // SafeBox files go as file names only.
    std::unique_ptr<QMimeData> safeBox(itemdrag::mimeData({{QStringLiteral("/mnt/box/a.pdf")}, {}, true}));
    EXPECT_FALSE(safeBox->hasFormat(itemdrag::kResourceItemsType));
    EXPECT_FALSE(safeBox->hasFormat(itemdrag::kFileInfoURIsType));
    EXPECT_EQ(safeBox->urls().size(), 1);
}

TEST_F(ItemGridTest, DragCarriesThisDocumentOrTheSelectionInItsOrder)
{
    build(4);
    QTest::mouseClick(item(2), Qt::LeftButton, {}, centre(item(2), item(2)->actualImageRect()));
    // With only item 2 selected, dragging it carries just its own file.
    std::unique_ptr<QMimeData> one(item(2)->dragMimeData());
    EXPECT_EQ(one->urls(), QList<QUrl> {QUrl::fromLocalFile(record(2)->filePath())});

    QTest::mouseClick(item(0), Qt::LeftButton, Qt::ControlModifier, centre(item(0), item(0)->actualImageRect()));
    // With items 2 and 0 selected, dragging item 2 lists 2 before 0 in both the file URLs and the
    // record URIs.
    std::unique_ptr<QMimeData> several(item(2)->dragMimeData());
    EXPECT_EQ(several->urls(),
        (QList<QUrl> {QUrl::fromLocalFile(record(2)->filePath()), QUrl::fromLocalFile(record(0)->filePath())}));
    EXPECT_EQ(itemdrag::fileInfoURIs(several.get()),
        (QList<QUrl> {
            record(2)->data()->objectID().uriRepresentation(), record(0)->data()->objectID().uriRepresentation()}));

    // A list row drags the same documents.
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    std::unique_ptr<QMimeData> listed(item(2)->dragMimeData());
    EXPECT_EQ(listed->urls(), several->urls());
}

TEST_F(ItemGridTest, DragImageShowsTheCountOfSeveralDocuments)
{
    const QImage thumbnail = [] {
        QImage image(100, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }();
    // The last argument is the pixel ratio: 2 doubles the 100 × 80 size, so the image is 200 ×
    // 160.
    const QImage single = itemdrag::dragImage(thumbnail, {100, 80}, 1, 2);
    const QImage many = itemdrag::dragImage(thumbnail, {100, 80}, 1200, 2);
    EXPECT_EQ(single.size(), QSize(200, 160)) << "drawn for the screen's pixel ratio";
    // The badge's red shows near the upper right corner only with a count.
    const QColor corner = many.pixelColor(many.width() - 14, 16);
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.green(), 100);
    EXPECT_EQ(single.pixelColor(single.width() - 14, 16), QColor(Qt::white));
}

// ---- Renaming ----------------------------------------------------------------

TEST(ItemRename, NameChecks)
{
    struct Case {
        QString typed;
        bool ok;
        QString name;
    };
    // Surrounding spaces and newlines are trimmed, and empty names, slashes, inner newlines, NULs
    // and "." or ".." are refused. Length counts UTF-8 bytes together with ".pdf": 251 ASCII
    // letters make 255 bytes and fit, 252 make 256 and do not.
    const QList<Case> cases {
        {QStringLiteral("  Report \n"), true, QStringLiteral("Report")},
        {QStringLiteral("   "), false, {}},
        {QString(), false, {}},
        {QStringLiteral("a/b"), false, {}},
        {QStringLiteral("two\nlines"), false, {}},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), false, {}},
        {QStringLiteral("."), false, {}},
        {QStringLiteral(".."), false, {}},
        {QStringLiteral("...dots"), true, QStringLiteral("...dots")},
        {QString(251, u'a'), true, QString(251, u'a')},
        {QString(252, u'a'), false, {}},
        // Two bytes each: 250 bytes and ".pdf" fit, 252 do not.
        {QString(125, QChar(0x00e9)), true, QString(125, QChar(0x00e9))},
        {QString(126, QChar(0x00e9)), false, {}},
    };
    for (const Case &c : cases) {
        // name is checked only when ok, since a refused check holds no name worth comparing.
        const itemrename::NameCheck check = itemrename::checkName(c.typed, QStringLiteral("pdf"));
        EXPECT_EQ(check.ok(), c.ok) << c.typed.toStdString();
        if (c.ok) {
            EXPECT_EQ(check.name, c.name);
        }
    }
}

// Moving onto an existing b.txt returns Exists and leaves both files as they were. Moving to a
// free name moves the file. Moving the now-missing a.txt returns Failed and fills in the optional
// error text.
TEST(ItemRename, MoveNeverReplacesAnExistingFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString from = folder.filePath(QStringLiteral("a.txt"));
    const QString to = folder.filePath(QStringLiteral("b.txt"));
    writeFile(from, "first");
    writeFile(to, "second");
    EXPECT_EQ(itemrename::moveWithoutReplacing(from, to), itemrename::MoveResult::Exists);
    QFile kept(to);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "second");
    EXPECT_TRUE(QFile::exists(from));

    const QString free = folder.filePath(QStringLiteral("c.txt"));
    EXPECT_EQ(itemrename::moveWithoutReplacing(from, free), itemrename::MoveResult::Moved);
    EXPECT_TRUE(QFile::exists(free));
    EXPECT_FALSE(QFile::exists(from));
    QString error;
    EXPECT_EQ(itemrename::moveWithoutReplacing(from, folder.filePath(QStringLiteral("d.txt")), &error),
        itemrename::MoveResult::Failed);
    EXPECT_FALSE(error.isEmpty());
}

// rename() opens the editor directly. For a library document, Return stores the trimmed text as
// the title in both the view's record and the data, and the file keeps its path.
TEST_F(ItemGridTest, RenamingALibraryDocumentChangesOnlyItsTitle)
{
    build(1);
    QWSectionItemView *first = item(0);
    const QString path = record(0)->filePath();
    first->rename();
    ASSERT_TRUE(first->isRenaming());
    first->editTextField()->setText(QStringLiteral("  Annual report  "));
    QTest::keyClick(first->editTextField(), Qt::Key_Return);
    EXPECT_FALSE(first->isRenaming());
    EXPECT_EQ(record(0)->title(), QStringLiteral("Annual report"));
    EXPECT_EQ(record(0)->data()->title(), QStringLiteral("Annual report"));
    EXPECT_EQ(record(0)->filePath(), path);
    EXPECT_TRUE(QFile::exists(path));

    // Escape keeps the name.
    first->rename();
    first->editTextField()->setText(QStringLiteral("Something else"));
    // Escape closes the editor without storing the typed text.
    QTest::keyClick(first->editTextField(), Qt::Key_Escape);
    EXPECT_FALSE(first->isRenaming());
    EXPECT_EQ(record(0)->title(), QStringLiteral("Annual report"));

    // A refused name keeps the old one and says why.
    first->rename();
    // Spaces alone fail the name check: the old title stays and one alert tells why.
    first->editTextField()->setText(QStringLiteral("   "));
    QTest::keyClick(first->editTextField(), Qt::Key_Return);
    EXPECT_EQ(record(0)->title(), QStringLiteral("Annual report"));
    EXPECT_EQ(alerts.size(), 1);
}

// A name too long for a file says how long one may be and stays in the field
// to be shortened.
TEST_F(ItemGridTest, ATooLongNameSaysTheLimitAndStaysInTheField)
{
    // 300 letters exceed the limit: the alert states it, and the editor stays open with the typed
    // text so it can be shortened and sent again.
    build(1);
    QWSectionItemView *first = item(0);
    const QString title = record(0)->title();
    const QString typed(300, QLatin1Char('n'));
    first->rename();
    first->editTextField()->setText(typed);
    QTest::keyClick(first->editTextField(), Qt::Key_Return);
    EXPECT_EQ(record(0)->title(), title);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("at most 255 characters"))) << alerts.first().toStdString();
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("Please choose a shorter name.")))
        << alerts.first().toStdString();
    ASSERT_TRUE(first->isRenaming());
    EXPECT_EQ(first->editTextField()->text(), typed);

    first->editTextField()->setText(QStringLiteral("Shorter"));
    QTest::keyClick(first->editTextField(), Qt::Key_Return);
    EXPECT_FALSE(first->isRenaming());
    EXPECT_EQ(record(0)->title(), QStringLiteral("Shorter"));
}

// The rename field opens with the whole name chosen and its beginning in
// sight, in a list row as in the grid, so a name wider than the field is
// read from its start; so does a refused name put back to be mended.
TEST_F(ItemGridTest, TheRenameFieldShowsTheNameFromItsStart)
{
    // Runs once in list mode and once in icon mode. Each pass builds a fresh grid of 520 × 400 and
    // gives it a title longer than the field.
    for (const int mode : {QWViewSizeManager::kDisplayModeList, QWViewSizeManager::kDisplayModeIcon}) {
        SCOPED_TRACE(mode);
        QWViewSizeManager::viewSizeManager().setDisplayMode(mode);
        build(1, {520, 400});
        QWSectionItemView *first = item(0);
        const QString title = QStringLiteral("Minutes of the annual meeting of the allotment society, with appendices");
        record(0)->setTitle(title);
        first->rename();
        ASSERT_TRUE(first->isRenaming());
        QLineEdit *field = first->editTextField();
        EXPECT_EQ(field->selectedText(), title);
        // Cursor position 0 keeps the start of the name in view while the whole name is selected.
        EXPECT_EQ(field->cursorPosition(), 0);
        field->setText(QString(300, QLatin1Char('n')));
        QTest::keyClick(field, Qt::Key_Return);
        // The refused 300-letter name is put back selected with the cursor at 0, just as a newly
        // opened field is.
        ASSERT_TRUE(first->isRenaming());
        EXPECT_EQ(first->editTextField()->selectedText().size(), 300);
        EXPECT_EQ(first->editTextField()->cursorPosition(), 0);
        // Escape closes the editor before the next display mode builds its grid.
        QTest::keyClick(first->editTextField(), Qt::Key_Escape);
    }
}

class WatchedFolderRename : public ItemLibraryTest {
protected:
    // Writes name.pdf with the name's own bytes as contents, so a later check can tell the files
    // apart. It then makes an indexed document record pointing at that file and wraps it in an
    // item with its content loaded.
    QWItemDataPtr watched(const QString &name)
    {
        QDir().mkpath(folder.path());
        const QString path = folder.filePath(name + QStringLiteral(".pdf"));
        writeBytes(path, name.toUtf8());
        auto file = document(name);
        file->setIsIndex(true);
        file->setPath(path);
        file->setPathExtension(QStringLiteral("pdf"));
        auto item = std::make_shared<QWItemData>(file);
        item->loadDataContent();
        return item;
    }
    // Renames as the item view does: the file through itemrename, the
    // record through the document edits.
    itemrename::Result rename(QWItemData &item, const QString &typed)
    {
        // Only TitleChanged and FileRenamed lead to a record change; every other outcome leaves
        // the record as it is.
        const itemrename::Result result = itemrename::renameItem(item, typed);
        if (result.outcome == Outcome::TitleChanged || result.outcome == Outcome::FileRenamed)
            edits.apply({item.data().get()}, itemrename::recordChange(item, result));
        return result;
    }
    QTemporaryDir folder;
    DocumentEdits edits;
};

TEST_F(WatchedFolderRename, FileMovesUnlessTheNameIsTaken)
{
    // Renaming "first" to the taken name "second" returns NameTaken and changes nothing; the other
    // file still holds the bytes "second".
    QWItemDataPtr first = watched(QStringLiteral("first"));
    watched(QStringLiteral("second"));
    const itemrename::Result clash = rename(*first, QStringLiteral("second"));
    EXPECT_EQ(clash.outcome, Outcome::NameTaken);
    EXPECT_EQ(first->title(), QStringLiteral("first"));
    EXPECT_EQ(first->data()->path(), folder.filePath(QStringLiteral("first.pdf")));
    QFile other(folder.filePath(QStringLiteral("second.pdf")));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "second") << "the other file is untouched";

    // A free name moves the file to third.pdf and updates the path in both the item and its data,
    // and the title.
    const itemrename::Result moved = rename(*first, QStringLiteral("third"));
    EXPECT_EQ(moved.outcome, Outcome::FileRenamed);
    EXPECT_EQ(first->data()->path(), folder.filePath(QStringLiteral("third.pdf")));
    EXPECT_EQ(first->filePath(), folder.filePath(QStringLiteral("third.pdf")));
    EXPECT_EQ(first->data()->title(), QStringLiteral("third"));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("third.pdf"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("first.pdf"))));

    // A refused name and the current name both return Unchanged, without any error outcome.
    EXPECT_EQ(rename(*first, QStringLiteral("a/b")).outcome, Outcome::Unchanged);
    EXPECT_EQ(rename(*first, QStringLiteral("third")).outcome, Outcome::Unchanged);
}

// The backup of the file's tags goes with the file: one left under the
// earlier name would name it in the clear after it left for the SafeBox.
TEST_F(WatchedFolderRename, TheTagBackupGoesWithTheFile)
{
    QWItemDataPtr item = watched(QStringLiteral("draft"));
    const QString earlier = item->filePath();
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept")}, earlier));
    // Backups are written in the background; flushing makes the file exist before it is checked.
    FileMetaBackup::flushBackups();
    ASSERT_TRUE(QFile::exists(FileMetaBackup::backupPathForItem(earlier)));

    // The rename must move the backup too: after another flush none remains under the earlier
    // path.
    ASSERT_EQ(rename(*item, QStringLiteral("final")).outcome, Outcome::FileRenamed);
    FileMetaBackup::flushBackups();
    const QString backup = FileMetaBackup::backupPathForItem(item->filePath());
    EXPECT_FALSE(QFile::exists(FileMetaBackup::backupPathForItem(earlier)));
    ASSERT_TRUE(QFile::exists(backup));
    // The backup is a property list whose "bu_path" entry must hold the new file path.
    EXPECT_EQ(platform::plist::readFile(backup).value.toMap().value(QStringLiteral("bu_path")), item->filePath());
    // Stops the background backup thread so it does not outlive the test.
    FileMetaBackup::shutDownBackupThread();
}

// For a SafeBox file the typed text is the whole name, extension included. "scan.pdf" is therefore
// its own name, and "letter.pdf" does not become letter.pdf.pdf.
TEST_F(WatchedFolderRename, SafeBoxFileTakesTheTypedTextAsItsWholeName)
{
    QDir().mkpath(folder.path());
    const QString path = folder.filePath(QStringLiteral("scan.pdf"));
    writeBytes(path, "scan");
    QWSafeBoxItemData item({{QStringLiteral("Path"), path}, {QStringLiteral("Size"), 4}}, folder.path());
    item.loadDataContent();
    EXPECT_EQ(itemrename::renameItem(item, QStringLiteral("scan.pdf")).outcome, Outcome::Unchanged);
    EXPECT_EQ(itemrename::renameItem(item, QStringLiteral("letter.pdf")).outcome, Outcome::FileRenamed);
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("letter.pdf"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("letter.pdf.pdf"))));
    EXPECT_EQ(item.title(), QStringLiteral("letter.pdf"));
}

// ---- Tags --------------------------------------------------------------------

class ItemTagTest : public ItemGridTest {
protected:
    void SetUp() override
    {
        ItemGridTest::SetUp();
        // Every test in this fixture sends its file tag writes to the recorder.
        DBHelper::setUserTagWriter(writer);
    }
    void TearDown() override
    {
        // Removes the writer before the base teardown so later fixtures do not inherit it.
        DBHelper::setUserTagWriter(nullptr);
        ItemGridTest::TearDown();
    }
    std::shared_ptr<DBTag> tag(const QString &name)
    {
        // EXPECT_NE is not fatal, so a failed creation still returns its null pointer to the
        // caller.
        auto made = engine().createTagByContext(name);
        EXPECT_NE(made, nullptr);
        return made;
    }
    // Joins the tags' object URIs with commas, the text form that dropTags reads.
    static QString uris(const std::vector<std::shared_ptr<DBTag>> &tags)
    {
        QStringList parts;
        for (const auto &t : tags)
            parts.append(t->objectID().uriRepresentation().toString());
        return parts.join(u',');
    }
    // A fresh recorder for each test, since gtest builds a new fixture object per test.
    std::shared_ptr<RecordingTagWriter> writer = std::make_shared<RecordingTagWriter>();
};

struct DropCase {
    const char *name;
    bool dropOnSelected;
};

// Runs the drop test once per DropCase, on an unselected tile and on a selected one.
class ItemTagDropTest : public ItemTagTest, public testing::WithParamInterface<DropCase> { };

TEST_P(ItemTagDropTest, DroppedTagsGoToTheItemOrTheSelection)
{
    build(5);
    const auto red = tag(QStringLiteral("red"));
    const auto blue = tag(QStringLiteral("blue"));
    const auto trashed = tag(QStringLiteral("old"));
    trashed->setIsTrash(true);
    // The tags and the trash flag are saved before their URIs go into the dropped text.
    mainContext().save();
    for (int index : {1, 2, 3})
        QTest::mouseClick(
            item(index), Qt::LeftButton, Qt::ControlModifier, centre(item(index), item(index)->actualImageRect()));
    ASSERT_EQ(view->selectedIndexs().size(), 3);

    // Item 2 is among the selected items 1–3; item 0 is not.
    const int target = GetParam().dropOnSelected ? 2 : 0;
    // Besides the three tag URIs the text holds a non-URI and a URI from another store. Only red
    // and blue must land; the trashed tag and the two others must not.
    const QString text = uris({red, blue, trashed}) + QStringLiteral(",not a uri,x-other://Z/DBTag/p1");
    EXPECT_TRUE(item(target)->dropTags(text));
    // A drop on a selected tile tags the whole selection; a drop on an unselected one tags only
    // that tile.
    const QList<int> tagged = GetParam().dropOnSelected ? QList<int> {1, 2, 3} : QList<int> {0};
    for (int index = 0; index < 5; ++index) {
        // The tags are compared in name order: blue before red.
        const QStringList expected
            = tagged.contains(index) ? QStringList {QStringLiteral("blue"), QStringLiteral("red")} : QStringList {};
        EXPECT_EQ(record(index)->tagObjects(), expected) << index;
    }
    // One file write per tagged document: 3 for the selection, 1 for the single tile.
    EXPECT_EQ(writer->written.size(), tagged.size());
    EXPECT_FALSE(item(target)->isDragDropping());
}

// The third argument names each instance after its case, so results read ".../Unselected" and
// ".../Selected".
INSTANTIATE_TEST_SUITE_P(Targets, ItemTagDropTest,
    testing::Values(DropCase {"Unselected", false}, DropCase {"Selected", true}),
    [](const testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

// The tag editor's names become exactly the document's tags, through the
// item view's own operation; the same names again change nothing.
TEST_F(ItemTagTest, TheTagEditorsNamesBecomeTheDocumentsTags)
{
    build(1);
    DBFileInfo *document = record(0)->data().get();
    // The call returns true when the tags changed, false for the same names again, and false for a
    // null document.
    EXPECT_TRUE(item(0)->updateTagObjectToFileInfo({QStringLiteral("a"), QStringLiteral("b")}, document));
    EXPECT_FALSE(item(0)->updateTagObjectToFileInfo({QStringLiteral("a"), QStringLiteral("b")}, document));
    EXPECT_FALSE(item(0)->updateTagObjectToFileInfo({QStringLiteral("a")}, nullptr));
    // The editor's value-change path replaces "a" and "b" with "c" alone and raises no alert.
    item(0)->onTagEditorVCValueChange({QStringLiteral("c")});
    EXPECT_EQ(record(0)->tagObjects(), QStringList {QStringLiteral("c")}) << "the view shows the new tags";
    EXPECT_TRUE(alerts.isEmpty());
}

// Tags dropped on a document whose journal refuses its write (a full disk,
// a library folder that cannot be written) are refused whole, and the user
// reads why instead of nothing.
TEST_F(ItemTagTest, TagsDroppedWhileTheJournalRefusesItsWriteAreRefusedAloud)
{
    build(1);
    const auto red = tag(QStringLiteral("red"));
    mainContext().save();
    // The refusal flag is switched off straight after the drop so that it does not carry into
    // later tests.
    FileTagWriter::setJournalRefusedForTesting(true);
    // The drop still returns true; the refusal shows up as one alert, with no tags on the record,
    // its data or the file writer.
    EXPECT_TRUE(item(0)->dropTags(uris({red})));
    FileTagWriter::setJournalRefusedForTesting(false);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QLatin1String("could not be noted down first, so nothing was changed")))
        << alerts.first().toStdString();
    EXPECT_TRUE(record(0)->tagObjects().isEmpty());
    EXPECT_TRUE(record(0)->data()->tags().empty());
    EXPECT_TRUE(writer->written.isEmpty());
}

// Empty entries, plain text and a URI that resolves to no tag leave nothing to apply, so dropTags
// returns false and the record stays untagged.
TEST_F(ItemTagTest, NothingResolvableDropsNothing)
{
    build(1);
    EXPECT_FALSE(item(0)->dropTags(QStringLiteral("garbage,,x-store://nowhere/DBTag/p9")));
    EXPECT_TRUE(record(0)->tagObjects().isEmpty());
}

} // namespace
