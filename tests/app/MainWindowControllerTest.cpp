/*
 * Drives the real main window controller to check that its menus, buttons, split views and theme
 * colours follow the stored settings and each other. Before each test, the fixture registers the
 * application defaults and picks the dark theme. open() builds a fresh menu controller and window,
 * shows the window, and waits up to five seconds for restoredLastState unless the window is
 * already restored. Most tests change a setting, post a notification through the default
 * NotificationCenter or call a command, and then read the widgets back. The controller is
 * destroyed in TearDown, before the base fixture's TearDown.
 */
#include "AppFixture.h"

#include "app/AppDefaults.h"
#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/MainWindowController.h"
#include "app/MainWindowDialogs.h"
#include "app/MenuCommands.h"
#include "app/MenuStates.h"
#include "app/WindowCommandHooks.h"
#include "app/ZoomStep.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/QWSplitView.h"
#include "dialogs/QWSlider.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/SideBarSettings.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

class MainWindowControllerTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        AppDefaults::registerApplicationDefaults();
        QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
    }
    void TearDown() override
    {
        // The window is destroyed before the base fixture tears down what the test ran on.
        controller.reset();
        AppTest::TearDown();
    }
    MainWindowController &open()
    {
        // open() makes a new menu controller each time and passes it to the window controller by
        // pointer. Nothing in this fixture deletes it.
        menus = new AppMenuController;
        controller = std::make_unique<MainWindowController>(menus);
        controller->window()->show();
        // The spy is made before isRestored() is checked, and the test waits only when the restore
        // has not happened yet. Waiting for a signal that had already fired would time out.
        QSignalSpy restored(controller.get(), &MainWindowController::restoredLastState);
        if (!controller->isRestored()) {
            EXPECT_TRUE(restored.wait(5000));
        }
        return *controller;
    }
    static bool checked(QMenu *menu, int tag)
    {
        // A menu with no item of that tag counts as unchecked, so the comparisons fail instead of
        // dereferencing null.
        QAction *action = MenuStates::actionWithTag(menu, tag);
        return action && action->isChecked();
    }

    AppMenuController *menus = nullptr;
    std::unique_ptr<MainWindowController> controller;
};

struct SortCase {
    const char *name;
    int fileSortType;
    bool fileAscending;
    bool groupAscending;
};

TEST_F(MainWindowControllerTest, SortMenusFollowTheStoredSettings)
{
    open();
    // Field numbers 0 and 8 fall outside the 1 to 7 that the loop checks, so no field item may be
    // checked for them. The ascending and descending items still follow the flags.
    const std::vector<SortCase> cases {
        {"title ascending", 1, true, true},
        {"size descending", 2, false, true},
        {"last opened, sections descending", 7, true, false},
        {"no such field 0", 0, false, false},
        {"no such field 8", 8, true, true},
    };
    // The two submenus are looked up once, before the loop. Each case expects these same menus to
    // have been updated in place.
    QMenu *viewOptionsSort = MenuStates::actionWithTag(controller->btnViewModeMenu(), 4)->menu();
    QMenu *viewOptionsOrder = MenuStates::actionWithTag(controller->btnViewModeMenu(), 3)->menu();
    for (const SortCase &sort : cases) {
        SCOPED_TRACE(sort.name);
        QWDataSourceSortManager &sorting = QWDataSourceSortManager::shareDataSourceSortManager();
        sorting.setFileSortType(sort.fileSortType);
        sorting.setFileAscending(sort.fileAscending);
        sorting.setGroupAscending(sort.groupAscending);
        // The menus are read only after the sorting change notification is posted. Setting the
        // manager and then posting is the order a real change follows.
        platform::NotificationCenter::defaultCenter().post(QWDataSourceSortManager::kSortingChangeNotification);
        // The view-mode button's submenu and the menu bar's Sort By submenu are both expected to
        // show the same choice.
        for (QMenu *fields : {viewOptionsSort, menus->itemSortBy()->menu()}) {
            for (int field = 1; field <= 7; ++field)
                EXPECT_EQ(checked(fields, field), field == sort.fileSortType) << "field " << field;
            EXPECT_EQ(checked(fields, MenuStates::kAscendingTag), sort.fileAscending);
            EXPECT_EQ(checked(fields, MenuStates::kDescendingTag), !sort.fileAscending);
        }
        for (QMenu *order : {viewOptionsOrder, menus->itemOrderBy()->menu()}) {
            EXPECT_EQ(checked(order, MenuStates::kAscendingTag), sort.groupAscending);
            EXPECT_EQ(checked(order, MenuStates::kDescendingTag), !sort.groupAscending);
        }
    }
}

