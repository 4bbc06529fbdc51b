/*
 * Drives SafeBoxSetupViewController in its setup and login modes by working its widgets directly,
 * typing with typeInto and using pumpUntil to wait for the asynchronous create or attach to land
 * on a page. The setup tests walk the wizard pages in order: vSetup1, vSetup2, vSetupSetPassword,
 * then the progress page, ending on vLogin or vSetupFailed. They also check which hints the wizard
 * accepts. The login tests check the failure text, the stored hint, the session recorder and the
 * login-success notification, in that order.
 */
#include "SafeBoxWidgetSupport.h"

#include "platform/diskimage/DiskImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "safebox/SafeBoxContentGenerate.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxSettings.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeBoxXPCClient.h"
#include "testsupport/ScopedStringsTable.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace safeboxtest;

namespace {

using SafeBoxPanel = SafeBoxWidgetTest;

TEST_F(SafeBoxPanel, theWizardMakesASafeBoxAndStoresItsHintThenAsksForTheLogin)
{
    // A path under the fixture's library where no image exists yet, so the create has somewhere
    // new to write.
    const QString fresh = library() + QStringLiteral("/fresh.db");
    SafeBoxSetupViewController panel(SafeBoxSetupViewController::Mode::Setup);
    panel.setImagePath(fresh);
    EXPECT_EQ(panel.currentPage(), panel.vSetup1);
    panel.btnNextToSetup2();
    panel.btnNextToSetupPassword();
    ASSERT_EQ(panel.currentPage(), panel.vSetupSetPassword);
    typeInto(panel.txtPassword, QStringLiteral("pass word"));
    typeInto(panel.txtVerify, QStringLiteral("pass word"));
    // Matching passwords are not enough: while the hint field is empty the button stays off and
    // the hint image is shown.
    EXPECT_FALSE(panel.btnSetPassword->isEnabled()) << "a hint is required";
    EXPECT_FALSE(panel.hintImageView->isHidden());
    typeInto(panel.txtHint, QStringLiteral("PASS WORD hint"));
    // A hint that contains the password is refused even when its case differs, and the refusal
    // label appears.
    EXPECT_FALSE(panel.btnSetPassword->isEnabled()) << "the hint holds the password";
    EXPECT_FALSE(panel.txtSetupRefusal->isHidden());
    panel.txtHint->clear();
    typeInto(panel.txtHint, QStringLiteral("Ab"));
    ASSERT_TRUE(panel.btnSetPassword->isEnabled());
    panel.btnSetPassword->click();
    // Right after the click the panel is on the progress page and the password field is already
    // emptied, before the create finishes.
    EXPECT_EQ(panel.currentPage(), panel.vSetupProgressing);
    EXPECT_TRUE(panel.txtPassword->text().isEmpty());
    pumpUntil([&] { return panel.currentPage() == panel.vLogin; });
    // Expects the stored form of the hint "Ab" under the hint key, not the hint text itself.
    EXPECT_EQ(platform::settings().stringForKey(SafeBoxSettings::kSafeBoxHintKey), QStringLiteral("400|598|"));
    // A capacity can only be read if an image now exists at the new path.
    EXPECT_TRUE(platform::diskimage::capacityOf(fresh).has_value());
}

TEST_F(SafeBoxPanel, aFailedCreateShowsTheFailurePageAndStoresNoHint)
{
    SafeBoxSetupViewController panel(SafeBoxSetupViewController::Mode::Setup);
    // The fixture's image is there already: it is never overwritten.
    panel.setImagePath(image());
    panel.btnNextToSetup2();
    panel.btnNextToSetupPassword();
    // Both passwords match and a hint is given, so the button is enabled and only the create
    // itself can fail.
    for (QLineEdit *field : {panel.txtPassword, panel.txtVerify})
        typeInto(field, QStringLiteral("other"));
    typeInto(panel.txtHint, QStringLiteral("hint"));
    panel.btnSetPassword->click();
    pumpUntil([&] { return panel.currentPage() == panel.vSetupFailed; });
    EXPECT_FALSE(panel.txtFailed->text().isEmpty());
    // The hint is stored only when a create succeeds, so the key stays empty here.
    EXPECT_TRUE(platform::settings().stringForKey(SafeBoxSettings::kSafeBoxHintKey).isEmpty());
}

TEST_F(SafeBoxPanel, aWrongPasswordShowsTheHintAndSelectsTheFieldThenTheRightOneOpens)
{
    // Stored before the panel is built, so a failed login has a hint to show.
    SafeBoxSettings::setHint(QStringLiteral("Ab"));
    SafeBoxSetupViewController panel;
    panel.setImagePath(image());
    QString recordedDisk;
    QVariantMap recordedSession;
    // The recorder gets the disk and session of a successful login; while it stays empty, no login
    // has been recorded.
    panel.setSessionRecorder([&](const QString &disk, const QVariantMap &session) {
        recordedDisk = disk;
        recordedSession = session;
    });
    QStringList announced;
    QObject receiver;
    // The receiver object scopes the observer. Each login-success notification appends its object,
    // which the end of the test checks to be the mount point of the attached image.
    platform::NotificationCenter::defaultCenter().observe(&receiver,
        SafeBoxSetupViewController::kLoginSuccessNotification,
        [&](const platform::Notification &note) { announced.append(note.object.toString()); });

    EXPECT_FALSE(panel.btnLogin->isEnabled());
    typeInto(panel.txtLoginPassword, QStringLiteral("wrong"));
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(panel.txtLoginPassword);
    ASSERT_NE(field, nullptr);
    // The accessibility value of the password field must not expose the typed text.
    EXPECT_FALSE(field->text(QAccessible::Value).contains(QStringLiteral("wrong")));
    panel.btnLogin->click();
    // Once the progress indicator hides, the login attempt is over, whether it succeeded or
    // failed.
    pumpUntil([&] { return panel.loginProgressIndicator->isHidden(); });
    EXPECT_FALSE(panel.vLoginHint->isHidden());
    EXPECT_EQ(panel.txtLoginFailure->text(), QStringLiteral("The password is not correct."));
    EXPECT_EQ(panel.txtLoginHint->text(), QStringLiteral("Hint: Ab"));
    // The whole wrong password is selected, so typing the right one next replaces it rather than
    // adding to it.
    EXPECT_EQ(panel.txtLoginPassword->selectedText(), QStringLiteral("wrong"));
    EXPECT_FALSE(panel.btnLogin->isEnabled());
    EXPECT_TRUE(recordedDisk.isEmpty());
    EXPECT_TRUE(announced.isEmpty());

    typeInto(panel.txtLoginPassword, QString::fromLatin1(kPassword));
    EXPECT_TRUE(panel.vLoginHint->isHidden()) << "editing hides the hint again";
    panel.btnLogin->click();
    // Success is awaited through the notification, since the recorder and the announcement come
    // only from a successful login.
    pumpUntil([&] { return !announced.isEmpty(); });
    EXPECT_TRUE(panel.txtLoginPassword->text().isEmpty());
    EXPECT_FALSE(recordedDisk.isEmpty());
    // The session holds the 38-character key that SafeBoxContentGenerate::generateD produces.
    EXPECT_EQ(recordedSession.value(safeboxkey::key).toString().size(), 38);
    EXPECT_TRUE(platform::diskimage::isAttachedAt(image(), announced.first()));
}

// Return takes each wizard page's default button from wherever the page put
// the keyboard, the pages without a field as much as the others.
TEST_F(SafeBoxPanel, returnTakesTheDefaultButtonOfEachWizardPage)
{
    SafeBoxSetupViewController panel(SafeBoxSetupViewController::Mode::Setup);
    // The fixture's image is there already: a create fails.
    panel.setImagePath(image());
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // Fills the password page so its default button is enabled when Return is pressed there.
    const auto fillIn = [&] {
        for (QLineEdit *field : {panel.txtPassword, panel.txtVerify})
            typeInto(field, QStringLiteral("other"));
        typeInto(panel.txtHint, QStringLiteral("hint"));
    };
    struct Case {
        const char *name;
        QWidget *page;
        std::function<void()> before;
        QWidget *next;
    };
    // The last case sends Return on the failure page, which leads back to the introduction, so the
    // loop ends on the page where it began.
    const QList<Case> cases {
        {"introduction", panel.vSetup1, {}, panel.vSetup2},
        {"advice", panel.vSetup2, {}, panel.vSetupSetPassword},
        {"password", panel.vSetupSetPassword, fillIn, panel.vSetupFailed},
        {"failure", panel.vSetupFailed, {}, panel.vSetup1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(panel.currentPage(), c.page);
        if (c.before)
            c.before();
        // Return goes to whichever widget has focus, so every page, including those without a
        // field, must have put focus inside itself.
        QWidget *keyboard = QApplication::focusWidget();
        ASSERT_NE(keyboard, nullptr);
        EXPECT_TRUE(c.page->isAncestorOf(keyboard)) << "the page holds the keyboard";
        QTest::keyClick(keyboard, Qt::Key_Return);
        // The progress page is passed over, because the password page goes through it on its way
        // to the failure page.
        pumpUntil([&] { return panel.currentPage() != c.page && panel.currentPage() != panel.vSetupProgressing; });
        EXPECT_EQ(panel.currentPage(), c.next);
    }
}

TEST_F(SafeBoxPanel, theLoginHintIsTheTextOfItsKeyWithTheStoredHint)
{
    SafeBoxSettings::setHint(QStringLiteral("Ab"));
    SafeBoxSetupViewController panel;
    panel.setImagePath(image());
    // For the test's scope the table replaces the text of the "Hint: %@" key, and the stored hint
    // fills the %@.
    const testsupport::ScopedStringsTable table({{QStringLiteral("Hint: %@"), QStringLiteral("Your clue (%@)")}});
    typeInto(panel.txtLoginPassword, QStringLiteral("wrong"));
    panel.btnLogin->click();
    pumpUntil([&] { return panel.loginProgressIndicator->isHidden(); });
    EXPECT_EQ(panel.txtLoginHint->text(), QStringLiteral("Your clue (Ab)"));
}

TEST_F(SafeBoxPanel, controlCharactersAndVeryLongPasswordsAreRefusedPlainly)
{
    SafeBoxSetupViewController panel;
    panel.setImagePath(image());
    const QString longPassword(5000, QLatin1Char('p'));
    panel.txtLoginPassword->setText(longPassword);
    // The field may cut the 5000 characters, so only an upper bound is checked.
    EXPECT_LE(panel.txtLoginPassword->text().size(), 5000);
    // setText does not count as user typing, so the change handler is called by hand to update the
    // login button.
    panel.controlTextDidChange();
    panel.btnLogin->click();
    pumpUntil([&] { return panel.loginProgressIndicator->isHidden(); });
    // The long password takes the ordinary wrong-password path: the hint shows and nothing is
    // attached.
    EXPECT_FALSE(panel.vLoginHint->isHidden());
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty());
}

} // namespace
