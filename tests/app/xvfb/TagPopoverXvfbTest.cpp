/*
 * Drives the tag pop-over with real pointer clicks under a window manager. Before each test the
 * fixture resets the defaults, makes a library under the test home with three tags, and shows and
 * activates a plain window. The import test runs the pop-over's blocking call and does its clicks
 * from a timer that fires during that wait. The completion test attaches the pop-over directly,
 * types into it and clicks a row of the list it opens.
 */
#include "app/QWApp.h"
#include "database/DataBaseEngine.h"
#include "inspector/TagPopoverWindow.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A window of the program with the application's event filter and a
// library whose tags the completion list offers.
class TagPopoverUnderWindowManager : public testing::Test {
protected:
    void SetUp() override
    {
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(APP_RESOURCE_DIR));
        platform::UserDefaults::resetStandardUserDefaults();
        const QString library = testsupport::homePath() + QStringLiteral("/Paperloft 2 Library");
        QDir().mkpath(library);
        SupportSettings::setLibraryPath(library);
        QString error;
        // The tags below need the database, so a failed start stops SetUp here and prints the
        // engine's error.
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        // "Photo" and "phone" share their first two letters, so typing "ph" later gives a list
        // with more than one row.
        for (const char *name : {"Photo", "phone", "Alpha"})
            DataBaseEngine::dataBaseEngine().createTagByContext(QString::fromLatin1(name));
        window.setGeometry(100, 100, 600, 420);
        window.show();
        // Clicks sent through X only land once the window is exposed and active.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        // The engine is reset so the next test's SetUp starts a new database.
        DataBaseEngine::resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }
    // The point the tests click as "outside" the pop-over.
    QPoint insideWindow() const { return window.mapToGlobal(QPoint(40, 380)); }
    QPointF anchor() const { return window.mapToGlobal(QPointF(300, 60)); }

    // Members are built in declaration order, so the filter exists before the window is made.
    QWApp filter;
    QWidget window;
};

MAAttachedWindow *openPopover()
{
    // Returns the first visible pop-over among the top-level widgets, or nullptr when none is
    // shown.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *popover = qobject_cast<MAAttachedWindow *>(top); popover && popover->isVisible())
            return popover;
    return nullptr;
}

} // namespace

// Import mode: a click inside keeps the pop-over; one outside closes it,
// ends the wait and cancels.
TEST_F(TagPopoverUnderWindowManager, AClickOutsideEndsTheImportWaitWithCancel)
{
    bool keptByInsideClick = false;
    // runImportTagPopover blocks below, so these clicks must come from a timer that fires inside
    // its wait; the 300 ms give the pop-over time to appear.
    QTimer::singleShot(300, &window, [&] {
        MAAttachedWindow *popover = openPopover();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        // An offset of (110, 15) from the view frame's corner puts the click inside the pop-over.
        ASSERT_TRUE(xinput::click(popover->mapToGlobal(popover->viewFrame().topLeft() + QPoint(110, 15))));
        // The pause lets a close caused by the click happen before visibility is read.
        QTest::qWait(200);
        keptByInsideClick = popover->isVisible();
        ASSERT_TRUE(xinput::click(insideWindow()));
    });
    // Only a guard against a pop-over that never closes.
    QTimer::singleShot(30000, &window, [] {
        if (MAAttachedWindow *popover = openPopover())
            popover->close();
    });
    const tagpopover::ImportTags result = tagpopover::runImportTagPopover(anchor());
    EXPECT_TRUE(keptByInsideClick);
    // A cancelled import is expected to give return code 0.
    EXPECT_EQ(result.returnCode, 0);
    EXPECT_EQ(openPopover(), nullptr);
}

// A click on a completion row picks it and keeps the pop-over open; a
// click outside then closes it.
TEST_F(TagPopoverUnderWindowManager, AClickedCompletionRowBecomesATag)
{
    auto *controller = new TagEditorViewController(false);
    // The QPointer turns null if the pop-over is deleted, so the later checks accept a deleted
    // pop-over as well as a hidden one.
    QPointer<MAAttachedWindow> popover = tagpopover::attach(controller, anchor());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QTest::keyClicks(controller->tagEditView()->textView(), QStringLiteral("ph"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAutoCompletedWindowOpen(); }, 5000));
    QListView *rows = controller->autoCompletedVC()->tableView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->autoCompletedVCWindow()));
    // Row 1 is the second row of the completion list, which the test expects to be "phone".
    const QRect second = rows->visualRect(rows->model()->index(1, 0));
    ASSERT_TRUE(xinput::click(rows->viewport()->mapToGlobal(second.center())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->tagObjects() == QStringList {"phone"}; }, 5000));
    ASSERT_FALSE(popover.isNull());
    EXPECT_TRUE(popover->isVisible());
    ASSERT_TRUE(xinput::click(insideWindow()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover.isNull() || !popover->isVisible(); }, 5000));
}
