/*
 * Builds and drives the two SafeBox settings sheets. The resize sheet moves a slider over
 * precomputed size stops, then detaches the open SafeBox with a client that has no image and, only
 * once that succeeds, sends the resize with the session's key; a progress page and a failure page
 * show the outcome. The password sheet re-checks its four fields on every keystroke, sends the old
 * and new password in one change request, and on success stores the hint and shows a notice before
 * ending. busy_ is raised while a request runs and lowered when its outcome is shown, and isBusy
 * reports it to the sheet.
 */
#include "safebox/SafeboxSetupWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Tied.h"
#include "safebox/SafeBoxForms.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxPasswordCheck.h"
#include "safebox/SafeBoxSettings.h"
#include "safebox/SafeBoxXPCClient.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace safeboxforms;
using platform::localized;

namespace {

constexpr int kSheetWidth = 420;
constexpr int kStopsPerPage = 5;
constexpr quint64 kMegabyte = quint64(safeboxspace::kMegabyte);
// How long the "Almost done" text, the success alert and the wrong-password notice wait before
// they appear or the sheet ends.
constexpr std::chrono::seconds kClosingPause(1);
// Matched as a substring of the change reply's error, to tell a wrong old password from every
// other failure.
const QString kWrongPassword = QStringLiteral("Authentication error");

} // namespace

// The figures are stored before the pages are built, because buildResizePages reads space_ for the
// stops and for the starting size.
SafeboxSetupWindowController *SafeboxSetupWindowController::initWithResizeMode(
    const QString &imagePath, const SafeBoxSpace &space)
{
    auto *sheet = new SafeboxSetupWindowController(imagePath, true);
    sheet->space_ = space;
    sheet->buildResizePages();
    return sheet;
}

SafeboxSetupWindowController *SafeboxSetupWindowController::initWithChangePassword(const QString &imagePath)
{
    auto *sheet = new SafeboxSetupWindowController(imagePath, false);
    sheet->buildPasswordPage();
    return sheet;
}

SafeboxSetupWindowController::SafeboxSetupWindowController(const QString &imagePath, bool resize)
    : imagePath_(imagePath)
    , isResize_(resize)
{
    setAccessibleName(resize ? localized(QStringLiteral("Resize the SafeBox"))
                             : localized(QStringLiteral("Change the SafeBox password")));
}

// Supplies what a resize works on: disk_ is detached in btnResizeOK, and the session's key is sent
// in resizeAfterDetach and then dropped.
void SafeboxSetupWindowController::setOpenSafeBox(const QString &disk, const QVariantMap &session)
{
    disk_ = disk;
    session_ = session;
}

void SafeboxSetupWindowController::buildResizePages()
{
    resizeView = makePage(localized(QStringLiteral("SafeBox size")), kSheetWidth);
    addTitle(resizeView, localized(QStringLiteral("Resize the SafeBox")));
    addText(resizeView,
        localized(QStringLiteral("The SafeBox is closed while it is resized; open it again with its password.")));
    resizeSlider = new QSlider(Qt::Horizontal, resizeView);
    resizeSlider->setAccessibleName(localized(QStringLiteral("SafeBox size")));
    // The slider moves between round sizes: an arrow key to the next one, a
    // click beside the handle five further.
    sizeStops_ = safeboxspace::sizeStops(space_);
    // The slider's value is an index into sizeStops_, a stop number rather than a size.
    resizeSlider->setRange(0, int(sizeStops_.size()) - 1);
    resizeSlider->setSingleStep(1);
    resizeSlider->setPageStep(kStopsPerPage);
    resizeView->layout()->addWidget(resizeSlider);
    currentSize = addText(resizeView, {});
    currentSize->setAlignment(Qt::AlignHCenter);
    resizeHint = addNotice(resizeView);
    QBoxLayout *row = addButtonRow(resizeView);
    connect(addButton(row, localized(QStringLiteral("Cancel"))), &QPushButton::clicked, this,
        &SafeboxSetupWindowController::btnResizeCancel);
    btnResize = addButton(row, localized(QStringLiteral("Resize")));
    btnResize->setDefault(true);
    connect(btnResize, &QPushButton::clicked, this, &SafeboxSetupWindowController::btnResizeOK);
    // An index outside the stops keeps the current size; chooseSize blocks this signal so that an
    // exact size it sets is not replaced by a stop's size.
    connect(resizeSlider, &QSlider::valueChanged, this, [this](int stop) {
        chosenSize_ = sizeStops_.value(stop, chosenSize_);
        sliderChange();
    });

    progressingView = makePage(localized(QStringLiteral("Resizing")), kSheetWidth);
    txtProgressInfo = addTitle(progressingView, localized(QStringLiteral("SafeBox is resizing")));
    addProgress(progressingView, true);

    hintView = makePage(localized(QStringLiteral("SafeBox not resized")), kSheetWidth);
    addTitle(hintView, localized(QStringLiteral("The SafeBox could not be resized")));
    txtFailure = addText(hintView, {});
    btnFailureClose = addButton(addButtonRow(hintView), localized(QStringLiteral("Close")));
    connect(btnFailureClose, &QPushButton::clicked, this, [this] { endSheet(failureReturnCode_); });

    for (QWidget *page : {resizeView, progressingView, hintView})
        addPage(page);
    // Called only after every widget exists, because sliderChange writes to the label, the notice
    // and the button; starting at the current capacity leaves Resize disabled until another size
    // is chosen.
    chooseSize(space_.capacity);
    showPage(resizeView);
}

