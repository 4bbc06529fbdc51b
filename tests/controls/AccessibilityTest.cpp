/*
 * Checks through QAccessible that each custom control reports its expected role and name, and that
 * only the button kinds take Tab focus. Controls with a title are named by it; the others, here
 * with no title set, take the window's title "Import".
 */
#include "ControlsFixture.h"

#include "controls/MAAttachedWindow.h"
#include "controls/QWButtonGroups.h"
#include "controls/QWCoustomDrawBGView.h"
#include "controls/QWCoustomStyleLabel.h"
#include "controls/QWHorizontalStretchButton.h"
#include "controls/QWImageButton.h"
#include "controls/QWProgressIndicator.h"
#include "controls/QWThemeImageButton.h"

#include <QAccessible>

// Every control is announced by a role and a name: its title, else its
// owner's; the clickable ones take Tab focus.
TEST_F(WindowTest, EveryControlHasARoleANameAndClickableOnesTakeTab)
{
    window.setWindowTitle(QStringLiteral("Import"));
    auto *stretch = new QWHorizontalStretchButton(QRect(0, 0, 80, 22), &window);
    stretch->setTitle(QStringLiteral("Recent"));
    auto *imageButton = new QWImageButton(QRect(0, 30, 20, 20), {}, &window);
    imageButton->setTitle(QStringLiteral("Stop"));
    auto *label = new QWCoustomStyleLabel(QRect(0, 60, 100, 20), &window);
    label->setTitle(QStringLiteral("Annual report"));
    struct Case {
        const char *name;
        QWidget *control;
        QAccessible::Role role;
        QString accessibleName;
        bool takesTab;
    };
    // Controls built inline have no title, which is why their expected name is the window title.
    const Case cases[] = {
        {"stretchable button", stretch, QAccessible::Button, QStringLiteral("Recent"), true},
        {"image-state button", imageButton, QAccessible::Button, QStringLiteral("Stop"), true},
        {"themed image button", new QWThemeImageButton(QRect(0, 90, 20, 20), &window), QAccessible::Button,
            QStringLiteral("Import"), true},
        {"label", label, QAccessible::StaticText, QStringLiteral("Annual report"), false},
        {"progress bar", new QWProgressIndicator(QRect(0, 120, 100, 15), &window), QAccessible::ProgressBar,
            QStringLiteral("Import"), false},
        {"spinner", new ProgressIndicatorCellView(&window), QAccessible::Animation, QStringLiteral("Import"), false},
        {"background view", new QWCoustomDrawBGView(QRect(0, 140, 50, 50), &window), QAccessible::Pane,
            QStringLiteral("Import"), false},
        {"button groups", new QWButtonGroups(QRect(0, 200, 200, 22), &window), QAccessible::Grouping,
            QStringLiteral("Import"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each control must have an accessible interface, or the checks below are skipped by the
        // ASSERT.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), c.role);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.accessibleName);
        // Only the Tab bit of the focus policy is tested; click or wheel focus does not count.
        EXPECT_EQ(bool(c.control->focusPolicy() & Qt::TabFocus), c.takesTab);
    }
}