// The view button's picture at rest: the theme's image of that name.
QImage themePicture(const QString &name)
{
    // Returns a null image when the theme has no object of that name, or when the object has no
    // normal sprite. The test asserts that the image is not null, so a missing picture fails
    // instead of comparing equal to another null image.
    const QWThemeObject *object = QWThemeObject::themeObjectWithName(name);
    if (!object || !object->spriteImage() || !object->spriteImage()->normal())
        return {};
    // The image is taken at device pixel ratio 1.0 and converted to ARGB32, as picture() does with
    // the button icon, so the two compare pixel for pixel.
    return object->spriteImage()->normal()->pixmap(1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(MainWindowControllerTest, DisplayModeMenusAndTheViewButtonFollowTheStoredMode)
{
    open();
    auto *viewButton = controller->window()->findChild<QToolButton *>(QStringLiteral("btnViewMode"));
    ASSERT_NE(viewButton, nullptr);
    const auto picture = [viewButton] {
        // The icon is rendered at 24 by 24 and ratio 1.0, so the result does not depend on the
        // screen's scale.
        return viewButton->icon().pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // A mode can be chosen in two ways: by setting the view size manager and posting its change
    // notification, or through the menu command. Each case expects the same widget states
    // whichever way is used.
    const std::function<void(int)> stored = [](int mode) {
        QWViewSizeManager::viewSizeManager().setDisplayMode(mode);
        platform::NotificationCenter::defaultCenter().post(QWViewSizeManager::kDisplayModeChangeNotification);
    };
    const std::function<void(int)> fromTheMenu
        = [this](int mode) { controller->menuCommands()->menuSwitchViewModeClick(mode); };
    const struct {
        const char *name;
        int mode;
        std::function<void(int)> choose;
    } cases[] = {
        {"stored list", 2, stored},
        {"stored icons", 1, stored},
        {"list from the menu", 2, fromTheMenu},
        {"icons from the menu", 1, fromTheMenu},
        {"list again", 2, fromTheMenu},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const int mode = each.mode;
        each.choose(mode);
        EXPECT_EQ(controller->collectionView()->allowRegionSelection(), mode == 1) << "rubber band in icon view only";
        EXPECT_EQ(checked(controller->btnViewModeMenu(), 1), mode == 1);
        // Any mode other than 1 counts as the list view for the checked states.
        EXPECT_EQ(checked(controller->btnViewModeMenu(), 2), mode != 1);
        EXPECT_EQ(menus->itemIconView()->isChecked(), mode == 1);
        EXPECT_EQ(menus->itemListView()->isChecked(), mode != 1);
        const QImage expected
            = themePicture(mode == 1 ? QStringLiteral("IconViewIcon") : QStringLiteral("ListViewIcon"));
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(picture(), expected);
    }
    // A theme switch keeps the picture of the mode in force.
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
    // The last case left the list mode on, so after switching to the light theme the button should
    // show light's list picture and not its icon picture.
    EXPECT_EQ(picture(), themePicture(QStringLiteral("ListViewIcon")));
    EXPECT_NE(picture(), themePicture(QStringLiteral("IconViewIcon")));
}

// storedWidth is what AppSettings holds before the window opens. expectedWidth is the left pane's
// size at start, and expectedMinimum is the split view's minimum.
struct WidthCase {
    const char *name;
    bool expand;
    double storedWidth;
    int expectedWidth;
    double expectedMinimum;
};

TEST_F(MainWindowControllerTest, TheSideBarOpensAsItWasLeft)
{
    // A stored width below 120 is raised to 120, as the open width and as the minimum. A closed
    // bar has width 0 but keeps the stored width as its minimum when that is larger, so 300 closed
    // reopens at 300 while 80 closed reopens at max(80, 120) = 120.
    const std::vector<WidthCase> cases {
        {"open at 250", true, 250, 250, 120},
        {"open at 80 opens at the minimum", true, 80, 120, 120},
        {"closed at 80 keeps the minimum", false, 80, 0, 120},
        {"closed at 300 reopens at 300", false, 300, 0, 300},
    };
    for (const WidthCase &width : cases) {
        SCOPED_TRACE(width.name);
        AppSettings::setLeftSideBarExpand(width.expand);
        AppSettings::setLeftSideBarWidth(width.storedWidth);
        open();
        EXPECT_EQ(controller->bLeftSideBarExpand(), width.expand);
        EXPECT_EQ(controller->leftSplitView()->sizes().first(), width.expectedWidth);
        EXPECT_EQ(controller->leftSplitView()->minValue(), width.expectedMinimum);
        if (!width.expand) {
            controller->setBLeftSideBarExpand(true);
            // Reopening uses the larger of the stored width and 120.
            EXPECT_EQ(controller->leftSplitView()->sizes().first(), int(std::max(width.storedWidth, 120.0)));
        }
        // The window is destroyed so the next case opens a new one from the settings just written.
        controller.reset();
    }
}

TEST_F(MainWindowControllerTest, TheInspectorIsClosedAtStartAndTogglesOnce)
{
    AppSettings::setLeftSideBarExpand(true);
    open();
    EXPECT_FALSE(controller->bRightPropertyViewExpand());
    EXPECT_EQ(controller->rightSplitView()->sizes().last(), 0);
    controller->onRightButtonAction();
    // qWait(0) lets queued events run, so the split view's sizes reflect the toggle before they
    // are read.
    QTest::qWait(0);
    EXPECT_TRUE(controller->bRightPropertyViewExpand());
    EXPECT_EQ(controller->rightSplitView()->sizes().last(), 280);
    // Opening the inspector when it is already open must leave its width at 280.
    controller->setBRightPropertyViewExpand(true);
    QTest::qWait(0);
    EXPECT_EQ(controller->rightSplitView()->sizes().last(), 280);
    controller->onRightButtonAction();
    QTest::qWait(0);
    EXPECT_EQ(controller->rightSplitView()->sizes().last(), 0);
}

TEST_F(MainWindowControllerTest, ClosingTheSideBarRetitlesTheMenuItem)
{
    open();
    controller->setBLeftSideBarExpand(false);
    EXPECT_EQ(menus->itemShowHideSideBar()->text(), QStringLiteral("Show SideBar"));
    controller->setBLeftSideBarExpand(true);
    EXPECT_EQ(menus->itemShowHideSideBar()->text(), QStringLiteral("Hide SideBar"));
}

TEST_F(MainWindowControllerTest, TheSideBarButtonShowsWhatAClickWillDo)
{
    open();
    QToolButton *button = nullptr;
    // The button is found by its accessible name. If several match, the last one wins, and the
    // assert fails if none does.
    for (auto *each : controller->window()->findChildren<QToolButton *>())
        if (each->accessibleName() == QLatin1String("Show or hide the side bar"))
            button = each;
    ASSERT_NE(button, nullptr);
    const auto picture = [button] { return button->icon().pixmap(QSize(24, 24)).toImage(); };
    controller->setBLeftSideBarExpand(true);
    const QImage hide = picture();
    controller->setBLeftSideBarExpand(false);
    const QImage show = picture();
    EXPECT_FALSE(hide.isNull());
    EXPECT_FALSE(show.isNull());
    // The open and closed states must draw different icons, and opening again must give back the
    // first image exactly.
    EXPECT_NE(hide, show);
    controller->setBLeftSideBarExpand(true);
    EXPECT_EQ(picture(), hide);
}

TEST_F(MainWindowControllerTest, TheWidthsAreStoredAtTheEnd)
{
    open();
    // The bar is widened to 260 and then closed, so the width kept for reopening is 260, not the
    // closed size of 0.
    controller->leftSplitView()->expandWithValue(260);
    controller->setBLeftSideBarExpand(false);
    controller->onApplicationWillExit();
    EXPECT_FALSE(AppSettings::leftSideBarExpand());
    EXPECT_EQ(AppSettings::leftSideBarWidth(), 260) << "the width it reopens at";
}

TEST_F(MainWindowControllerTest, AnEmptyTitleKeepsTheOldOne)
{
    open();
    auto &center = platform::NotificationCenter::defaultCenter();
    // The second post carries an empty QString and comes after a real title.
    center.post(QStringLiteral("UpdateLabCenterTitle"), QStringLiteral("Flagged"));
    center.post(QStringLiteral("UpdateLabCenterTitle"), QString());
    EXPECT_EQ(controller->labCenterTitle()->text(), QStringLiteral("Flagged"));
}

TEST_F(MainWindowControllerTest, TheCountSettingMakesTheSideBarsRecount)
{
    open();
    QVariantList posted;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Each posted notification's object is recorded. The test is registered as the observer so
    // that removeObserver drops the lambda before its captured list goes out of scope.
    center.addObserver(this, QStringLiteral("RefreshItemCountNotification"),
        [&](const platform::Notification &note) { posted.append(note.object); });
    SideBarSettings::setShowSideBarItemCount(false);
    // qWait(0) lets a post that was queued on the event loop be delivered before the observer is
    // removed.
    QTest::qWait(0);
    center.removeObserver(this);
    ASSERT_EQ(posted.size(), 1);
    // Exactly one recount is asked for, and its object is an invalid QVariant, that is, it names
    // no particular side bar.
    EXPECT_FALSE(posted.first().isValid());
}

TEST_F(MainWindowControllerTest, TheDocumentMenuShowsWhatSafeBoxFilesAllow)
{
    open();
    QMenu *documentMenu = menus->itemDocumentMenu()->menu();
    // In the SafeBox view, only items whose data is 6 or less stay visible. Items without data are
    // not checked.
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::SafeBoxFiles);
    for (QAction *item : documentMenu->actions()) {
        if (item->data().isValid()) {
            EXPECT_EQ(item->isVisible(), item->data().toInt() <= 6) << item->text().toStdString();
        }
    }
    // Back in the documents view, every item of the menu is shown again.
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    for (QAction *item : documentMenu->actions())
        EXPECT_TRUE(item->isVisible()) << item->text().toStdString();
}

// The slider under the grid and the zoom commands move each other, and
// the window's commands have their windows.
TEST_F(MainWindowControllerTest, TheSliderAndTheZoomCommandsMoveEachOther)
{
    open();
    QWSlider *slider = controller->dialogs()->slider();
    // The slider is placed kSliderRightInset from the right edge of the bottom toolbar.
    EXPECT_EQ(slider->x(), controller->centerViewBottomToolBar()->width() - MainWindowDialogs::kSliderRightInset);
    EXPECT_DOUBLE_EQ(slider->currentValue(), 40);
    // The slider starts at 40, and one zoom-in step moves it to 50.
    controller->zoomStep()->menuZoomInClick();
    EXPECT_DOUBLE_EQ(slider->currentValue(), 50);
    // A Left key on the slider lowers the manager's item scale by one, from 50 to 49.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(QWViewSizeManager::viewSizeManager().itemScale(), 49);
    const WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    // The window has set its hooks, so the export, welcome and rate commands can each reach a
    // window.
    EXPECT_TRUE(hooks.exportDocuments && hooks.welcome && hooks.rate);
    // The rate prompt is reached from the Help menu, over the whole window.
    ASSERT_TRUE(menus->itemRateThisApp()->isVisible());
    menus->itemRateThisApp()->trigger();
    ASSERT_TRUE(controller->dialogs()->rateController());
    // Laid over the content view, beside it: inside the splitter it would be a pane of its own.
    const QWidget *layer = controller->dialogs()->rateController()->view();
    const QWidget *content = controller->window()->contentView();
    // Having the same parent and the same geometry as the content view puts the rate view over it,
    // not inside the splitter.
    EXPECT_EQ(layer->parentWidget(), content->parentWidget());
    EXPECT_EQ(layer->geometry(), content->geometry());
}

TEST_F(MainWindowControllerTest, TheRestoredWindowIsGrabbedForTheRecord)
{
    open();
    controller->window()->resize(1000, 680);
    // APP_GRAB_DIR comes from the build. The folder is created first, because save() does not
    // create missing folders.
    QDir().mkpath(QStringLiteral(APP_GRAB_DIR));
    EXPECT_TRUE(controller->window()->grab().save(QStringLiteral(APP_GRAB_DIR "/main-window-dark.png")));
}

} // namespace

TEST_F(MainWindowControllerTest, TheEmptySecondSideBarWearsTheSideBarsColourInEachTheme)
{
    open();
    // The second side bar is widened to 200 so that it has an area to grab.
    controller->subSideBarSplitView()->expandWithValue(200);
    for (const char *theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        QWThemeManager::themeManager().updateThemeByName(QString::fromLatin1(theme));
        QWThemeClass *sideBar = QWThemeClass::themeClassWithName(QStringLiteral("LSSideBarView"));
        ASSERT_NE(sideBar, nullptr);
        QWidget *pane = controller->subSideBarView();
        const QImage shown = pane->grab().toImage();
        ASSERT_FALSE(shown.isNull());
        // The middle pixel is compared through rgb(), which ignores alpha, against the
        // LSSideBarView background colour of each theme.
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb(),
            sideBar->color(QStringLiteral("BackgroundColor")).rgb());
    }
}

