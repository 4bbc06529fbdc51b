/*
 * Tests the preferences window and the window shown when the library cannot be found, both over
 * the library LibraryFixture opens. Each window is built on a RecordingHost, so theme changes,
 * first-run marks and relaunches are recorded instead of acted on. The window's folder chooser and
 * message presenter are replaced by lambdas that return a chosen path and record or answer each
 * message. Results are read back from the stored settings after a window closes or a button
 * handler runs. Where no presenter is set, a real QMessageBox appears as a child of the window and
 * is found and answered through Qt's test events.
 */
#include "DialogsFixture.h"

#include "controls/ThemePalette.h"
#include "dialogs/DialogsHost.h"
#include "dialogs/FormatListViewCell.h"
#include "dialogs/NotFoundDataBaseWindowController.h"
#include "dialogs/PreferencesWindowController.h"
#include "support/FlagConfig.h"
#include "support/LibraryFolder.h"
#include "support/QWQueryMailClient.h"
#include "support/SendMailClient.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/InkContrast.h"
#include "testsupport/ScopedStringsTable.h"
#include "testsupport/WidgetGrab.h"
#include "theme/QWThemeManager.h"

#include <QAction>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QTest>

namespace dialogstest {
namespace {

// What the preferences told the shell.
class RecordingHost : public DialogsHost {
public:
    QString themeName() const override { return theme; }
    void setThemeName(const QString &name) override { theme = name; }
    void setProgramIsFirstRun(bool firstRun) override { this->firstRun = firstRun; }
    void relaunch() override { ++relaunches; }
    // The theme starts as dark, which the theme test expects to read as tag 1.
    QString theme = QStringLiteral("dark");
    bool firstRun = false;
    // Relaunches are counted, not done, so a test can wait for the count to reach 1.
    int relaunches = 0;
};

class PreferencesTest : public LibraryFixture {
protected:
    // A valid library other than the one open: a copy of its files.
    QString anotherLibrary() const
    {
        const QString other = testsupport::homePath() + QStringLiteral("/Other Library");
        // The open library is flushed first, so the copied files hold what it holds now.
        DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
        QDir().mkpath(other);
        // Only plain files are copied, not folders. The check below shows the copy is still a
        // valid library.
        for (const QString &name : QDir(library_).entryList(QDir::Files))
            QFile::copy(library_ + QLatin1Char('/') + name, other + QLatin1Char('/') + name);
        EXPECT_TRUE(DataBaseEngine::isValidDatabase(other));
        return other;
    }