void SafeboxSetupWindowController::setSafeBoxUsage(quint64 usage)
{
    safeBoxUsage_ = usage;
    // Only the resize sheet has a slider; on the password sheet the usage is just stored.
    if (resizeSlider)
        sliderChange();
}

double SafeboxSetupWindowController::sliderValue() const
{
    return safeboxspace::sliderValueOf(chosenSize_);
}

// A value given here is taken as it is, in whole MB within the sizes a
// resize may choose; the handle goes to the stop nearest to it.
void SafeboxSetupWindowController::setSliderValue(double value)
{
    // The slider value becomes bytes and is rounded to whole kMegabyte units, e.g. a value worth
    // 2.6 megabytes becomes 3 MB before it is clamped.
    const quint64 megabytes = quint64(std::llround(double(safeboxspace::bytesOfSliderValue(value)) / kMegabyte));
    chooseSize(megabytes * kMegabyte);
}

void SafeboxSetupWindowController::chooseSize(quint64 size)
{
    // Relies on sizeStops_ holding at least one stop. A size between two stops is kept exact: with
    // stops at 2048 and 4096 MB, a 3000 MB value stays 3000 MB while the handle goes to the
    // nearest stop.
    chosenSize_ = std::clamp(size, sizeStops_.first(), sizeStops_.last());
    {
        // Without the blocker, setValue would fire valueChanged, and the slider's handler would
        // replace the exact size with the size of the stop.
        const QSignalBlocker quiet(resizeSlider);
        resizeSlider->setValue(safeboxspace::nearestStop(sizeStops_, chosenSize_));
    }
    sliderChange();
}

quint64 SafeboxSetupWindowController::chosenSize() const
{
    return chosenSize_;
}

// A size that holds the files and is not the size the SafeBox has: the
// same size would close the SafeBox for nothing.
bool SafeboxSetupWindowController::isResizeTo(quint64 size) const
{
    return safeboxspace::sizeHoldsUsage(size, safeBoxUsage_) && size != space_.capacity;
}

void SafeboxSetupWindowController::sliderChange()
{
    const quint64 size = chosenSize();
    currentSize->setText(safeboxspace::sizeText(size));
    // The label and the slider carry the size text so that a screen reader reads the chosen size.
    currentSize->setAccessibleName(currentSize->text());
    resizeSlider->setAccessibleDescription(currentSize->text());
    // Refused here, before anything is detached: the image would refuse it
    // only once the SafeBox was closed.
    const bool holds = safeboxspace::sizeHoldsUsage(size, safeBoxUsage_);
    btnResize->setEnabled(isResizeTo(size));
    setNotice(resizeHint,
        holds ? QString()
              : localized(QStringLiteral("The files in the SafeBox take more than this size. Choose a larger one.")));
}

void SafeboxSetupWindowController::btnResizeCancel()
{
    endSheet(Unchanged);
}

