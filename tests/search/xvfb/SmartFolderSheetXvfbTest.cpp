/*
 * Drives the smart-folder sheet end to end with the real pointer and keys. It picks a Rating rule,
 * adds and removes a rule row, names the folder and confirms it, checks the new folder's
 * documents, and then reopens it from the side bar's context menu and closes it with Escape. The
 * fixture seeds three documents rated 5, 4 and 2. openSheet polls the window's children for a
 * visible sheet controller and waits for it to settle. The key and type helpers add delays between
 * X events so the widgets keep up.
 */
#include "LibraryWindowFixture.h"

#include "app/AppMenuController.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowCommandHooks.h"
#include "controls/QWImageButton.h"
#include "controls/QWRatingView.h"
#include "platform/foundation/Bundle.h"
#include "search/QWSmartFolderWindowController.h"
#include "search/QWSmartRowEditor.h"
#include "search/SmartFolderGeometry.h"
#include "search/SmartPopUp.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarModel.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/SubSideBarMenus.h"
#include "testsupport/XInput.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

namespace {

void keepScreen(const QString &name)
{
    xinput::keepScreen(QStringLiteral(SEARCH_GRAB_DIR), name);
}

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

bool key(const QString &keys)
{
    // 60 ms between keys.
    return xinput::xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
}

bool type(const QString &text)
{
    // 40 ms between typed characters.
    return xinput::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

QMenu *openMenu()
{
    // Menus are top-level windows, so the first visible QMenu among them is returned, or nullptr
    // when none is open.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(top); menu && menu->isVisible())
            return menu;
    return nullptr;
}

// The sheet from New Smart Folder to a stored folder whose documents fill
// the grid, and Edit Smart Folder on it, by the real pointer and keys.
class SmartFolderSheetUnderWindowManager : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        // std::pair's deduction fixes the element type from the first entry, and the rest convert
        // to it.
        for (const auto &[title, rate] : {std::pair {"Five stars", 5}, {"Four stars", 4}, {"Two stars", 2}})
            document(QString::fromLatin1(title))->metadata()->setRate(rate);
        ASSERT_TRUE(context().save());
        open();
        controller->window()->move(30, 30);
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }

    QWSmartFolderWindowController *openSheet() const
    {
        QWSmartFolderWindowController *sheet = nullptr;
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a void function. Callers
        // assert on the returned pointer.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = controller->window()->findChild<QWSmartFolderWindowController *>();
                return sheet && sheet->isVisible();
            },
            5000));
        // The settle check runs only when a sheet was found, to avoid dereferencing a null
        // pointer.
        if (sheet) {
            EXPECT_TRUE(xinput::settled(sheet));
        }
        return sheet;
    }

    // The sub side bar's data source, which holds the selected node.
    SubSideBarDataSource &second() const { return *controller->subSideBar()->dataSource(); }
};

} // namespace