    void TearDown() override
    {
        // The found mail programs and the theme are shared across tests, so they are reset before
        // the library fixture tears down.
        QWQueryMailClient::clearFoundApplications();
        QWThemeManager::themeManager().resetForTesting();
        LibraryFixture::TearDown();
    }
    RecordingHost host;
};

TEST_F(PreferencesTest, OpensAtTheChosenPaneWithFivePanesOnItsToolBar)
{
    // The window opens straight at the Source pane, and its title follows the pane.
    PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Source);
    EXPECT_EQ(preferences.windowTitle(), QStringLiteral("Source"));
    EXPECT_TRUE(preferences.toolBarItem(QStringLiteral("Source"))->isChecked());
    QStringList names;
    for (const QAction *item : preferences.toolBarItems())
        names.append(item->text());
    EXPECT_EQ(names, QStringList({"General", "Source", "Flags", "Formats", "Advanced"}));
    // Devices is not among the items, so looking it up yields null.
    EXPECT_EQ(preferences.toolBarItem(QStringLiteral("Devices")), nullptr);
    ASSERT_NE(preferences.sourceSetupVC(), nullptr);
    // Triggering an item switches the pane, and the items behave as one checked group: Source is
    // left unchecked.
    preferences.toolBarItem(QStringLiteral("Flags"))->trigger();
    EXPECT_EQ(preferences.currentPaneName(), QStringLiteral("Flags"));
    EXPECT_FALSE(preferences.toolBarItem(QStringLiteral("Source"))->isChecked());
}

// The mail programs offered are those found; a stored one that is not
// found selects the desktop's default.
TEST_F(PreferencesTest, MailChoiceFollowsWhatIsFound)
{
    // Only Thunderbird is found, at the given path, and every case below runs with that.
    QWQueryMailClient::setFoundApplications(SendMailClient::kThunderbirdID, {QStringLiteral("/usr/bin/thunderbird")});
    struct Case {
        QString stored;
        QString selected;
    };
    // A found program is kept. Evolution, known but not found, and an unknown id both fall back to
    // the desktop's default.
    for (const Case &example : {Case {SendMailClient::kThunderbirdID, SendMailClient::kThunderbirdID},
             Case {SendMailClient::kEvolutionID, SendMailClient::kDefaultMailProgramID},
             Case {QStringLiteral("com.example.gone"), SendMailClient::kDefaultMailProgramID}}) {
        SupportSettings::setDefaultMailClient(example.stored);
        PreferencesWindowController preferences(host);
        QComboBox *mail = preferences.mailClientPopButton();
        EXPECT_EQ(mail->currentData().toString(), example.selected) << example.stored.toStdString();
        auto *model = qobject_cast<QStandardItemModel *>(mail->model());
        QList<bool> enabled;
        for (int row = 0; row < mail->count(); ++row)
            enabled.append(model->item(row)->isEnabled());
        // There are three rows each time, and the last one is disabled.
        EXPECT_EQ(enabled, QList<bool>({true, true, false}));
    }
    PreferencesWindowController preferences(host);
    // Row 1 of the combo stores Thunderbird as the default mail program.
    preferences.btnMailClientChange(1);
    EXPECT_EQ(SupportSettings::defaultMailClient(), SendMailClient::kThunderbirdID);
}

TEST_F(PreferencesTest, FormatsAreStoredOnlyWhenTheirPaneWasShown)
{
    ImportSettings::setUnSupportKindIDS(QStringLiteral("26,28"));
    {
        // Closed without the Formats pane shown, the window leaves the stored list as it was.
        PreferencesWindowController preferences(host);
        preferences.close();
    }
    EXPECT_EQ(ImportSettings::unSupportKindIDS(), QStringLiteral("26,28"));
    {
        PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Formats);
        QListWidget *formats = preferences.formatTableView();
        ASSERT_GT(formats->count(), 2);
        // Every kind checked means none is unsupported, so both the setting and the format manager
        // end empty.
        for (int row = 0; row < formats->count(); ++row)
            formats->item(row)->setCheckState(Qt::Checked);
        preferences.close();
    }
    EXPECT_EQ(ImportSettings::unSupportKindIDS(), QString());
    EXPECT_TRUE(QWFileFormatManager::fileFormatManager().unSupportKindIDS().isEmpty());
    {
        PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Formats);
        auto *first = static_cast<FormatListViewCell *>(preferences.formatTableView()->item(0));
        // Unchecking the first row leaves that one kind alone in the stored list.
        first->setCheckState(Qt::Unchecked);
        // A cell of another list is not one of this window's kinds.
        QListWidget other;
        // Kind 99 is toggled in another list; the stored value shows that only this window's cells
        // count.
        FormatListViewCell stranger(QStringLiteral("Other"), 99, &other);
        stranger.setCheckState(Qt::Checked);
        stranger.setCheckState(Qt::Unchecked);
        preferences.close();
        EXPECT_EQ(ImportSettings::unSupportKindIDS(), QString::number(first->kindID()));
    }
}

// The Formats rows are 30 points high; the library buttons stand apart.
TEST_F(PreferencesTest, FormatRowsAreThirtyHighAndTheLibraryButtonsApart)
{
    PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Formats);
    // The window is shown so the list lays out its rows before they are measured.
    preferences.show();
    QListWidget *formats = preferences.formatTableView();
    ASSERT_GT(formats->count(), 2);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(formats->visualItemRect(formats->item(row)).height(), 30) << row;

    preferences.toolBarItem(QStringLiteral("General"))->trigger();
    QPushButton *create = nullptr;
    QPushButton *choose = nullptr;
    for (QPushButton *button : preferences.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Create New Library..."))
            create = button;
        if (button->text() == QStringLiteral("Choose Library..."))
            choose = button;
    }
    ASSERT_TRUE(create && choose);
    // Queued layout work runs before the geometry is read.
    QCoreApplication::processEvents();
    // QRect::right() is left + width - 1, so a difference of 8 leaves at least 7 pixels clear
    // between the buttons.
    EXPECT_GE(choose->geometry().left() - create->geometry().right(), 8);
}

