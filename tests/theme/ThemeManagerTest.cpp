/*
 * Tests QWThemeManager's theme switching as seen through registered controls and the default
 * NotificationCenter. A Recorder observes kThemeChangeNotification, and Control widgets write
 * their names into the same list when told, so one list shows the order of all calls. Each switch
 * tells registered controls in registration order, once each, and then posts the notice. Names
 * without a file in the theme folder change nothing, a theme once loaded is kept, and lookups
 * answer only the current theme. Deleted or unregistered controls drop out.
 */
#include "ThemeFixture.h"

#include "platform/foundation/NotificationCenter.h"

#include <QBuffer>
#include <QWidget>

namespace {

// Icon's sprite and the flag class's key 1 both use normalRect, so the centre colour shows which
// theme is current.
QVariantMap smallTheme(const QString &normalRect)
{
    return {{QStringLiteral("ThemeObjects"),
                QVariantMap {{QStringLiteral("Icon"), sprite("1:" + normalRect)},
                    {QStringLiteral("Line"), colourObject(QStringLiteral("00FF00"))}}},
        {QStringLiteral("ThemeClass"),
            QVariantMap {{QStringLiteral("QWSectionItemViewFlag"), QVariantMap {{QStringLiteral("1"), normalRect}}}}}};
}

// Records every update and theme notice in one list, in order.
class Recorder {
public:
    Recorder()
    {
        // The token is kept so the destructor can remove the observer, and no callback reaches a
        // destroyed Recorder.
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &n) {
                // The tests expect plain "notice", so the manager posts the notice without an
                // object.
                events.append(n.object.isNull() ? QStringLiteral("notice") : QStringLiteral("notice+object"));
            });
    }
    ~Recorder() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    QStringList events;

private:
    platform::NotificationCenter::Token token_;
};

// A control that writes its name into the recorder, and may act on the
// manager while it is being told.
class Control : public QWidget, public QWThemeBaseObjectProtocol {
public:
    Control(const QString &name, Recorder &recorder, QWidget *parent = nullptr)
        : QWidget(parent)
        , name_(name)
        , recorder_(recorder)
    {
    }
    // The name is recorded before onUpdate runs, so a hook that changes the manager's list acts
    // after this control is already in the record.
    void themeUpdate() override
    {
        recorder_.events.append(name_);
        if (onUpdate)
            onUpdate();
    }
    std::function<void()> onUpdate;

private:
    QString name_;
    Recorder &recorder_;
};

class ThemeManagerTest : public ThemeTest {
protected:
    QWThemeManager &manager = QWThemeManager::themeManager();
};

