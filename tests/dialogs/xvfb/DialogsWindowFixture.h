#pragma once

#include "LibraryWindowFixture.h"

#include "app/WindowCommandHooks.h"
#include "testsupport/TempHome.h"

#include <QTest>

// The real main window under openbox, placed and active before a test uses
// it with the real pointer; the window commands' hooks are let go after it.
class DialogsWindowTest : public LibraryWindowTest {
protected:
    void TearDown() override
    {
        WindowCommandHooks::hooks() = {};
        LibraryWindowTest::TearDown();
    }
    void openWindow()
    {
        open();
        controller->window()->move(40, 40);
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }
    QString library() const { return testsupport::homePath() + QStringLiteral("/Paperloft 2 Library"); }
};