TEST_F(PreferencesTest, FlagNamesAreStoredOnCloseCleanedAndBlankKeepsTheName)
{
    const QString kept = FlagNameForFlag(2);
    {
        PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Flags);
        // A newline becomes a space and the outer spaces are trimmed, so "  Urgent\nnow  " is
        // stored as "Urgent now".
        preferences.flagField(6)->setText(QStringLiteral("  Urgent\nnow  "));
        // A name of only spaces makes the label keep the name read before the window opened.
        preferences.flagField(2)->setText(QStringLiteral("   "));
        // Eighty characters are cut to 64.
        preferences.flagField(1)->setText(QString(40, QLatin1Char('x')) + QString(40, QLatin1Char('y')));
        preferences.close();
    }
    EXPECT_EQ(FlagNameForFlag(6), QStringLiteral("Urgent now"));
    EXPECT_EQ(FlagNameForFlag(2), kept);
    EXPECT_EQ(FlagNameForFlag(1).size(), 64);
}

// Two labels never share a name: one typed that another label has, in any
// letter case, is refused and said to be taken, and the field reads its
// name again; a name of its own is taken.
TEST_F(PreferencesTest, AFlagNameAnotherLabelHasIsRefused)
{
    PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Flags);
    preferences.show();
    auto *taken = preferences.findChild<QLabel *>(QStringLiteral("flagNameTaken"));
    ASSERT_NE(taken, nullptr);
    QLineEdit *field = preferences.flagField(2);
    const QString before = field->text();
    // Flag 6's name is the one the first two cases type into flag 2's field.
    const QString red = preferences.flagField(6)->text();
    const struct {
        const char *name;
        QString typed;
        QString shown;
        bool said;
    } cases[] = {
        {"another label's name", red, before, true},
        {"in other letters and spaces", QStringLiteral("  ") + red.toUpper(), before, true},
        {"its own name", before, before, false},
        {"a new name", QStringLiteral("Crimson"), QStringLiteral("Crimson"), false},
        {"the name it gave up", before, before, false},
    };
    // The cases run in order on one field. Once Crimson is taken, the earlier name is free again
    // and is taken back in the last case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case selects the whole field and types over it, and Return confirms the edit.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), c.shown);
        EXPECT_EQ(taken->isVisible(), c.said);
        if (c.said) {
            EXPECT_TRUE(taken->text().contains(QStringLiteral("already taken"))) << taken->text().toStdString();
        }
    }
    // Typed as the window closes, before the field was left.
    field->setText(preferences.flagField(7)->text());
    preferences.close();
    preferences.close();
    EXPECT_EQ(FlagNameForFlag(2), before);
    EXPECT_NE(FlagNameForFlag(2), FlagNameForFlag(7));
}

