/*
 * Drives real pointer input on an X display through xinput against the item grid. It drags
 * selected documents out to a separate window, drags a tag from another widget onto an item, and
 * clicks an item's flag tab to open the picker and choose a row. ItemGridTest builds the grid, and
 * SetUp puts in a tag writer that reports success without writing anything. Each test waits on the
 * records or the drop window, with time limits, because the input is handled in the event loop.
 */
#include "ItemGridFixture.h"

#include "browser/ItemDragPayload.h"
#include "browser/ItemGeometry.h"
#include "browser/QWFlagPickerView.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"

#include "testsupport/XInput.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

namespace {

// A window that takes any drop and keeps what it carried.
class DropTarget : public QWidget {
public:
    DropTarget() { setAcceptDrops(true); }
    QStringList formats;
    QList<QUrl> urls;
    QList<QUrl> recordURIs;
    bool ownDrag = false;
    int drops = 0;

protected:
    // Accepting on enter and move is what lets the drop event arrive.
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        formats = event->mimeData()->formats();
        urls = event->mimeData()->urls();
        // The record URIs and the own-drag flag are read through the itemdrag helpers, the same
        // way the app would read them.
        recordURIs = itemdrag::fileInfoURIs(event->mimeData());
        ownDrag = itemdrag::isOwnDrag(event->mimeData());
        ++drops;
        event->acceptProposedAction();
    }
};

// Starts a drag of tags, as the side bar does, when pressed.
class TagSource : public QWidget {
public:
    QString uris;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *data = new QMimeData;
        // The tag URIs travel as UTF-8 under the tag node type. exec blocks until the drop or a
        // cancel.
        data->setData(itemdrag::kTagNodeType, uris.toUtf8());
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }
};

class NullTagWriter : public UserTagWriter {
public:
    // Reports success without storing anything.
    bool setUserTags(const QStringList &, const QString &) override { return true; }
};

class ItemDragUnderPointer : public ItemGridTest {
protected:
    void SetUp() override
    {
        ItemGridTest::SetUp();
        DBHelper::setUserTagWriter(std::make_shared<NullTagWriter>());
        // However a drag goes, it ends.
        QTimer::singleShot(20000, [] { QDrag::cancel(); });
    }
    void TearDown() override
    {
        // The writer is cleared so later tests do not keep this one.
        DBHelper::setUserTagWriter(nullptr);
        ItemGridTest::TearDown();
    }
    void showGrid(int count)
    {
        // At x 50 and 700 wide, the grid ends at 750, clear of the other windows placed at x 850.
        build(count, {700, 400});
        view->move(50, 50);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        paintAll();
    }
    QPoint globalCentre(int index, const QRectF &rect) const
    {
        // xinput works in screen coordinates, so the centre of the rectangle in item coordinates
        // is mapped to global.
        return item(index)->mapToGlobal(centre(item(index), rect));
    }
    static void keep(QWidget &window, const QString &name)
    {
        // Grabs are saved under the items folder of BROWSER_GRAB_DIR.
        QDir().mkpath(QStringLiteral(BROWSER_GRAB_DIR "/items"));
        window.grab().save(QStringLiteral(BROWSER_GRAB_DIR "/items/%1.png").arg(name));
    }
};

TEST_F(ItemDragUnderPointer, SelectedDocumentsDragOutWithFilesMarkerAndRecords)
{
    showGrid(3);
    // Items 0 and 2 of section 0 are selected. Dragging item 0 carries both, in selection order.
    view->selectItemIndexWithSectionIndexSets({{0, 0}, {0, 2}});
    DropTarget target;
    target.setGeometry(850, 100, 300, 300);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    ASSERT_TRUE(xinput::drag(globalCentre(0, item(0)->actualImageRect()), target.mapToGlobal(QPoint(150, 150))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.drops > 0; }, 10000));
    EXPECT_TRUE(target.formats.contains(itemdrag::kResourceItemsType));
    EXPECT_TRUE(target.formats.contains(itemdrag::kFileInfoURIsType));
    EXPECT_TRUE(target.formats.contains(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(target.ownDrag);
    EXPECT_EQ(target.urls,
        (QList<QUrl> {QUrl::fromLocalFile(record(0)->filePath()), QUrl::fromLocalFile(record(2)->filePath())}));
    EXPECT_EQ(target.recordURIs,
        (QList<QUrl> {
            record(0)->data()->objectID().uriRepresentation(), record(2)->data()->objectID().uriRepresentation()}));
    // The file is still at its library path after the drop.
    EXPECT_TRUE(QFile::exists(record(0)->filePath())) << "a drop never moves a library file";
    keep(*view, QStringLiteral("drag-source"));
}

TEST_F(ItemDragUnderPointer, TagsDroppedOnAnItemGoToItsDocument)
{
    showGrid(3);
    const auto red = engine().createTagByContext(QStringLiteral("red"));
    mainContext().save();
    TagSource source;
    source.uris = red->objectID().uriRepresentation().toString();
    source.setGeometry(850, 100, 200, 200);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));

    ASSERT_TRUE(xinput::drag(source.mapToGlobal(QPoint(100, 100)), globalCentre(1, item(1)->actualImageRect())));
    // Waits until the dropped tag reaches record 1. Record 0 must stay untagged and the item must
    // leave its drag state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !record(1)->tagObjects().isEmpty(); }, 10000));
    EXPECT_EQ(record(1)->tagObjects(), QStringList {QStringLiteral("red")});
    EXPECT_TRUE(record(0)->tagObjects().isEmpty());
    EXPECT_FALSE(item(1)->isDragDropping());
}

TEST_F(ItemDragUnderPointer, LabelTabOpensThePickerAndARowChoosesTheLabel)
{
    showGrid(1);
    QPoint chosenRow;
    // Once the picker is up, a click on the row of flag 2 chooses it.
    QTimer::singleShot(300, [&] {
        auto *picker = qobject_cast<QWFlagPickerView *>(QApplication::activePopupWidget());
        ASSERT_NE(picker, nullptr);
        keep(*picker, QStringLiteral("flag-picker"));
        for (const QWFlagPickerView::Row &row : picker->rows()) {
            if (row.flag == 2) {
                // row.y counts from the picker's bottom, so it is flipped against the height and
                // moved half a row to reach the row's middle.
                chosenRow
                    = picker->mapToGlobal(QPoint(60, int(picker->height() - row.y - QWFlagPickerView::kRowHeight / 2)));
            }
        }
        EXPECT_TRUE(xinput::click(chosenRow));
    });
    // Closes any popup still open after 15 seconds, so a missed row cannot leave the test hanging.
    QTimer::singleShot(15000, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    const QRectF tab = itemgeometry::flagTabRect(item(0)->frameRect());
    ASSERT_TRUE(xinput::click(item(0)->mapToGlobal(centre(item(0), tab))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record(0)->label() == 2; }, 10000));
    EXPECT_EQ(record(0)->data()->metadata()->label(), 2);
    // Choosing a row also closes the picker.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
