/*
 * Tests the QWApp event filter, which watches mouse, gesture and key events across the application
 * and posts notices through the platform notification center. Each test makes a Posted recorder
 * just before the event it sends, so it sees only the notices that event caused. It then compares
 * the names and objects posted with what the window that was hit should give. The fixture creates
 * the filter after the base setup and shows three top-level windows: a plain one holding a button,
 * a pop-over known by its class, and one that serves as the auto-complete window when a case sets
 * it.
 */
#include "AppFixture.h"

#include "app/QWApp.h"
#include "controls/MAAttachedWindow.h"
#include "inspector/TagPopoverWindow.h"
#include "platform/foundation/NotificationCenter.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>

#include <memory>

// Stands for the pop-over windows of the controls: the filter knows them by
// their class.
class QWPopoverWindow : public QWidget {
    Q_OBJECT
};

namespace {

// What one event made the filter post: notification names with their objects.
class Posted {
public:
    // Listens for the four notices the filter can post and keeps them in the order they arrive.
    Posted()
    {
        for (const QString &name : {QWApp::kMonitorResignWindowResign, QWApp::kAutoCompletedWindowResign,
                 QWApp::kMouseMagnify, QWApp::kFlagsChanged})
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification &note) { notes.push_back(note); });
    }
    // Drops every observation made for this object, so the center keeps no callback into a
    // destroyed recorder.
    ~Posted() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names() const
    {
        QStringList all;
        for (const auto &note : notes)
            all.append(note.name);
        return all;
    }
    // Gives the object of the first note with that name, or nullptr when none was posted.
    QObject *objectOf(const QString &name) const
    {
        for (const auto &note : notes)
            if (note.name == name)
                return note.object.value<QObject *>();
        return nullptr;
    }
    std::vector<platform::Notification> notes;
};

class QWAppTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Made after the base SetUp and reset before the base TearDown, so the filter exists only
        // while the application and the test's widgets do.
        filter = std::make_unique<QWApp>();
        for (QWidget *window : {&plain, static_cast<QWidget *>(&popover), &autoComplete}) {
            window->resize(200, 100);
            window->show();
        }
        // A child of the plain window, so a click on it lands inside a plain top-level window.
        button = new QPushButton(QStringLiteral("Inside"), &plain);
        button->show();
    }
    void TearDown() override
    {
        filter.reset();
        AppTest::TearDown();
    }

    std::unique_ptr<QWApp> filter;
    QWidget plain;
    QWPopoverWindow popover;
    QWidget autoComplete;
    QPushButton *button = nullptr;
};

struct ClickCase {
    const char *name;
    // 0 plain window, 1 pop-over, 2 auto-complete window.
    int window;
    // Whether the case sets the auto-complete window before the click.
    bool autoCompleteOpen;
    Qt::MouseButton button;
    QStringList expected;
};

TEST_F(QWAppTest, MouseDownsPostByTheWindowTheyHit)
{
    const QString monitor = QWApp::kMonitorResignWindowResign;
    const QString autoResign = QWApp::kAutoCompletedWindowResign;
    const std::vector<ClickCase> cases {
        {"left in a plain window", 0, false, Qt::LeftButton, {monitor}},
        {"right in a plain window", 0, false, Qt::RightButton, {monitor}},
        {"middle button posts nothing", 0, true, Qt::MiddleButton, {}},
        {"in a pop-over", 1, false, Qt::LeftButton, {}},
        {"in a pop-over with the auto-complete open", 1, true, Qt::LeftButton, {autoResign}},
        {"in a plain window with the auto-complete open", 0, true, Qt::RightButton, {monitor, autoResign}},
        {"in the auto-complete window itself", 2, true, Qt::LeftButton, {monitor}},
    };
    // The window index picks both the widget clicked and the top-level expected as the monitor
    // notice's object. For the plain window the click goes to its button.
    QWidget *windows[] = {button, &popover, &autoComplete};
    QWidget *topLevels[] = {&plain, &popover, &autoComplete};
    for (const ClickCase &click : cases) {
        SCOPED_TRACE(click.name);
        // nullptr means that no auto-complete window is open.
        filter->setAutoCompletedWindow(click.autoCompleteOpen ? &autoComplete : nullptr);
        Posted posted;
        QTest::mouseClick(windows[click.window], click.button);
        // Order counts: with the auto-complete open, a click in a plain window posts the monitor
        // notice before the auto-complete one.
        EXPECT_EQ(posted.names(), click.expected);
        if (click.expected.contains(monitor)) {
            EXPECT_EQ(posted.objectOf(monitor), topLevels[click.window]);
        }
        if (click.expected.contains(autoResign)) {
            // The auto-complete notice carries the auto-complete window, whichever window was
            // clicked.
            EXPECT_EQ(posted.objectOf(autoResign), &autoComplete);
        }
    }
}