// A name typed stays while other panes are shown. One still being typed as
// the window closes, and refused there, takes no name from the label that
// was given it first; the window stays to say why, on the Flags pane, and
// the next close keeps what the fields read.
TEST_F(PreferencesTest, ANameRefusedAtCloseIsSaidAndKeepsTheLabelThatHadItFirst)
{
    const struct {
        const char *name;
        std::function<void(PreferencesWindowController &)> close;
    } closes[] = {
        {"the window's close button", [](PreferencesWindowController &window) { window.close(); }},
        {"Escape", [](PreferencesWindowController &window) { QTest::keyClick(&window, Qt::Key_Escape); }},
        {"accepted", [](PreferencesWindowController &window) { window.accept(); }},
    };
    // Each way of closing runs the same steps in a fresh window.
    for (const auto &c : closes) {
        SCOPED_TRACE(c.name);
        const QString seven = FlagNameForFlag(7);
        PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Flags);
        preferences.show();
        // The test waits for the window to be on screen before focusing fields and typing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences));
        auto *taken = preferences.findChild<QLabel *>(QStringLiteral("flagNameTaken"));
        const QString before = preferences.flagField(2)->text();
        QLineEdit *renamed = preferences.flagField(7);
        renamed->setFocus();
        renamed->selectAll();
        QTest::keyClicks(renamed, QStringLiteral("Work"));
        // Return confirms "Work" in the field, but the test expects it to be stored only at the
        // final close.
        QTest::keyClick(renamed, Qt::Key_Return);
        // Another pane and back: the name typed stays, not yet stored.
        preferences.switchToPane(PreferencesWindowController::Pane::General);
        preferences.switchToPane(PreferencesWindowController::Pane::Flags);
        EXPECT_EQ(renamed->text(), QStringLiteral("Work"));
        QLineEdit *typed = preferences.flagField(2);
        typed->setFocus();
        typed->selectAll();
        // "work" differs from flag 7's new "Work" only in letter case, and it is left unconfirmed.
        QTest::keyClicks(typed, QStringLiteral("work"));
        c.close(preferences);
        // The first close is refused: the window stays, on Flags, naming the refused name, and the
        // field shows its old name again.
        EXPECT_TRUE(preferences.isVisible()) << "closed without a word";
        EXPECT_EQ(preferences.currentPaneName(), QStringLiteral("Flags"));
        EXPECT_TRUE(taken->isVisible());
        EXPECT_TRUE(taken->text().contains(QStringLiteral("work"))) << taken->text().toStdString();
        EXPECT_EQ(typed->text(), before);
        // The second close stores the fields as they read: Work for flag 7, and flag 2 unchanged.
        c.close(preferences);
        EXPECT_FALSE(preferences.isVisible());
        EXPECT_EQ(FlagNameForFlag(7), QStringLiteral("Work"));
        EXPECT_EQ(FlagNameForFlag(2), before);
        // Flag names outlive the window, so flag 7's own name is put back for the next case.
        SetFlagName(7, seven);
    }
}

// A name as long as the field takes shows its start, when the pane opens
// and once the typing is done.
TEST_F(PreferencesTest, ALongFlagNameShowsItsStart)
{
    // The name is 72 characters, and only the first 64 are stored and typed.
    const QString longName = QString(32, QLatin1Char('a')) + QString(40, QLatin1Char('z'));
    SetFlagName(1, longName.left(64));
    PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Flags);
    preferences.show();
    // A cursor at 0 means the field shows the start of the name.
    EXPECT_EQ(preferences.flagField(1)->cursorPosition(), 0) << "opened";
    QLineEdit *typed = preferences.flagField(3);
    typed->setFocus();
    typed->clear();
    // Typing stops taking characters at 64, as the check below shows.
    QTest::keyClicks(typed, longName);
    ASSERT_EQ(typed->text(), longName.left(64));
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_EQ(typed->cursorPosition(), 0) << "typed";
}

// A name cut at the limit, typed or pasted, is said to be cut; a name that
// fits again takes the word away.
TEST_F(PreferencesTest, AFlagNameCutAtTheLimitIsSaidToBeCut)
{
    PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Flags);
    preferences.show();
    auto *cut = preferences.findChild<QLabel *>(QStringLiteral("flagNameCut"));
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(cut->isVisible());
    QLineEdit *field = preferences.flagField(3);
    field->setFocus();
    field->clear();
    // Sixty letters and " and more" make 69 characters; the first 64 end with " and".
    const QString longName = QString(60, QLatin1Char('a')) + QStringLiteral(" and more");
    const struct {
        const char *name;
        std::function<void()> enter;
        bool said;
    } cases[] = {
        {"typed to the limit", [&] { QTest::keyClicks(field, longName.left(64)); }, false},
        {"typed past the limit", [&] { QTest::keyClicks(field, QStringLiteral("zz")); }, true},
        {"shortened", [&] { QTest::keyClick(field, Qt::Key_Backspace); }, false},
        {"pasted past the limit",
            [&] {
                field->clear();
                field->insert(longName);
            },
            true},
    };
    // Each case starts from the text the last one left. Typing 64 characters fills the field
    // exactly, and two more are cut and said. One Backspace leaves 63 and takes the word away, and
    // pasting 69 at once is cut to 64 and said again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        // Whatever is entered, the field never holds more than 64 characters.
        EXPECT_EQ(field->text(), field->text().left(64));
        EXPECT_EQ(cut->isVisible(), c.said);
    }
    EXPECT_TRUE(cut->text().contains(QStringLiteral("64"))) << cut->text().toStdString();
}

