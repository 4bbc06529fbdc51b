/*
 * Exercises the folder editor and the date field under a real X server and window manager, with
 * pointer and key events sent through the xinput helpers instead of being synthesized inside Qt.
 * SetUp builds one window holding two folder editors, a date field and a focusable empty area. It
 * then waits until the window is exposed and active so that the outside input lands on it. The two
 * owners record what the fields tell them: the folder title picked from a menu, and each change
 * map the date field sends when editing ends.
 */
#include "testsupport/XInput.h"

#include "inspector/QWDBFolderEditor.h"
#include "inspector/QWDateTextFiledExtend.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Supplies a menu of three folders and notes the one picked.
class FolderMenuOwner : public QObject, public QWDBFolderEditorDelegate {
public:
    QString picked;
    // Builds a new menu on each call. Picking an item stores its text and also sets it as the
    // editor's title, which the highlight test relies on.
    QMenu *folderEditorPopMenu(QWDBFolderEditor *editor) override
    {
        auto *menu = new QMenu;
        for (const char *title : {"Inbox", "Receipts", "Archive"})
            menu->addAction(QString::fromLatin1(title));
        connect(menu, &QMenu::triggered, this, [this, editor](QAction *item) {
            picked = item->text();
            editor->setTitle(picked);
        });
        return menu;
    }
};

// What the date field told its owner.
class DateOwner : public QObject, public QWDateTextFiledExtendDelegate {
public:
    QList<QVariantMap> changes;
    void onDateTextFiledExtendChange(const QVariantMap &change) override { changes.append(change); }
};

class InspectorFieldsUnderWindowManager : public testing::Test {
protected:
    void SetUp() override
    {
        // These tests need the xcb platform; on any other platform the assertion stops each test
        // here.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        window.setGeometry(300, 200, 320, 160);
        folder = new QWDBFolderEditor(QRect(36, 10, 230, 23), &window);
        folder->setTitle(QStringLiteral("None"));
        folder->setDelegate(&menus);
        // Same size as folder and already titled Receipts, so once Receipts is picked in folder
        // the two fields should render alike.
        untouched = new QWDBFolderEditor(QRect(36, 35, 230, 23), &window);
        untouched->setTitle(QStringLiteral("Receipts"));
        date = new QWDateTextFiledExtend(QRect(36, 60, 200, 22), &window);
        date->setNilValueString(QStringLiteral("--"));
        date->setDate(QDateTime(QDate(2021, 5, 6), QTime(10, 30), Qt::UTC));
        date->setDelegate(&dates);
        elsewhere = new QWidget(&window);
        // Click focus lets a click here take focus from the date field, which ends its editing.
        elsewhere->setFocusPolicy(Qt::ClickFocus);
        elsewhere->setGeometry(10, 110, 300, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window must be active so that keys sent through xdotool reach it.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    QWDBFolderEditor *folder = nullptr;
    // A field like `folder` that nothing has touched.
    QWDBFolderEditor *untouched = nullptr;
    QWDateTextFiledExtend *date = nullptr;
    QWidget *elsewhere = nullptr;
    FolderMenuOwner menus;
    DateOwner dates;
};

} // namespace

TEST_F(InspectorFieldsUnderWindowManager, AMenuPopsBelowItsFieldAndThePickReachesTheOwner)
{
    // A point inside the field opens its menu through the delegate.
    ASSERT_TRUE(xinput::click(folder->mapToGlobal(QPoint(40, 12))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder->openMenu() && folder->openMenu()->isVisible(); }, 5000));
    QMenu *menu = folder->openMenu();
    // The menu must open within 4 pixels of the position the field asks for.
    EXPECT_TRUE(xinput::near(menu->geometry().topLeft(), folder->menuPosition(), 4));
    // The second action is Receipts in the owner's menu.
    const QRect second = menu->actionGeometry(menu->actions().at(1));
    ASSERT_TRUE(xinput::click(menu->mapToGlobal(second.center())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menus.picked == QLatin1String("Receipts"); }, 5000));
}

TEST_F(InspectorFieldsUnderWindowManager, ThePickerEndsAtAClickElsewhereAndAtEscape)
{
    ASSERT_TRUE(xinput::click(date->mapToGlobal(QPoint(30, 11))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return date->editing(); }, 5000));
    // A click elsewhere ends editing and is reported as a change, with IsChange true.
    ASSERT_TRUE(xinput::click(elsewhere->mapToGlobal(QPoint(150, 20))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dates.changes.size() == 1; }, 5000));
    EXPECT_TRUE(dates.changes.last().value("IsChange").toBool());
    EXPECT_FALSE(date->editing());

    ASSERT_TRUE(xinput::click(date->mapToGlobal(QPoint(30, 11))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return date->editing(); }, 5000));
    // Escape ends the second editing session, reported with IsChange false.
    ASSERT_TRUE(xinput::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dates.changes.size() == 2; }, 5000));
    EXPECT_FALSE(dates.changes.last().value("IsChange").toBool());
    EXPECT_FALSE(date->editing());
}

// Once its menu is done and the pointer has gone, the field looks as one
// never used: no hover background is left behind by the click or the menu.
TEST_F(InspectorFieldsUnderWindowManager, AFieldLeftAfterAPickShowsNoHighlight)
{
    ASSERT_TRUE(xinput::click(folder->mapToGlobal(QPoint(40, 12))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder->openMenu() && folder->openMenu()->isVisible(); }, 5000));
    QMenu *menu = folder->openMenu();
    const QRect second = menu->actionGeometry(menu->actions().at(1));
    ASSERT_TRUE(xinput::click(menu->mapToGlobal(second.center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menus.picked == QLatin1String("Receipts"); }, 5000));
    // Moves the pointer off the field. The 300 ms wait gives the leave events time to be handled
    // before the hover state is read.
    ASSERT_TRUE(xinput::xdotool(xinput::moveTo(elsewhere->mapToGlobal(QPoint(150, 20)))));
    QTest::qWait(300);
    EXPECT_FALSE(folder->isMouseIn());
    // Pixel equality with the untouched field, same size and same title, shows that no hover
    // background is left.
    EXPECT_EQ(folder->grab().toImage(), untouched->grab().toImage());
}