// The tag pop-over is an attached window and its completion list a marked
// window: a click in either closes no pop-over.
TEST_F(QWAppTest, AttachedWindowsAndMarkedWindowsArePopovers)
{
    auto *content = new QWidget;
    content->resize(60, 40);
    std::unique_ptr<MAAttachedWindow> attached(MAAttachedWindow::create(content, QPointF(200, 200)));
    QWidget marked;
    // A plain widget counts as a pop-over once it carries this property set to true.
    marked.setProperty(QWApp::kPopoverWindowClass, true);
    EXPECT_TRUE(QWApp::isPopoverWindow(attached.get()));
    EXPECT_TRUE(QWApp::isPopoverWindow(&marked));
    EXPECT_FALSE(QWApp::isPopoverWindow(&plain));
    EXPECT_FALSE(QWApp::isPopoverWindow(nullptr));
    marked.resize(50, 50);
    marked.show();
    // The click is sent only once the window is exposed on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&marked));
    Posted posted;
    QTest::mouseClick(&marked, Qt::LeftButton);
    EXPECT_FALSE(posted.names().contains(QWApp::kMonitorResignWindowResign));
}

TEST_F(QWAppTest, AMouseDownWithoutAWindowPostsANilWindow)
{
    // A QWindow with no QWidget behind it, so there is no widget window to post.
    QWindow bare;
    bare.resize(50, 50);
    bare.show();
    Posted posted;
    QTest::mouseClick(&bare, Qt::LeftButton);
    ASSERT_EQ(posted.names(), QStringList {QWApp::kMonitorResignWindowResign});
    // The notice's object is an invalid QVariant rather than a null pointer.
    EXPECT_FALSE(posted.notes.front().object.isValid());
}

// The tag pop-overs listen for the mouse-down notice under their own name.
TEST_F(QWAppTest, TheTagPopoversListenForTheMouseDownNotice)
{
    EXPECT_EQ(tagpopover::kClickOutsideNotice, QWApp::kMonitorResignWindowResign);
}

TEST_F(QWAppTest, MagnifyIsPostedOnlyForTheMainWindow)
{
    auto magnify = [](QWidget *window) {
        // A two-finger zoom gesture whose value, 0.25, is what the notice must carry.
        QNativeGestureEvent gesture(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(5, 5),
            QPointF(5, 5), QPointF(5, 5), 0.25, QPointF());
        QApplication::sendEvent(window, &gesture);
    };
    {
        Posted posted;
        magnify(&plain);
        EXPECT_TRUE(posted.names().isEmpty()) << "no main window yet";
    }
    // From here on the plain window is the main window, and a gesture in the auto-complete window
    // must still post nothing.
    filter->setMainWindow(&plain);
    {
        Posted posted;
        magnify(&autoComplete);
        EXPECT_TRUE(posted.names().isEmpty());
    }
    Posted posted;
    magnify(&plain);
    ASSERT_EQ(posted.names(), QStringList {QWApp::kMouseMagnify});
    EXPECT_DOUBLE_EQ(posted.notes.front().object.toDouble(), 0.25);
}

TEST_F(QWAppTest, ModifierKeysPostFlagsChangedOncePerChange)
{
    plain.activateWindow();
    button->setFocus();
    Posted posted;
    // Pressing Shift and releasing it each change the modifiers, giving two notices. The plain A
    // that follows changes none and adds nothing.
    QTest::keyPress(button, Qt::Key_Shift);
    QTest::keyRelease(button, Qt::Key_Shift);
    QTest::keyClick(button, Qt::Key_A);
    EXPECT_EQ(posted.names(), QStringList({QWApp::kFlagsChanged, QWApp::kFlagsChanged}));
    EXPECT_FALSE(posted.notes.front().object.isValid());
}

TEST_F(QWAppTest, TheFilterNeverSwallowsAnEvent)
{
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // With an auto-complete window set, the click posts notices, yet the button must still receive
    // it exactly once.
    filter->setAutoCompletedWindow(&autoComplete);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

} // namespace

#include "QWAppTest.moc"