TEST_F(PreferencesTest, ThemeChoiceAppliesAtOnce)
{
    PreferencesWindowController preferences(host);
    EXPECT_EQ(preferences.selectedThemeTag(), 1);
    // The choice reaches the host at once, without the window closing.
    preferences.btnSwitchThemeClick(2);
    EXPECT_EQ(host.theme, QStringLiteral("light"));
    EXPECT_EQ(preferences.selectedThemeTag(), 2);
}

// The theme choice's radio buttons show their ring on the window, chosen
// or not, in either theme.
TEST_F(PreferencesTest, UncheckedRadioButtonsStandOutFromTheWindow)
{
    const QPalette before = QApplication::palette();
    // followTheme ties the application's palette to the theme, so the palette in use before is put
    // back at the end.
    QObject following;
    themepalette::followTheme(&following);
    for (const char *theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        // Each theme is set before its window is built, so the window takes that theme's palette.
        QWThemeManager::themeManager().updateThemeByName(QString::fromLatin1(theme));
        PreferencesWindowController preferences(host);
        preferences.show();
        const QColor window = preferences.palette().color(QPalette::Window);
        // The grab is taken at 1x and 2x, and each ring's rect is scaled by the same ratio to find
        // its pixels.
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage grab
                = testsupport::renderAt(preferences, ratio, QWidget::DrawWindowBackground | QWidget::DrawChildren);
            for (QRadioButton *choice : preferences.findChildren<QRadioButton *>()) {
                // Checked buttons are skipped, since only the empty ring has to stand out from the
                // window.
                if (choice->isChecked())
                    continue;
                QStyleOptionButton option;
                option.initFrom(choice);
                const QRect ring = choice->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, choice);
                const QRect area(choice->mapTo(&preferences, ring.topLeft()) * ratio, ring.size() * ratio);
                // The strongest contrast between the ring's pixels and the window colour must be
                // at least 3 to 1.
                EXPECT_GE(testsupport::strongestContrast(grab, area, window), 3.0)
                    << choice->text().toStdString() << " at " << ratio << "x";
            }
        }
    }
    QApplication::setPalette(before);
}

TEST_F(PreferencesTest, NewLibraryIsStoredAsTheFirstRunAndOffersTheRelaunch)
{
    PreferencesWindowController preferences(host);
    const QString chosen = testsupport::homePath() + QStringLiteral("/Elsewhere");
    QDir().mkpath(chosen);
    preferences.setFolderChooser([&](const QString &, bool) { return chosen; });
    QStringList shown;
    // Each message is recorded, and any answer waiting for it is given as OK.
    preferences.setMessagePresenter([&](const QString &message, const QString &, std::function<void(bool)> then) {
        shown.append(message);
        if (then)
            then(true);
    });
    preferences.menuCreateNewLibraryClick();
    // The new library is made inside the chosen folder, under its fixed name.
    EXPECT_EQ(SupportSettings::libraryPath(), chosen + QStringLiteral("/Paperloft 2 Library"));
    EXPECT_TRUE(host.firstRun);
    // The relaunch comes after the answer, so events are pumped for up to 5 seconds until it is
    // counted.
    ASSERT_TRUE(pumpUntil([&] { return host.relaunches == 1; }, 5000));

    // A folder that holds no library is refused and nothing changes.
    preferences.btnChooseLibrary();
    EXPECT_EQ(SupportSettings::libraryPath(), chosen + QStringLiteral("/Paperloft 2 Library"));
    EXPECT_EQ(shown.last(), QStringLiteral("This folder is not a Paperloft 2 library."));
}

