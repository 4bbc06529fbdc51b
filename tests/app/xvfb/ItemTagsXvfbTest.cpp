#include "LibraryWindowFixture.h"

#include "app/QWApp.h"
#include "app/TagPopoverWindow.h"
#include "browser/QWSectionItemView.h"
#include "browser/QWViewSizeManager.h"
#include "database/DBHelper.h"
#include "documents/NodeDocuments.h"
#include "metadata/FileMeta.h"
#include "testsupport/XInput.h"

#include <QDir>
#include <QFile>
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
    // Clicks outside every pop-over become the notice that closes them.
    QWApp filter;
};

} // namespace

TEST_F(ItemTagsUnderWindowManager, TagsTypedInThePopoverShowOnTheItemAndReachTheFile)
{
    auto record = document(QStringLiteral("Receipt"));
    QWViewSizeManager::viewSizeManager().setIsShowTags(true);
    openPlaced();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    const QString path = DBHelper::CombinFileAbsolutePath(record.get());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    NodeContent documents;
    documents.nodeType = QWNodeTypeDocuments;
    documents.title = QStringLiteral("Documents");
    controller->onSideBarNodeChange(documents);
    QCoreApplication::processEvents();
    auto *item = qobject_cast<QWSectionItemView *>(
        controller->collectionView()->itemViewWithIndexSet(QWSectionIndexSet(0, 0)));
    ASSERT_NE(item, nullptr);

    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(item->mapToGlobal(item->rect().center()))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item->actualTagRect().isEmpty(); }, 5000));
    QTest::qWait(200);
    keepScreen(QStringLiteral("item-add-tags-hover"));
    // The item's rectangles count y upward from its bottom.
    const QPointF tagCentre = item->actualTagRect().center();
    const QPoint tags = item->mapToGlobal(QPointF(tagCentre.x(), item->height() - tagCentre.y()).toPoint());
    ASSERT_TRUE(xinput::click(tags));
    ASSERT_TRUE(QTest::qWaitFor([] { return openPopover() != nullptr; }, 5000));
    MAAttachedWindow *popover = openPopover();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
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
