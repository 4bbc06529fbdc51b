#include "ControlsFixture.h"

#include "controls/INAppStoreWindow.h"
#include "controls/QWHorizontalStretchButton.h"
#include "controls/QWThemeImageButton.h"

#include <QTest>

// A theme switch while controls are in use: what they hold stays valid, and
// what follows the theme takes the new one.
TEST_F(ControlsTest, ControlsKeepDrawingAcrossAThemeSwitch)
{
    QWThemeManager &manager = QWThemeManager::themeManager();
    manager.updateThemeByName(QStringLiteral("dark"));
    QWThemeImageButton imageButton(QRect(0, 0, 34, 22));
    imageButton.setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("MSButton_Delete")));
    QWHorizontalStretchButton stretch(QRect(0, 0, 120, 22));
    stretch.setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("ButtonGroupsItem")));
    stretch.setTitle(QStringLiteral("Recent"));
    INAppStoreWindow window;
    window.resize(300, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QColor darkBar = probe(render(*window.titleBarView()), 60, 5);
    const QImage darkButton = render(imageButton);

    manager.updateThemeByName(QStringLiteral("light"));
    // The buttons keep the dark classes they were given (themes are kept),
    // and draw them as before; the title bar follows the theme by itself.
    EXPECT_EQ(render(imageButton), darkButton);
    EXPECT_GT(probe(render(stretch), 60, 11).alpha(), 0);
    EXPECT_NE(probe(render(*window.titleBarView()), 60, 5), darkBar);
    // Given the new theme's class, the button draws it.
    imageButton.setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("MSButton_Delete")));
    EXPECT_NE(render(imageButton), darkButton);
}

TEST_F(ControlsTest, AClassWithoutImagesOrNoClassDrawsNothingAndStillWorks)
{
    const ThemeSheet sheet = solidSheet({Qt::red});
    const auto empty = makeThemeClass(QStringLiteral("MSButton_Delete"), {}, sheet);
    int actions = 0;
    for (QWThemeClass *cls : {empty.get(), static_cast<QWThemeClass *>(nullptr)}) {
        QWThemeImageButton button(QRect(0, 0, 20, 20));
        button.setupAction([&](QWThemeImageButton *) { ++actions; });
        button.setThemeClass(cls);
        EXPECT_EQ(probe(render(button), 10, 10).alpha(), 0);
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
        QWHorizontalStretchButton stretch(QRect(0, 0, 0, 0));
        stretch.setThemeClass(cls);
        stretch.setTitle(QString(10000, QLatin1Char('x')));
        EXPECT_TRUE(render(stretch).isNull());
        stretch.resize(-5, 22);
        stretch.resize(100000, 22);
        stretch.setAutoResizeByTitle(true);
        stretch.setTitle(QStringLiteral("ok"));
        EXPECT_EQ(stretch.width(), 30);
    }
    EXPECT_EQ(actions, 2);
}