TEST_F(PreferencesTest, ChosenLibraryOffersTheRelaunchWithoutAFirstRun)
{
    PreferencesWindowController preferences(host);
    const QString other = anotherLibrary();
    preferences.setFolderChooser([&](const QString &, bool) { return other; });
    QStringList shown;
    preferences.setMessagePresenter([&](const QString &message, const QString &detail, std::function<void(bool)> then) {
        // Message and detail are joined by '|', so one string checks both.
        shown.append(message + QLatin1Char('|') + detail);
        if (then)
            then(true);
    });
    preferences.btnChooseLibrary();
    EXPECT_EQ(SupportSettings::libraryPath(), other);
    // Choosing an existing library does not mark a first run.
    EXPECT_FALSE(host.firstRun);
    ASSERT_TRUE(pumpUntil([&] { return host.relaunches == 1; }, 5000));
    EXPECT_EQ(shown.last(),
        QStringLiteral("Paperloft 2 must restart to open the library in its new place.|"
                       "Click OK to restart Paperloft 2 now."));
}

// The library open now, however it is reached, is no change: nothing is
// stored, nothing offered, nothing restarted. Another library chosen after it
// is offered, and alone: an offer of the first would have come before.
TEST_F(PreferencesTest, TheOpenLibraryChosenAgainChangesNothing)
{
    const QString link = testsupport::homePath() + QStringLiteral("/Library Link");
    // A symbolic link to the open library serves the "through a link" case.
    ASSERT_TRUE(QFile::link(library_, link));
    const QString other = anotherLibrary();
    const struct {
        const char *name;
        QString folder;
        bool create;
    } cases[] = {
        {"the same folder", library_, false},
        {"with a trailing slash", library_ + QLatin1Char('/'), false},
        {"through a link", link, false},
        {"a new library where it is", testsupport::homePath(), true},
    };
    // The last case creates a library in the home folder, and the test expects that to reach the
    // open library, so nothing changes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesWindowController preferences(host);
        QString chosen = c.folder;
        // The chooser captures chosen by reference, so setting it to other below changes what the
        // next choice returns.
        preferences.setFolderChooser([&](const QString &, bool) { return chosen; });
        QStringList stored;
        // Each offer records the library path stored at that moment, then declines.
        preferences.setMessagePresenter([&](const QString &, const QString &, std::function<void(bool)> then) {
            stored.append(SupportSettings::libraryPath());
            then(false);
        });
        if (c.create)
            preferences.menuCreateNewLibraryClick();
        else
            preferences.btnChooseLibrary();
        EXPECT_EQ(SupportSettings::libraryPath(), library_);
        EXPECT_FALSE(host.firstRun);
        chosen = other;
        preferences.btnChooseLibrary();
        // The offer may come later, so events are pumped until one is recorded.
        ASSERT_TRUE(pumpUntil([&] { return !stored.isEmpty(); }, 5000));
        // There is one entry, and it names the other library. That library was stored before the
        // offer, and no offer came for the open one.
        EXPECT_EQ(stored, QStringList {other}) << "one offer, of the other library";
        EXPECT_EQ(host.relaunches, 0);
        // Declining puts the open library's path back.
        EXPECT_EQ(SupportSettings::libraryPath(), library_) << "declined";
    }
}

