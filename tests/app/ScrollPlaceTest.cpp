// The document view keeps its scroll place when the shown node's documents
// are shown again, whether the node is shown anew in place (a sync, a merge,
// a title typed to find) or left and come back to (an import, the SafeBox):
// the first document in sight stays where it was, and when it is shown no
// more the view keeps its distance from the top as far as the documents now
// reach.
#include "WindowPanelsFixture.h"

#include "app/MenuCommands.h"
#include "app/NodeDocumentsRoad.h"
#include "browserdata/QWViewSizeManager.h"

#include <QScrollBar>

#include <algorithm>
#include <optional>

namespace {

class ScrollPlaceTest : public WindowPanelsTest {
protected:
    struct InSight {
        QStringList titles;
        double offset = 0;
    };
    // The documents of the first row in sight, and how far below the view's
    // top edge the row stands.
    InSight firstRowInSight() const
    {
        InSight first;
        std::optional<double> top;
        for (const QWSectionIndexSet &pair : grid().visibleItemIndexSets()) {
            const QRectF rect = grid().viewRectToWidget(grid().itemRectWithSectionIndexSet(pair));
            if (rect.bottom() <= 0 || (top && rect.top() > *top))
                continue;
            if (!top || rect.top() < *top)
                first = {{}, rect.top()};
            top = rect.top();
            first.titles.append(controller->documentSections()
                                    .sections()
                                    .at(pair.sectionIndex())
                                    ->datas()
                                    .at(pair.itemIndex())
                                    .value<QWItemDataPtr>()
                                    ->data()
                                    ->title());
        }
        first.titles.sort();
        return first;
    }
    int scrollTop() const { return grid().verticalScrollBar()->value(); }
    void add(const QString &prefix, int count)
    {
        for (int index = 0; index < count; ++index) {
            const QString title = prefix + QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0'));
            records.insert(title, document(title));
        }
        ASSERT_TRUE(context().save());
    }
    void trash(const QStringList &titles)
    {
        for (const QString &title : titles)
            records[title]->setIsTrash(true);
        ASSERT_TRUE(context().save());
    }
};

TEST_F(ScrollPlaceTest, TheDocumentsShownAgainKeepTheirScrollPlace)
{
    enum class Change { None, Added, FirstRowGone };
    enum class Reload { InPlace, LeftAndBack };
    const struct {
        const char *name;
        int displayMode;
        Change change;
        Reload reload;
        bool fromTheTop;
    } cases[] = {
        {"list, in place", QWViewSizeManager::kDisplayModeList, Change::None, Reload::InPlace, false},
        {"list, documents added", QWViewSizeManager::kDisplayModeList, Change::Added, Reload::InPlace, false},
        {"list, the first row gone", QWViewSizeManager::kDisplayModeList, Change::FirstRowGone, Reload::InPlace, false},
        {"list, documents added while away", QWViewSizeManager::kDisplayModeList, Change::Added, Reload::LeftAndBack,
            false},
        {"list, at the top, documents added", QWViewSizeManager::kDisplayModeList, Change::Added, Reload::InPlace,
            true},
        {"grid, in place", QWViewSizeManager::kDisplayModeIcon, Change::None, Reload::InPlace, false},
        {"grid, documents added", QWViewSizeManager::kDisplayModeIcon, Change::Added, Reload::InPlace, false},
        {"grid, the first row gone", QWViewSizeManager::kDisplayModeIcon, Change::FirstRowGone, Reload::InPlace, false},
        {"grid, the first row gone while away", QWViewSizeManager::kDisplayModeIcon, Change::FirstRowGone,
            Reload::LeftAndBack, false},
    };
    open();
    add(QStringLiteral("doc"), 150);
    QWNode *documents = sideBar().documentsNode();
    int batch = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        controller->menuCommands()->menuSwitchViewModeClick(c.displayMode);
        controller->nodeDocumentsRoad()->showNodeAgain(*documents);
        QScrollBar &bar = *grid().verticalScrollBar();
        ASSERT_GT(bar.maximum(), 0) << "too few documents to scroll";
        bar.setValue(c.fromTheTop ? 0 : bar.maximum() / 2);
        const InSight before = firstRowInSight();
        const int top = scrollTop();
        ASSERT_FALSE(before.titles.isEmpty());

        if (c.reload == Reload::LeftAndBack) {
            sideBar().shouldSelectNode(sideBar().trashNode());
            showNode(sideBar().trashNode());
        }
        if (c.change == Change::Added)
            add(QStringLiteral("new%1-").arg(++batch), 12);
        else if (c.change == Change::FirstRowGone)
            trash(before.titles);
        if (c.reload == Reload::LeftAndBack) {
            sideBar().shouldSelectNode(documents);
            showNode(documents);
        } else {
            controller->nodeDocumentsRoad()->showNodeAgain(*documents);
        }

        if (c.fromTheTop) {
            EXPECT_EQ(scrollTop(), 0);
        } else if (c.change == Change::FirstRowGone) {
            EXPECT_EQ(scrollTop(), std::min(top, bar.maximum()));
        } else {
            const InSight after = firstRowInSight();
            EXPECT_EQ(after.titles, before.titles);
            EXPECT_DOUBLE_EQ(after.offset, before.offset);
        }
    }
}

// Keys typed over the documents to find a title read them anew where the
// view was: the first documents in sight, which the text keeps, stay where
// they stood.
TEST_F(ScrollPlaceTest, TypingToFindKeepsTheScrollPlace)
{
    const struct {
        const char *name;
        QList<Qt::Key> keys;
    } cases[] = {
        {"a letter every title holds", {Qt::Key_D}},
        {"the letter taken back", {Qt::Key_D, Qt::Key_Backspace}},
    };
    open();
    add(QStringLiteral("doc"), 150);
    QWNode *documents = sideBar().documentsNode();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        controller->nodeDocumentsRoad()->showNodeAgain(*documents);
        QScrollBar &bar = *grid().verticalScrollBar();
        ASSERT_GT(bar.maximum(), 0) << "too few documents to scroll";
        bar.setValue(bar.maximum() / 2);
        const InSight before = firstRowInSight();
        ASSERT_FALSE(before.titles.isEmpty());

        grid().setFocus();
        for (const Qt::Key key : c.keys)
            QTest::keyClick(&grid(), key);

        const InSight after = firstRowInSight();
        EXPECT_EQ(after.titles, before.titles);
        EXPECT_DOUBLE_EQ(after.offset, before.offset);
    }
}

} // namespace