TEST_F(ThemeManagerTest, ControlsAreToldInOrderOncePerSwitchThenTheNoticeIsPosted)
{
    writeTheme(QStringLiteral("dark"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    Recorder recorder;
    Control first(QStringLiteral("first"), recorder), second(QStringLiteral("second"), recorder);
    manager.addThemeObject(&first);
    manager.addThemeObject(&second);
    // Registering first a second time still tells it only once per switch.
    manager.addThemeObject(&first);
    manager.updateThemeByName(QStringLiteral("dark"));
    // Switching to the theme already current still tells every control and posts the notice again.
    manager.updateThemeByName(QStringLiteral("dark"));
    EXPECT_EQ(recorder.events, QStringList({"first", "second", "notice", "first", "second", "notice"}));
}

TEST_F(ThemeManagerTest, NamesWithoutAThemeFileChangeNothing)
{
    writeTheme(QStringLiteral("dark"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    // A theme file outside the theme folder must not be reachable by name.
    writeTheme(QStringLiteral("../escaped"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    writeTheme(QStringLiteral(".hidden"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    manager.updateThemeByName(QStringLiteral("dark"));
    const QWThemeResourcer *dark = manager.currentTheme();
    Recorder recorder;
    Control control(QStringLiteral("control"), recorder);
    manager.addThemeObject(&control);
    // Because a switch to the current theme still tells controls, the empty record proves each
    // name was refused, including "theme/../dark", which would lead back to the dark file.
    for (const char *name : {"missing", "Dark", "", "../escaped", ".hidden", "theme/../dark"}) {
        SCOPED_TRACE(name);
        manager.updateThemeByName(QString::fromLatin1(name));
        EXPECT_EQ(manager.currentTheme(), dark);
    }
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(ThemeManagerTest, SwitchingBackReadsNoFile)
{
    writeTheme(QStringLiteral("dark"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    writeTheme(QStringLiteral("light"), smallTheme(QStringLiteral("{{20, 0}, {20, 20}}")));
    manager.updateThemeByName(QStringLiteral("dark"));
    EXPECT_EQ(centreColour(QWThemeObject::themeObjectWithName("Icon")->spriteImage()->normal()), QColor(Qt::red));
    // Deleting dark's files shows that switching back uses the copy already loaded.
    for (const char *extension : {"plist", "png"})
        ASSERT_TRUE(QFile::remove(themeFile(QStringLiteral("dark"), QString::fromLatin1(extension))));
    manager.updateThemeByName(QStringLiteral("light"));
    EXPECT_EQ(centreColour(QWThemeObject::themeObjectWithName("Icon")->spriteImage()->normal()), QColor(Qt::green));
    manager.updateThemeByName(QStringLiteral("dark"));
    EXPECT_EQ(centreColour(QWThemeObject::themeObjectWithName("Icon")->spriteImage()->normal()), QColor(Qt::red));
    // Class lookups also follow the restored theme.
    EXPECT_EQ(centreColour(QWThemeClass::themeClassWithName("QWSectionItemViewFlag")->image("1")), QColor(Qt::red));
}

TEST_F(ThemeManagerTest, LookUpsAnswerTheCurrentThemeAndNothingElse)
{
    // Before any switch there is no current theme, so lookups give null and the sheet image is
    // null.
    EXPECT_EQ(manager.themeObjectWithName(QStringLiteral("Icon")), nullptr);
    EXPECT_TRUE(manager.themeResourceImage().isNull());
    writeTheme(QStringLiteral("dark"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    manager.updateThemeByName(QStringLiteral("dark"));
    EXPECT_EQ(manager.themeObjectWithName(QString()), nullptr);
    // Names are case-sensitive, and object names and class names are looked up separately.
    EXPECT_EQ(manager.themeObjectWithName(QStringLiteral("icon")), nullptr);
    EXPECT_EQ(manager.themeClassWithName(QStringLiteral("Icon")), nullptr);
    QWThemeObject *line = manager.themeObjectWithName(QStringLiteral("Line"));
    ASSERT_NE(line, nullptr);
    // Objects come back already loaded, with Line's single colour.
    EXPECT_TRUE(line->isLoaded());
    EXPECT_EQ(line->colors(), QList<QColor>({QColor(0, 255, 0)}));
    // The 1x fixture sheet is 80 x 20.
    EXPECT_EQ(manager.themeResourceImage().size(), QSize(80, 20));
}

TEST_F(ThemeManagerTest, AFailedLoadStillSwitchesAndPostsTheNotice)
{
    writeTheme(QStringLiteral("dark"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    // Written without its sheet images, so loading this theme fails.
    writeTheme(QStringLiteral("broken"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")), false);
    manager.updateThemeByName(QStringLiteral("dark"));
    Recorder recorder;
    manager.updateThemeByName(QStringLiteral("broken"));
    // Only the notice is recorded, since no control is registered in this test.
    EXPECT_EQ(recorder.events, QStringList({"notice"}));
    EXPECT_TRUE(manager.themeResourceImage().isNull());
    EXPECT_EQ(manager.themeObjectWithName(QStringLiteral("Icon")), nullptr);

    // Loaded afresh at the next switch, and good once its sheet is there.
    ASSERT_TRUE(fixtureSheet().save(themeFile(QStringLiteral("broken"), QStringLiteral("png"))));
    // The failed theme is read again at this switch rather than kept, and now succeeds.
    manager.updateThemeByName(QStringLiteral("broken"));
    EXPECT_NE(manager.themeObjectWithName(QStringLiteral("Icon")), nullptr);
}

TEST_F(ThemeManagerTest, DeletedControlsDropOutAndARoundMayChangeTheList)
{
    writeTheme(QStringLiteral("dark"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    Recorder recorder;
    auto parent = std::make_unique<QWidget>();
    auto *child = new Control(QStringLiteral("child"), recorder, parent.get());
    Control first(QStringLiteral("first"), recorder), last(QStringLiteral("last"), recorder);
    Control late(QStringLiteral("late"), recorder);
    manager.addThemeObject(&first);
    manager.addThemeObject(child);
    manager.addThemeObject(&last);
    // Deleting the parent deletes the child control, which must then be skipped without being
    // told.
    parent.reset();

    // While being told, the first control unregisters the last one and
    // registers another; the new one is told from the next round on.
    first.onUpdate = [&] {
        manager.removeThemeObject(&last);
        manager.addThemeObject(&late);
        first.onUpdate = nullptr;
    };
    manager.updateThemeByName(QStringLiteral("dark"));
    manager.updateThemeByName(QStringLiteral("dark"));
    // Round one: first runs, removes last and adds late, while neither the deleted child nor the
    // removed last is told and late waits. Round two: first, then late.
    EXPECT_EQ(recorder.events, QStringList({"first", "notice", "first", "late", "notice"}));
}

TEST_F(ThemeManagerTest, ControlsThatAreNoQObjectsAreRefused)
{
    // Plain is not a QObject, so addThemeObject refuses it and it is never told.
    struct Plain : QWThemeBaseObjectProtocol {
        int updates = 0;
        void themeUpdate() override { ++updates; }
    } plain;
    writeTheme(QStringLiteral("dark"), smallTheme(QStringLiteral("{{0, 0}, {20, 20}}")));
    manager.addThemeObject(&plain);
    manager.updateThemeByName(QStringLiteral("dark"));
    EXPECT_EQ(plain.updates, 0);
}

} // namespace