// Only OK restarts. Escape (or Cancel) keeps the program running over the
// library it has open, and the next start opens that one too.
TEST_F(PreferencesTest, EscapeOnTheRestartAlertKeepsTheOpenLibrary)
{
    const QString other = anotherLibrary();
    const QString fresh = testsupport::homePath() + QStringLiteral("/Fresh");
    QDir().mkpath(fresh);
    const struct {
        const char *name;
        bool create;
        bool escape;
        QString stored;
        int relaunches;
    } cases[] = {
        {"a chosen library, Escape", false, true, library_, 0},
        {"a new library, Escape", true, true, library_, 0},
        {"a chosen library, OK", false, false, other, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and counts are reset for each case, since the OK case stores the other library.
        SupportSettings::setLibraryPath(library_);
        host.relaunches = 0;
        host.firstRun = false;
        PreferencesWindowController preferences(host);
        preferences.show();
        // No presenter is set, so a real alert is raised as the window's child.
        preferences.setFolderChooser([&](const QString &, bool) { return c.create ? fresh : other; });
        if (c.create)
            preferences.menuCreateNewLibraryClick();
        else
            preferences.btnChooseLibrary();
        QMessageBox *alert = nullptr;
        // The alert may appear after the call returns, so events are pumped until one is visible.
        ASSERT_TRUE(pumpUntil([&] {
            const QList<QMessageBox *> alerts = preferences.findChildren<QMessageBox *>();
            alert = alerts.isEmpty() ? nullptr : alerts.first();
            return alert && alert->isVisible();
        }));
        if (c.escape)
            QTest::keyClick(alert, Qt::Key_Escape);
        else
            alert->button(QMessageBox::Ok)->click();
        // The test waits until the alert is gone before reading what was stored.
        ASSERT_TRUE(pumpUntil([&] { return preferences.findChildren<QMessageBox *>().isEmpty(); }, 5000));
        EXPECT_EQ(host.relaunches, c.relaunches);
        EXPECT_EQ(SupportSettings::libraryPath(), c.stored);
        // Even a new library turned down with Escape leaves no first run marked.
        EXPECT_FALSE(host.firstRun);
    }
}

// Show names the library's folder to the file manager; when none answers
// and the desktop opens nothing, the user hears of it.
TEST_F(PreferencesTest, AFailedShowOfTheLibraryIsTold)
{
    // With a file manager on the session bus, the folder would be shown and no failure told,
    // leaving nothing to check.
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the folder";
    // The opener is held for the whole test, and the test expects opening the folder to fail while
    // it is in place.
    const testsupport::FakeOpener failing(3);
    PreferencesWindowController preferences(host);
    QStringList shown;
    preferences.setMessagePresenter(
        [&](const QString &message, const QString &, std::function<void(bool)>) { shown.append(message); });
    QPushButton *show = nullptr;
    for (QPushButton *button : preferences.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Show"))
            show = button;
    ASSERT_NE(show, nullptr);
    show->click();
    // The failure is told after the attempt, so the test waits up to 10 seconds for it.
    ASSERT_TRUE(pumpUntil([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("The folder cannot be shown"))) << shown.first().toStdString();
}

class NotFoundTest : public LibraryFixture {
protected:
    RecordingHost host;
};

TEST_F(NotFoundTest, ForeignLibraryIsRefusedAndACreatedOneIsStored)
{
    const QString foreign = testsupport::homePath() + QStringLiteral("/Foreign");
    // A database file and a version list naming another program make a folder that looks like a
    // library but is refused.
    write(foreign + QStringLiteral("/library.db"), "SQLite format 3");
    write(foreign + QStringLiteral("/version.plist"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key><string>Other 1.0</string></dict></plist>");
    const QString before = SupportSettings::libraryPath();
    NotFoundDataBaseWindowController window(host);
    QString chosen = foreign;
    window.setFolderChooser([&](const QString &, bool) { return chosen; });
    int refusals = 0;
    window.setRefusalPresenter([&](const QString &, const QString &) { ++refusals; });
    window.btnChooseLibrary();
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(SupportSettings::libraryPath(), before);
    // After the refusal the window's result is NewLibrary, and no path has been stored.
    EXPECT_EQ(window.resultCode(), NotFoundDataBaseWindowController::NewLibrary);

    chosen = testsupport::homePath() + QStringLiteral("/New Place");
    // Creating in the new folder stores the library inside it under its fixed name, marked as a
    // first run.
    window.btnCreateNewLibrary();
    EXPECT_EQ(SupportSettings::libraryPath(), chosen + QStringLiteral("/Paperloft 2 Library"));
    EXPECT_TRUE(host.firstRun);

    // The library this test opened is a valid one to choose.
    chosen = library_;
    window.btnChooseLibrary();
    // A valid choice sets the result to ExistingLibrary and stores its path.
    EXPECT_EQ(window.resultCode(), NotFoundDataBaseWindowController::ExistingLibrary);
    EXPECT_EQ(SupportSettings::libraryPath(), library_);
}

TEST_F(NotFoundTest, TheRefusalTellsTheTextsOfItsKeys)
{
    const QString foreign = testsupport::homePath() + QStringLiteral("/Foreign");
    QDir().mkpath(foreign);
    NotFoundDataBaseWindowController window(host);
    window.setFolderChooser([&](const QString &, bool) { return foreign; });
    QStringList told;
    window.setRefusalPresenter([&](const QString &message, const QString &detail) { told << message << detail; });
    // The strings table holds these two keys while it lives, so the refusal's message and detail
    // read back as its texts.
    const testsupport::ScopedStringsTable table({{QStringLiteral("InvalidLibraryStr"), QStringLiteral("Not a library")},
        {QStringLiteral("InvalidLibraryTextStr"), QStringLiteral("Choose another")}});
    window.btnChooseLibrary();
    EXPECT_EQ(told, QStringList({QStringLiteral("Not a library"), QStringLiteral("Choose another")}));
}

// A refused folder is told in an alert whose sentence is its text under a
// short title, which a window manager shows whole; the lost library is named.
TEST_F(NotFoundTest, TheRefusalAlertHasAShortTitleAndTheMissingFolderIsNamed)
{
    const QString foreign = testsupport::homePath() + QStringLiteral("/Foreign");
    QDir().mkpath(foreign);
    PreferencesWindowController preferences(host);
    preferences.setFolderChooser([&](const QString &, bool) { return foreign; });
    NotFoundDataBaseWindowController window(host);
    window.setFolderChooser([&](const QString &, bool) { return foreign; });
    // The hint names the lost library's folder in double quotes.
    EXPECT_TRUE(window.hint().contains(QStringLiteral("\"%1\"").arg(LibraryFolderPath())))
        << window.hint().toStdString();

    // Neither window has a presenter set here, so each raises a real alert as its child.
    for (QWidget *over : std::initializer_list<QWidget *> {&preferences, &window}) {
        if (over == &preferences)
            preferences.btnChooseLibrary();
        else
            window.btnChooseLibrary();
        const QList<QMessageBox *> alerts = over->findChildren<QMessageBox *>();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->windowTitle(), QStringLiteral("Choose Library"));
        EXPECT_EQ(alerts.first()->text(), QStringLiteral("This folder is not a Paperloft 2 library."));
        EXPECT_FALSE(alerts.first()->informativeText().isEmpty());
        // The alert is deleted so no alert is left over.
        delete alerts.first();
    }
}

TEST_F(NotFoundTest, CannotOpenModeAsksToChooseAgain)
{
    // initDontAccess hands back a window that the unique_ptr owns.
    std::unique_ptr<NotFoundDataBaseWindowController> window(NotFoundDataBaseWindowController::initDontAccess(host));
    EXPECT_EQ(
        window->hint(), QStringLiteral("You're not authorized to access this library, please rechoose a library."));
}

// A tool-bar item shows the pane of its label, no item General; the Source
// pane follows a moment after it is asked for.
TEST_F(PreferencesTest, SwitchViewsFollowsTheItemAndSourceComesLater)
{
    PreferencesWindowController preferences(host, PreferencesWindowController::Pane::Flags);
    preferences.switchViews(preferences.toolBarItem(QStringLiteral("Formats")));
    EXPECT_EQ(preferences.currentPaneName(), QStringLiteral("Formats"));
    // A null item falls back to General.
    preferences.switchViews(nullptr);
    EXPECT_EQ(preferences.currentPaneName(), QStringLiteral("General"));
    preferences.switchToSourceView();
    // The switch to Source is deferred: right after the call the pane is still General. The test
    // then waits up to 10 seconds for Source and its checked item.
    EXPECT_EQ(preferences.currentPaneName(), QStringLiteral("General"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return preferences.currentPaneName() == QStringLiteral("Source"); }, 10000));
    EXPECT_TRUE(preferences.toolBarItem(QStringLiteral("Source"))->isChecked());
}

} // namespace
} // namespace dialogstest