void SafeboxSetupWindowController::btnResizeOK()
{
    const quint64 size = chosenSize();
    // The button is disabled for such a size, but this slot is public and may be called directly.
    if (!isResizeTo(size))
        return;
    // Raised before the detach, so the sheet reports busy through both the detach and the resize;
    // showFailure or the closing pause lowers it.
    busy_ = true;
    txtProgressInfo->setText(localized(QStringLiteral("SafeBox is resizing")));
    showPage(progressingView);
    // A client without an image is enough to detach. A failure here means the SafeBox was never
    // closed, so the sheet ends Unchanged.
    SafeBoxXPCClient::init()->detachWithCompletedBlock(
        disk_, platform::tied(this, [this, size](bool success, const QString &error) {
            if (success)
                resizeAfterDetach(size);
            else
                showFailure(error, Unchanged);
        }));
}

void SafeboxSetupWindowController::resizeAfterDetach(quint64 size)
{
    const QVariantMap parameters {{safeboxkey::name, safeboxkey::safeBox},
        {safeboxkey::p, session_.value(safeboxkey::key)}, {safeboxkey::size, size}};
    // The key leaves the controller once it is in the request, so a second resize from this sheet
    // would have no key to send.
    session_.clear();
    SafeBoxXPCClient::initWithSafeBoxPath(imagePath_, parameters)
        ->resizeWithCompletedBlock(
            platform::tied(this, [this](bool success, const QString &error) { onResized(success, error); }));
}

void SafeboxSetupWindowController::onResized(bool success, const QString &error)
{
    bSuccess_ = success;
    // The SafeBox was closed for the resize: whatever came of it, the window
    // must ask for the login again and never list a detached folder.
    if (!success) {
        showFailure(error, Done);
        return;
    }
    // busy_ stays raised through the pause, so the sheet reports busy until it ends with Done.
    txtProgressInfo->setText(localized(QStringLiteral("Almost done")));
    platform::dispatch::after(kClosingPause, this, [this] {
        busy_ = false;
        endSheet(Done);
    });
}

void SafeboxSetupWindowController::showFailure(const QString &error, int returnCode)
{
    busy_ = false;
    // The Close button on the failure page ends the sheet with this code: Unchanged when the
    // detach failed, Done when the resize failed after it.
    failureReturnCode_ = returnCode;
    txtFailure->setText(error);
    showPage(hintView);
}

void SafeboxSetupWindowController::buildPasswordPage()
{
    changePasswordView = makePage(localized(QStringLiteral("SafeBox password")), kSheetWidth);
    addTitle(changePasswordView, localized(QStringLiteral("Change the SafeBox password")));
    txtChangeOldPassword = addPasswordField(changePasswordView, localized(QStringLiteral("Old password")));
    txtChangePassword = addPasswordField(changePasswordView, localized(QStringLiteral("New password")));
    txtChangeVerify = addPasswordField(changePasswordView, localized(QStringLiteral("Verify new password")));
    imgHintView = makeMatchIndicator(txtChangeVerify);
    imgHintView->move(kSheetWidth - 2 * 20 - 22, 4);
    txtChangeHint = addTextField(changePasswordView, localized(QStringLiteral("New password hint (required)")));
    txtChangePasswordError = addNotice(changePasswordView);
    txtChangeRefusal = addNotice(changePasswordView);
    changePSWProgress = addProgress(changePasswordView, true);
    // Shown only while a change request runs.
    changePSWProgress->hide();
    QBoxLayout *row = addButtonRow(changePasswordView);
    btnChangePasswordCancel = addButton(row, localized(QStringLiteral("Cancel")));
    connect(btnChangePasswordCancel, &QPushButton::clicked, this, [this] { endSheet(Unchanged); });
    btnChangePassword = addButton(row, localized(QStringLiteral("Change")));
    btnChangePassword->setDefault(true);
    connect(btnChangePassword, &QPushButton::clicked, this, &SafeboxSetupWindowController::btnChangePasswordOK);
    for (QLineEdit *field : {txtChangeOldPassword, txtChangePassword, txtChangeVerify, txtChangeHint})
        connect(field, &QLineEdit::textChanged, this, &SafeboxSetupWindowController::controlTextDidChange);
    addPage(changePasswordView);
    // Run once, so that the indicator, the refusal and the button match the empty fields before
    // the page shows.
    controlTextDidChange();
    showPage(changePasswordView);
}