// With both side bars and the inspector open, the second side bar widened
// as far as it goes still leaves the documents room for the status line
// beside the thumbnail slider.
TEST_F(MainWindowControllerTest, TheDocumentsKeepRoomForTheStatusLineBesideEveryPane)
{
    AppSettings::setLeftSideBarExpand(true);
    open();
    controller->setBRightPropertyViewExpand(true);
    QTest::qWait(0);
    // kSideBarMaximum widens the second side bar as far as the controller allows, which leaves the
    // centre at its narrowest.
    controller->subSideBarSplitView()->expandWithValue(MainWindowController::kSideBarMaximum);
    QTest::qWait(0);
    ASSERT_EQ(controller->rightSplitView()->sizes().last(), 280);
    const QLabel *status = controller->labItemCount();
    // The width needed for a three-digit count is measured in the label's own font.
    const int needed = status->fontMetrics().horizontalAdvance(QStringLiteral("888 of 888 selected"));
    EXPECT_GE(status->width(), needed) << "status " << status->width() << " of a centre "
                                       << controller->rightSplitView()->sizes().first();
    // Only the direct children of the status line's parent that are visible in it are checked for
    // overlap with the status line.
    for (QWidget *other : status->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != status && other->isVisibleTo(status->parentWidget())) {
            EXPECT_FALSE(other->geometry().intersects(status->geometry())) << other->metaObject()->className();
        }
    }
}

// A theme switch redraws both side bars' dividers in the new theme's colours.
TEST_F(MainWindowControllerTest, ThemeSwitchRecoloursEveryDivider)
{
    open();
    controller->subSideBarSplitView()->expandWithValue(200);
    // Each divider is paired with the theme colour name it should take. The names are looked up in
    // the theme exactly as written.
    const std::pair<const char *, QWSplitView *> dividers[]
        = {{"LeftSideBarRightLineColor", controller->leftSplitView()},
            {"SubLideBarRightLineColor", controller->subSideBarSplitView()}};
    for (const char *theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        QWThemeManager::themeManager().updateThemeByName(QString::fromLatin1(theme));
        for (const auto &[name, view] : dividers) {
            const QWThemeObject *colour = QWThemeObject::themeObjectWithName(QString::fromLatin1(name));
            ASSERT_TRUE(colour && !colour->colors().isEmpty()) << name;
            // The expected colour is the first colour of the theme object.
            EXPECT_EQ(view->lineColor(), colour->colors().first()) << name;
        }
    }
}