TEST_F(SmartFolderSheetUnderWindowManager, NewFolderFromTheSheetShowsItsDocumentsAndEditsAgain)
{
    QAction *newSmartFolder = menus->commandItem(MenuCommand::NewSmartFolder);
    ASSERT_TRUE(newSmartFolder);
    // The hook is checked before the menu action is triggered.
    ASSERT_TRUE(WindowCommandHooks::hooks().newSmartFolder) << "New Smart Folder has its sheet";
    newSmartFolder->trigger();
    QWSmartFolderWindowController *sheet = openSheet();
    ASSERT_TRUE(sheet);
    QWSmartFolderView *list = sheet->smartFolderView();
    keepScreen(QStringLiteral("sheet-new"));

    // The first row's field becomes "Rating": the pop-up opened by a click,
    // the field chosen by its first letter.
    ASSERT_TRUE(xinput::click(centreOf(list->rowEditors().first()->leftBtn())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowEditors().first()->leftBtn()->view()->isVisible(); }, 5000));
    // With the pop-up open, "R" moves to the first field starting with R, and Return chooses it.
    ASSERT_TRUE(key(QStringLiteral("R")) && key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowEditors().first()->leftStringValue() == "Rating"; }, 5000));
    QWSmartRowEditor *rating = list->rowEditors().first();
    // Once the field is Rating, the right control is assumed to be a QWRatingView.
    auto *stars = static_cast<QWRatingView *>(rating->rightControl());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The third star: more than three stars.
    ASSERT_TRUE(xinput::click(stars->mapToGlobal(QPoint(40, stars->height() / 2))));
    // Clicking at x = 40 sets the rating to 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stars->rateValue() == 3; }, 5000));

    // "+" adds the field after Rating; its "-" takes it away again.
    ASSERT_TRUE(xinput::click(centreOf(rating->btnAdd())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowEditors().size() == 2; }, 5000));
    // The row added by "+" starts with the Tag field.
    EXPECT_EQ(list->rowEditors().last()->leftStringValue(), QStringLiteral("Tag"));
    // With two rows the sheet is 30 pixels taller than the one-row height.
    EXPECT_EQ(sheet->height(), int(smartgeometry::kOneRowSheetHeight) + 30);
    keepScreen(QStringLiteral("sheet-two-rules"));
    ASSERT_TRUE(xinput::click(centreOf(list->rowEditors().last()->btnDelete())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowEditors().size() == 1; }, 5000));

    // The name typed over the proposed one; Return is OK.
    ASSERT_TRUE(xinput::click(centreOf(sheet->txtSmartName())));
    // ctrl+a selects the proposed name, so the typed text replaces it.
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")) && type(QStringLiteral("Top rated")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->title() == QLatin1StringView("Top rated"); }, 5000));
    keepScreen(QStringLiteral("sheet-filled"));
    ASSERT_TRUE(key(QStringLiteral("Return")));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QWNode *made = second().selectedNode();
            // With a rule of more than three stars, the documents rated 5 and 4 match and the one
            // rated 2 does not, which gives 2 titles.
            return made && made->nodeType() == QWNodeTypeSmartFolder && shownTitles().size() == 2;
        },
        10000));
    EXPECT_EQ(second().selectedNode()->title(), QStringLiteral("Top rated"));
    EXPECT_EQ(shownTitles(), (QStringList {"Five stars", "Four stars"}));
    // A short pause lets the grid lay out before its visible items are counted.
    QTest::qWait(200);
    EXPECT_EQ(itemsInView(), 2);
    keepScreen(QStringLiteral("folder-shown"));

    // Edit Smart Folder from the row's menu reopens it with its rule.
    QWSideBarOutlineView *view = controller->subSideBar()->view();
    const QRect row = view->visualRect(second().model()->indexForNode(second().selectedNode()));
    // The pointer is moved over the new folder's row first, then button 3 opens the context menu
    // there.
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(view->viewport()->mapToGlobal(row.center()))));
    ASSERT_TRUE(xinput::xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return openMenu() != nullptr; }, 5000));
    QMenu *menu = openMenu();
    QAction *edit = nullptr;
    for (QAction *action : menu->actions())
        if (action->data().toInt() == SubSideBarMenus::EditSmartFolderTag)
            edit = action;
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isEnabled());
    ASSERT_TRUE(xinput::click(menu->mapToGlobal(menu->actionGeometry(edit).center())));
    QWSmartFolderWindowController *again = openSheet();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title(), QStringLiteral("Top rated"));
    ASSERT_EQ(again->smartFolderView()->rowEditors().size(), 1);
    EXPECT_EQ(
        static_cast<QWRatingView *>(again->smartFolderView()->rowEditors().first()->rightControl())->rateValue(), 3);
    keepScreen(QStringLiteral("sheet-edit"));
    // Tab walks the row's controls from the name field on.
    ASSERT_TRUE(xinput::click(centreOf(again->txtSmartName())));
    // Two Tabs from the name field must reach the first row's field button.
    ASSERT_TRUE(key(QStringLiteral("Tab")) && key(QStringLiteral("Tab")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == again->smartFolderView()->rowEditors().first()->leftBtn(); },
        5000));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    // Escape closes the sheet without changing the folder, whose title is checked again below.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controller->window()->findChild<QWSmartFolderWindowController *>() == nullptr; }, 5000));
    EXPECT_EQ(second().selectedNode()->title(), QStringLiteral("Top rated"));
}