void SafeboxSetupWindowController::controlTextDidChange()
{
    // An error from a reply stays only until the next edit.
    setNotice(txtChangePasswordError, {});
    const safeboxpassword::Check check = safeboxpassword::checkChangePassword(
        txtChangeOldPassword->text(), txtChangePassword->text(), txtChangeVerify->text(), txtChangeHint->text());
    showMatch(imgHintView, int(check.match));
    setNotice(txtChangeRefusal, check.reason);
    // The button stays off while a request runs, even when the fields pass the check.
    btnChangePassword->setEnabled(check.enabled && !busy_);
}

void SafeboxSetupWindowController::clearPasswordFields()
{
    for (QLineEdit *field : {txtChangeOldPassword, txtChangePassword, txtChangeVerify, txtChangeHint})
        field->clear();
}

void SafeboxSetupWindowController::btnChangePasswordOK()
{
    // Guards a direct call: the slot is public and acts only when the last check passed.
    if (!btnChangePassword->isEnabled())
        return;
    busy_ = true;
    changePSWProgress->show();
    btnChangePasswordCancel->setEnabled(false);
    btnChangePassword->setEnabled(false);
    // Taken at click time, so the hint stored on success is the one the request was sent with,
    // whatever the field holds later.
    const QString hint = txtChangeHint->text();
    // The local pointer may go out of scope, because the pending reply keeps the client alive
    // until the callback runs.
    std::shared_ptr<SafeBoxXPCClient> client = SafeBoxXPCClient::initWithSafeBoxPath(imagePath_,
        {{safeboxkey::name, safeboxkey::safeBox}, {safeboxkey::password, txtChangeOldPassword->text()},
            {safeboxkey::newPassword, txtChangePassword->text()}});
    client->changeWithCompletedBlock(
        platform::tied(this, [this, hint](bool success, const QString &error) { onChanged(success, error, hint); }));
}

void SafeboxSetupWindowController::onChanged(bool success, const QString &error, const QString &hint)
{
    bSuccess_ = success;
    if (success) {
        // The hint is stored only after the image accepted the new password.
        SafeBoxSettings::setHint(hint);
        // Clearing the fields fires textChanged and reruns controlTextDidChange; busy_ is still
        // raised, so Change stays disabled.
        clearPasswordFields();
        platform::dispatch::after(kClosingPause, this, [this] {
            changePSWProgress->hide();
            auto *alert = new QMessageBox(QMessageBox::Information, localized(QStringLiteral("SafeBox")),
                localized(QStringLiteral("SafeBox password has been changed")), QMessageBox::Ok, this);
            alert->setInformativeText(localized(QStringLiteral("Please memorise the new password.")));
            alert->setAttribute(Qt::WA_DeleteOnClose);
            // busy_ stays raised until the alert closes, and only then does the sheet end with
            // Done.
            connect(alert, &QMessageBox::finished, this, [this] {
                busy_ = false;
                endSheet(Done);
            });
            alert->open();
        });
        return;
    }
    // Any failure other than a wrong old password is shown at once and leaves the fields as they
    // were typed.
    if (!error.contains(kWrongPassword)) {
        endWaiting();
        setNotice(txtChangePasswordError, error);
        controlTextDidChange();
        // controlTextDidChange begins by clearing txtChangePasswordError, so the error has to be
        // written again after it.
        setNotice(txtChangePasswordError, error);
        return;
    }
    // Cancel comes back with the outcome, not while the progress still runs.
    platform::dispatch::after(kClosingPause, this, [this] {
        endWaiting();
        clearPasswordFields();
        // Emptying the fields fired textChanged, whose handler cleared this notice, so the notice
        // is written only after clearPasswordFields.
        setNotice(txtChangePasswordError, localized(QStringLiteral("The old password is not correct.")));
        txtChangeOldPassword->setFocus(Qt::OtherFocusReason);
    });
}

void SafeboxSetupWindowController::endWaiting()
{
    // With busy_ lowered, the next controlTextDidChange may enable Change again.
    busy_ = false;
    changePSWProgress->hide();
    btnChangePasswordCancel->setEnabled(true);
}
