#include "LibraryWindowFixture.h"

#include "app/QWApp.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "database/DBHelper.h"
#include "documents/NodeDocuments.h"
#include "inspector/TagPopoverWindow.h"
#include "metadata/FileMeta.h"
#include "testsupport/XInput.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScreen>

namespace {

void keepScreen(const QString &name)
{
    xinput::keepScreen(QStringLiteral(APP_GRAB_DIR), name);
}

MAAttachedWindow *openPopover()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *popover = qobject_cast<MAAttachedWindow *>(top); popover && popover->isVisible())
            return popover;
    return nullptr;
}

// A document in the real window, its tags edited as a user does: the
// pointer over the item shows "add tags", a click there opens the tag
// pop-over, typed tags show on the item and reach the file, a click inside
// keeps the pop-over and one outside closes it.
class ItemTagsUnderWindowManager : public LibraryWindowTest {
protected:
    // Opens the window on the library's documents, their tags shown; the
    // item view of the first.
    QWSectionItemView *showDocuments()
    {
        QWViewSizeManager::viewSizeManager().setIsShowTags(true);
        openPlaced();
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        NodeContent documents;
        documents.nodeType = QWNodeTypeDocuments;
        documents.title = QStringLiteral("Documents");
        controller->onSideBarNodeChange(documents);
        QCoreApplication::processEvents();
        return qobject_cast<QWSectionItemView *>(
            controller->collectionView()->itemViewWithIndexSet(QWSectionIndexSet(0, 0)));
    }
    // Opens the tag pop-over of `item` by a click on its tags, as a user does.
    MAAttachedWindow *openTagsOf(QWSectionItemView *item, const QString &screen = {})
    {
        if (!xinput::xdotool(xinput::moveTo(item->mapToGlobal(item->rect().center())))
            || !QTest::qWaitFor([&] { return !item->actualTagRect().isEmpty(); }, 5000))
            return nullptr;
        QTest::qWait(200);
        if (!screen.isEmpty())
            keepScreen(screen);
        // The item's rectangles count y upward from its bottom.
        const QPointF tagCentre = item->actualTagRect().center();
        const QPoint tags = item->mapToGlobal(QPointF(tagCentre.x(), item->height() - tagCentre.y()).toPoint());
        if (!xinput::click(tags) || !QTest::qWaitFor([] { return openPopover() != nullptr; }, 5000))
            return nullptr;
        MAAttachedWindow *popover = openPopover();
        return QTest::qWaitForWindowActive(popover) ? popover : nullptr;
    }

    // Clicks outside every pop-over become the notice that closes them.
    QWApp filter;
};

} // namespace

TEST_F(ItemTagsUnderWindowManager, TagsTypedInThePopoverShowOnTheItemAndReachTheFile)
{
    auto record = document(QStringLiteral("Receipt"));
    const QString path = DBHelper::CombinFileAbsolutePath(record.get());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QWSectionItemView *item = showDocuments();
    ASSERT_NE(item, nullptr);
    MAAttachedWindow *popover = openTagsOf(item, QStringLiteral("item-add-tags-hover"));
    ASSERT_NE(popover, nullptr);
    auto *editor = popover->findChild<QWTokenTextView *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("tax,2024,"));
    QTest::qWait(200);
    keepScreen(QStringLiteral("item-tag-popover"));
    EXPECT_EQ(item->itemData()->tagObjects(), (QStringList {"2024", "tax"}));
    controller->documentEdits().waitForFileWrites();
    QStringList onFile = FileMeta::getUserTags(path);
    onFile.sort();
    EXPECT_EQ(onFile, (QStringList {"2024", "tax"}));

    ASSERT_TRUE(xinput::click(popover->mapToGlobal(popover->viewFrame().topLeft() + QPoint(110, 15))));
    QTest::qWait(200);
    EXPECT_NE(openPopover(), nullptr);
    ASSERT_TRUE(xinput::click(controller->window()->mapToGlobal(QPoint(500, 650))));
    EXPECT_TRUE(QTest::qWaitFor([] { return openPopover() == nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item->isTagEditorShown(); }, 5000));
    keepScreen(QStringLiteral("item-tags-after-popover"));
}

// The wheel scrolls the grid under an open pop-over: the item view it was
// opened from is recycled for another document, and the pop-over closes
// rather than give that document the tags typed for the first.
TEST_F(ItemTagsUnderWindowManager, APopoverWhoseItemIsScrolledAwayTagsNoOtherDocument)
{
    for (int number = 0; number < 120; ++number)
        document(QStringLiteral("Document %1").arg(number, 3, 10, QLatin1Char('0')));
    QPointer<QWSectionItemView> item = showDocuments();
    ASSERT_NE(item, nullptr);
    const QWItemDataPtr openedOn = item->itemData();
    QPointer<MAAttachedWindow> popover = openTagsOf(item);
    ASSERT_NE(popover, nullptr);
    QPointer<QWTokenTextView> editor = popover->findChild<QWTokenTextView *>();
    QTest::keyClicks(editor, QStringLiteral("first,"));
    ASSERT_EQ(openedOn->tagObjects(), QStringList {"first"});

    QWCollectionView *grid = controller->collectionView();
    const QPoint overGrid = grid->mapToGlobal(QPoint(grid->width() / 2, grid->height() - 40));
    for (int notch = 0; notch < 60 && item && item->itemData() == openedOn; ++notch) {
        ASSERT_TRUE(xinput::xdotool(xinput::moveTo(overGrid) << QStringLiteral("click") << QStringLiteral("5")));
        QTest::qWait(30);
    }
    // Recycled for another document (or, past the pool's size, deleted).
    ASSERT_TRUE(!item || item->itemData() != openedOn) << "the wheel never moved the item view on";
    const QWItemDataPtr shownNow = item ? item->itemData() : nullptr;
    keepScreen(QStringLiteral("item-tags-scrolled-away"));
    // Were it still open, what is typed now would go to its view's document.
    if (popover && popover->isVisible() && editor)
        QTest::keyClicks(editor, QStringLiteral("second,"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover || !popover->isVisible(); }, 5000));
    if (shownNow) {
        EXPECT_TRUE(shownNow->tagObjects().isEmpty()) << shownNow->tagObjects().join(u',').toStdString();
    }
    EXPECT_EQ(openedOn->tagObjects(), QStringList {"first"});
    EXPECT_TRUE(!item || !item->isTagEditorShown());
}
