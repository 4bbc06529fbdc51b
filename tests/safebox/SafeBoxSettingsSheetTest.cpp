/*
 * Tests the settings popover and the resize and change-password sheets of
 * SafeboxSetupWindowController. Each sheet is begun over a plain QWidget with a callback that
 * writes its end code into an Ended, so a test can wait for it with pumpUntil. The code tells 0,
 * where the SafeBox stays open, from 1, where the window must ask for the login again. The resize
 * tests set the slider and the usage directly, check the labels, warning and button, then check on
 * disk whether the image is still attached and what its capacity is. The change-password tests
 * fill the four fields and follow either the error or the confirmation alert.
 */
#include "SafeBoxWidgetSupport.h"

#include "platform/diskimage/DiskImage.h"
#include "platform/foundation/UserDefaults.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxLevelIndicator.h"
#include "safebox/SafeBoxSettingViewController.h"
#include "safebox/SafeBoxSettings.h"
#include "safebox/SafeboxSetupWindowController.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

using namespace safeboxtest;

namespace {

// Bytes in one MiB; the sheets and the disk image calls take sizes in bytes.
constexpr quint64 kMiB = 1048576;

// What a sheet reported when it ended; -1 until then.
struct Ended {
    int code = -1;
    bool done() const { return code != -1; }
};

// Creates a resize sheet for image with the given space and begins it over window; the callback
// writes into ended, which must outlive the sheet.
SafeboxSetupWindowController *beginResize(
    QWidget &window, const QString &image, const SafeBoxSpace &space, Ended &ended)
{
    SafeboxSetupWindowController *sheet = SafeboxSetupWindowController::initWithResizeMode(image, space);
    // The usage is set with its own call, the same one the tests use later to change it.
    sheet->setSafeBoxUsage(space.inUse);
    sheet->beginSheedWithWindow(&window, [&ended](int code) { ended.code = code; });
    return sheet;
}

class SafeBoxSettingsSheets : public SafeBoxWidgetTest {
protected:
    // The resize sheet over the SafeBox `login` opened.
    SafeboxSetupWindowController *beginResizeOfOpen(QWidget &window, const Login &login, Ended &ended)
    {
        SafeboxSetupWindowController *sheet = beginResize(window, image(), SafeBoxSpace::ofImage(image()), ended);
        // Without the open disk and session the sheet has nothing to detach or to resize with.
        sheet->setOpenSafeBox(login.disk, login.session);
        return sheet;
    }
};

TEST_F(SafeBoxSettingsSheets, thePopoverReportsItsTwoChoices)
{
    SafeBoxSettingViewController popover(attach(), image());
    int chosen = 0;
    popover.setupCallBack([&](int choice) { chosen = choice; });
    popover.btnChangePassword->click();
    // The change-password button reports 2 and the resize button reports 1.
    EXPECT_EQ(chosen, 2);
    popover.btnResize->click();
    EXPECT_EQ(chosen, 1);
}

TEST_F(SafeBoxSettingsSheets, thePopoverShowsTheImagesOwnFiguresNeverMoreThanItHolds)
{
    const QString mountPoint = attach();
    // A 3 MiB file gives the usage a known lower bound.
    ASSERT_TRUE(writeFile(mountPoint + QStringLiteral("/a.pdf"), QByteArray(3 * kMiB, 'a')));
    SafeBoxSettingViewController popover(mountPoint, image());
    // The capacity is the image's own 100 MiB, and the usage shown never exceeds it.
    EXPECT_EQ(popover.space().capacity, 100 * kMiB);
    EXPECT_LE(popover.usage(), popover.space().capacity);
    EXPECT_GE(popover.usage(), 3 * kMiB);
    EXPECT_TRUE(popover.labUsageInfo->text().endsWith(QStringLiteral(" of 100.00 MB")))
        << popover.labUsageInfo->text().toStdString();
    EXPECT_EQ(popover.leveIndicator->value(), 1);
}

TEST_F(SafeBoxSettingsSheets, theResizeSliderShowsSizesAndWarnsBelowTheUsage)
{
    QWidget window;
    Ended ended;
    SafeboxSetupWindowController *sheet
        = beginResize(window, image(), SafeBoxSpace {100 * kMiB, 80 * kMiB, 2000 * kMiB}, ended);
    // Slider values are not sizes: the current 100 MiB sits near 9.77, while the value 50 shows
    // 512 MB.
    EXPECT_NEAR(sheet->sliderValue(), 9.77, 0.01);
    EXPECT_EQ(sheet->currentSize->text(), QStringLiteral("100 MB"));
    sheet->setSliderValue(50);
    EXPECT_EQ(sheet->currentSize->text(), QStringLiteral("512 MB"));
    // sliderValueOf maps a size back to a slider value, so the tests can aim at exact sizes.
    sheet->setSliderValue(safeboxspace::sliderValueOf(120 * kMiB));
    EXPECT_TRUE(sheet->resizeHint->isHidden());
    EXPECT_TRUE(sheet->btnResize->isEnabled());
    // Raising the usage to 130 MiB, above the chosen 120 MiB, shows the warning and disables the
    // button without moving the slider.
    sheet->setSafeBoxUsage(130 * kMiB);
    EXPECT_FALSE(sheet->resizeHint->isHidden());
    EXPECT_FALSE(sheet->btnResize->isEnabled());
    // The sheet grows with the warning: none of its wrapped lines is cut.
    QCoreApplication::processEvents();
    for (QLabel *label : sheet->resizeView->findChildren<QLabel *>()) {
        if (label->isVisible() && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    // Rejecting closes the sheet without calling the callback, so ended keeps -1.
    sheet->reject();
    EXPECT_EQ(ended.code, -1) << "Escape closes it without a callback";
}

TEST_F(SafeBoxSettingsSheets, theSliderStartsAboveZeroAndMovesInSteps)
{
    QWidget window;
    Ended ended;
    SafeboxSetupWindowController *sheet
        = beginResize(window, image(), SafeBoxSpace {100 * kMiB, 4096, 2000 * kMiB}, ended);
    // The slider opens at the current 100 MiB, so a resize to it is off.
    EXPECT_FALSE(sheet->btnResize->isEnabled()) << "the SafeBox has this size already";
    // Even with only 4096 bytes in use, the minimum shows 10 MB rather than zero.
    sheet->resizeSlider->setValue(sheet->resizeSlider->minimum());
    EXPECT_EQ(sheet->currentSize->text(), QStringLiteral("10 MB"));
    EXPECT_TRUE(sheet->btnResize->isEnabled());
    // A click beside the handle moves it five round sizes on, an arrow one.
    sheet->resizeSlider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(sheet->currentSize->text(), QStringLiteral("35 MB"));
    sheet->resizeSlider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(sheet->currentSize->text(), QStringLiteral("40 MB"));
    sheet->resizeSlider->setValue(sheet->resizeSlider->maximum());
    // The maximum shows 2100 MB, grouped with the locale's digit separator.
    EXPECT_EQ(sheet->currentSize->text(), QLocale().toString(2100) + QStringLiteral(" MB")) << "grouped as counts are";
    sheet->reject();
}

TEST_F(SafeBoxSettingsSheets, aSizeBelowTheUsageIsRefusedBeforeAnythingIsDetached)
{
    const Login login = logIn();
    ASSERT_FALSE(login.mountPoint.isEmpty());
    QWidget window;
    Ended ended;
    SafeboxSetupWindowController *sheet = beginResizeOfOpen(window, login, ended);
    sheet->setSafeBoxUsage(80 * kMiB);
    // 60 MiB is below the 80 MiB in use.
    sheet->setSliderValue(safeboxspace::sliderValueOf(60 * kMiB));
    EXPECT_FALSE(sheet->resizeHint->isHidden());
    EXPECT_FALSE(sheet->btnResize->isEnabled());
    // Called directly, because clicking the disabled button would do nothing; the sheet stays on
    // the resize page.
    sheet->btnResizeOK();
    EXPECT_EQ(sheet->currentPage(), sheet->resizeView);
    QCoreApplication::processEvents();
    // Nothing was detached and the capacity is still 100 MiB.
    EXPECT_TRUE(platform::diskimage::isAttachedAt(image(), login.mountPoint));
    EXPECT_EQ(platform::diskimage::capacityOf(image()), 100 * kMiB);
}

TEST_F(SafeBoxSettingsSheets, aResizeDetachesAndResizesAndAsksForTheLoginAgain)
{
    const Login login = logIn();
    ASSERT_FALSE(login.mountPoint.isEmpty());
    QWidget window;
    Ended ended;
    SafeboxSetupWindowController *sheet = beginResizeOfOpen(window, login, ended);
    sheet->setSliderValue(safeboxspace::sliderValueOf(200 * kMiB));
    // The sheet moves to the progress page at once; the detach and resize then run asynchronously
    // and end with code 1, since the SafeBox is left closed.
    sheet->btnResize->click();
    EXPECT_EQ(sheet->currentPage(), sheet->progressingView);
    pumpUntil([&] { return ended.done(); });
    EXPECT_EQ(ended.code, 1);
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty());
    // The new capacity must match 200 MiB to within 0.02 MiB.
    EXPECT_NEAR(double(platform::diskimage::capacityOf(image()).value_or(0)), 200.0 * kMiB, 0.02 * kMiB);
}

TEST_F(SafeBoxSettingsSheets, aDetachThatFailsShowsTheFailurePageAndLeavesTheSafeBoxOpen)
{
    const Login login = logIn();
    ASSERT_FALSE(login.mountPoint.isEmpty());
    // A document open inside keeps the SafeBox busy.
    QFile held(login.mountPoint + QStringLiteral("/held.txt"));
    // The file stays open until the end of the test, so the volume is busy for the whole resize.
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    QWidget window;
    Ended ended;
    SafeboxSetupWindowController *sheet = beginResizeOfOpen(window, login, ended);
    sheet->setSliderValue(safeboxspace::sliderValueOf(200 * kMiB));
    sheet->btnResize->click();
    // The refused detach lands on hintView, the page that shows the failure text.
    pumpUntil([&] { return sheet->currentPage() == sheet->hintView; });
    EXPECT_FALSE(sheet->txtFailure->text().isEmpty());
    EXPECT_TRUE(platform::diskimage::isAttachedAt(image(), login.mountPoint));
    sheet->btnFailureClose->click();
    EXPECT_EQ(ended.code, 0) << "the SafeBox is still open";
    held.close();
}

TEST_F(SafeBoxSettingsSheets, aResizeThatFailsOnceDetachedAsksForTheLogin)
{
    const Login login = logIn();
    ASSERT_FALSE(login.mountPoint.isEmpty());
    QWidget window;
    Ended ended;
    SafeboxSetupWindowController *sheet = beginResize(window, image(), SafeBoxSpace::ofImage(image()), ended);
    // A key that is not the open session's: the core refuses the resize.
    sheet->setOpenSafeBox(login.disk, {{safeboxkey::key, QStringLiteral("not the session")}});
    sheet->setSliderValue(safeboxspace::sliderValueOf(200 * kMiB));
    sheet->btnResize->click();
    pumpUntil([&] { return sheet->currentPage() == sheet->hintView; });
    // The detach ran before the resize was refused, so the image ends up detached but keeps its
    // 100 MiB.
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty());
    sheet->btnFailureClose->click();
    EXPECT_EQ(ended.code, 1) << "the SafeBox is closed: the window must ask for the login";
    EXPECT_EQ(platform::diskimage::capacityOf(image()), 100 * kMiB);
}

TEST_F(SafeBoxSettingsSheets, aWrongOldPasswordEmptiesTheFieldsAndKeepsTheHint)
{
    SafeBoxSettings::setHint(QStringLiteral("old hint"));
    QWidget window;
    Ended ended;
    // The change-password sheet needs only the image; the fields supply the old and new passwords.
    SafeboxSetupWindowController *sheet = SafeboxSetupWindowController::initWithChangePassword(image());
    sheet->beginSheedWithWindow(&window, [&](int code) { ended.code = code; });
    typeInto(sheet->txtChangeOldPassword, QStringLiteral("not it"));
    typeInto(sheet->txtChangePassword, QStringLiteral("new one"));
    typeInto(sheet->txtChangeVerify, QStringLiteral("new one"));
    // As in the setup wizard, the button needs a hint as well as matching passwords.
    EXPECT_FALSE(sheet->btnChangePassword->isEnabled()) << "no hint yet";
    typeInto(sheet->txtChangeHint, QStringLiteral("hint"));
    ASSERT_TRUE(sheet->btnChangePassword->isEnabled());
    sheet->btnChangePassword->click();
    // Cancel turns off as soon as the change starts.
    EXPECT_FALSE(sheet->btnChangePasswordCancel->isEnabled());
    // Cancel stays off as long as the progress runs.
    pumpUntil([&] { return sheet->changePSWProgress->isHidden() || sheet->btnChangePasswordCancel->isEnabled(); });
    // Fails if Cancel came back while the progress indicator was still showing.
    EXPECT_TRUE(sheet->changePSWProgress->isHidden()) << "Cancel came back while the change was still shown running";
    pumpUntil([&] { return !sheet->txtChangePasswordError->isHidden(); });
    // After a wrong old password all four fields are emptied, and the stored hint stays the old
    // one.
    for (QLineEdit *field :
        {sheet->txtChangeOldPassword, sheet->txtChangePassword, sheet->txtChangeVerify, sheet->txtChangeHint})
        EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(sheet->btnChangePasswordCancel->isEnabled());
    EXPECT_EQ(SafeBoxSettings::hint(), QStringLiteral("old hint"));
    // The error leaves the sheet open; only Cancel ends it, with code 0.
    EXPECT_FALSE(ended.done());
    sheet->btnChangePasswordCancel->click();
    EXPECT_EQ(ended.code, 0);
}

TEST_F(SafeBoxSettingsSheets, theNewPasswordIsTakenAndItsHintStored)
{
    QWidget window;
    Ended ended;
    SafeboxSetupWindowController *sheet = SafeboxSetupWindowController::initWithChangePassword(image());
    sheet->beginSheedWithWindow(&window, [&](int code) { ended.code = code; });
    typeInto(sheet->txtChangeOldPassword, QString::fromLatin1(kPassword));
    typeInto(sheet->txtChangePassword, QStringLiteral("battery staple"));
    typeInto(sheet->txtChangeVerify, QStringLiteral("battery staple"));
    typeInto(sheet->txtChangeHint, QStringLiteral("Ab"));
    sheet->btnChangePassword->click();
    // On success an alert asks the user to memorise the password, and the sheet ends with code 1
    // only after it is accepted.
    pumpUntil([&] { return openAlert() != nullptr; });
    EXPECT_EQ(openAlert()->informativeText(), QStringLiteral("Please memorise the new password."));
    openAlert()->accept();
    pumpUntil([&] { return ended.done(); });
    EXPECT_EQ(ended.code, 1);
    // The new hint "Ab" is stored in the same form as the setup wizard stores it.
    EXPECT_EQ(platform::settings().stringForKey(SafeBoxSettings::kSafeBoxHintKey), QStringLiteral("400|598|"));
    // The old password no longer attaches the image and the new one does.
    EXPECT_TRUE(logIn(QString::fromLatin1(kPassword)).mountPoint.isEmpty());
    EXPECT_FALSE(logIn(QStringLiteral("battery staple")).mountPoint.isEmpty());
}

} // namespace
