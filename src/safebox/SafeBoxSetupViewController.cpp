/*
 * Drives a fixed panel over a stack of pages: three setup pages, a progress page, a failure page
 * and a login page. Setup runs Next, Next, then Create, which asks a SafeBoxXPCClient to make the
 * image. On success the hint is saved, and after a pause the login page shows; on failure an error
 * page leads back to the start. Login asks a client to attach the image, records the session and
 * posts kLoginSuccessNotification with the mount point, or shows the failure and the hint. While
 * the panel is shown, a covered view is disabled. controlTextDidChange sets the enabled state of
 * both forms' buttons from the fields.
 */
#include "safebox/SafeBoxSetupViewController.h"

#include "import/QWLibraryFileManager.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Tied.h"
#include "safebox/SafeBoxContentGenerate.h"
#include "safebox/SafeBoxForms.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxPasswordCheck.h"
#include "safebox/SafeBoxSettings.h"
#include "safebox/SafeBoxXPCClient.h"
#include "support/AnalyticsHelper.h"
#include "support/ImageUtilities.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace safeboxforms;
using platform::localized;

namespace {

constexpr QSize kPanelSize(480, 340);
constexpr int kPageInset = 15;
constexpr int kPageWidth = 450;
constexpr quint64 kNewSafeBoxSize = 104857600;
// How long "SafeBox is Finished!" stays before the login page replaces it.
constexpr std::chrono::seconds kFinishedPause(1);

// The page's focus goes to its first empty field, else its first field.
QLineEdit *firstFieldOf(QWidget *page)
{
    // Fields are tried in the order findChildren gives them; a null page or a page without fields
    // gives null.
    const QList<QLineEdit *> fields = page ? page->findChildren<QLineEdit *>() : QList<QLineEdit *>();
    for (QLineEdit *field : fields)
        if (field->text().isEmpty())
            return field;
    return fields.isEmpty() ? nullptr : fields.first();
}

// The button Return takes on `page`.
QPushButton *defaultButtonOf(QWidget *page)
{
    // The first default button found wins; null means Return falls through to QWidget's handling.
    const QList<QPushButton *> buttons = page ? page->findChildren<QPushButton *>() : QList<QPushButton *>();
    const auto found
        = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *button) { return button->isDefault(); });
    return found == buttons.end() ? nullptr : *found;
}

// A page's last button, the one that goes on, is the one Return takes.
QPushButton *addDefaultButton(QBoxLayout *row, const QString &text)
{
    QPushButton *button = addButton(row, text);
    button->setDefault(true);
    return button;
}

// The picture at twice the pixels, which a device of ratio 1 scales down.
QImage backgroundImage()
{
    // When the @2x file is missing, the single-size picture is used at its own pixel ratio.
    QImage image = CGImageFromBundle(QStringLiteral("safebox_bg@2x.png"));
    if (image.isNull())
        return CGImageFromBundle(QStringLiteral("safebox_bg.png"));
    image.setDevicePixelRatio(2);
    return image;
}

} // namespace

// Posted with the mount point as its object once an attach succeeds.
const QString SafeBoxSetupViewController::kLoginSuccessNotification = QStringLiteral("SafeBoxLoginSuccess");

SafeBoxSetupViewController::SafeBoxSetupViewController(Mode mode, QWidget *parent)
    : QWidget(parent)
    , mode_(mode)
    , imagePath_(QWLibraryFileManager::defaultManager().safeBoxFile())
    , pages_(new QStackedWidget(this))
    , bgImage_(backgroundImage())
{
    setAccessibleName(mode == Mode::Setup ? localized(QStringLiteral("Set up the SafeBox"))
                                          : localized(QStringLiteral("Open the SafeBox")));
    setFixedSize(kPanelSize);
    // The stack is inset 15 on every side: 480 − 2 × 15 = 450 wide, 340 − 30 = 310 high.
    pages_->setGeometry(kPageInset, kPageInset, kPageWidth, kPanelSize.height() - 2 * kPageInset);
    buildSetupPages();
    buildLoginPage();
    showPage(mode == Mode::Setup ? vSetup1 : vLogin);
    // Run once so that Create and Open start disabled: with empty fields, the check and the login
    // test both give false.
    controlTextDidChange();
}

SafeBoxSetupViewController::~SafeBoxSetupViewController()
{
    // Gives back the covered view's input, so it does not stay disabled after the panel is gone.
    cover(false);
}

void SafeBoxSetupViewController::setCoveredView(QWidget *view)
{
    // The old view is enabled again before it is replaced, and the new one is disabled only if the
    // panel is already showing.
    cover(false);
    coveredView_ = view;
    cover(isVisible());
}

void SafeBoxSetupViewController::cover(bool covered)
{
    if (coveredView_)
        coveredView_->setEnabled(!covered);
}

// A window minimised or restored leaves the panel as it was.
void SafeBoxSetupViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        cover(true);
}

// Clearing the login password here does not emit textEdited, so the check is run by hand to
// disable Open again.
void SafeBoxSetupViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    cover(false);
    txtLoginPassword->clear();
    controlTextDidChange();
}

QSize SafeBoxSetupViewController::sizeHint() const
{
    return kPanelSize;
}

QWidget *SafeBoxSetupViewController::currentPage() const
{
    return pages_->currentWidget();
}

void SafeBoxSetupViewController::buildSetupPages()
{
    vSetup1 = makePage(localized(QStringLiteral("SafeBox introduction")), kPageWidth);
    addTitle(vSetup1, localized(QStringLiteral("SafeBox")));
    addText(vSetup1,
        localized(QStringLiteral("The SafeBox keeps documents in an encrypted volume in your library. Only "
                                 "someone who knows its password can open it.")));
    connect(addDefaultButton(addButtonRow(vSetup1), localized(QStringLiteral("Next"))), &QPushButton::clicked, this,
        &SafeBoxSetupViewController::btnNextToSetup2);

    vSetup2 = makePage(localized(QStringLiteral("SafeBox password advice")), kPageWidth);
    addTitle(vSetup2, localized(QStringLiteral("Choose a password you will remember")));
    addText(vSetup2,
        localized(QStringLiteral("Nobody can open the SafeBox without its password, not even this program. "
                                 "Choose a hint that reminds you of it without giving it away: anyone may "
                                 "read the hint.")));
    QBoxLayout *row2 = addButtonRow(vSetup2);
    // Back goes through btnCancel, which also empties the password fields and returns to the first
    // page.
    connect(addButton(row2, localized(QStringLiteral("Back"))), &QPushButton::clicked, this,
        &SafeBoxSetupViewController::btnCancel);
    connect(addDefaultButton(row2, localized(QStringLiteral("Next"))), &QPushButton::clicked, this,
        &SafeBoxSetupViewController::btnNextToSetupPassword);

    vSetupSetPassword = makePage(localized(QStringLiteral("SafeBox password")), kPageWidth);
    addTitle(vSetupSetPassword, localized(QStringLiteral("Set the SafeBox password")));
    txtPassword = addPasswordField(vSetupSetPassword, localized(QStringLiteral("Password")));
    txtVerify = addPasswordField(vSetupSetPassword, localized(QStringLiteral("Verify password")));
    // The match indicator sits inside the verify field, 450 − 40 − 22 = 388 from its left edge.
    hintImageView = makeMatchIndicator(txtVerify);
    hintImageView->move(kPageWidth - 2 * 20 - 22, 4);
    txtHint = addTextField(vSetupSetPassword, localized(QStringLiteral("Password hint (required)")));
    txtSetupRefusal = addNotice(vSetupSetPassword);
    QBoxLayout *row3 = addButtonRow(vSetupSetPassword);
    connect(addButton(row3, localized(QStringLiteral("Cancel"))), &QPushButton::clicked, this,
        &SafeBoxSetupViewController::btnCancel);
    btnSetPassword = addDefaultButton(row3, localized(QStringLiteral("Create")));
    connect(btnSetPassword, &QPushButton::clicked, this, &SafeBoxSetupViewController::btnCreate);
    // Any keystroke in these three fields reruns the whole check.
    for (QLineEdit *field : {txtPassword, txtVerify, txtHint})
        connect(field, &QLineEdit::textChanged, this, &SafeBoxSetupViewController::controlTextDidChange);

    vSetupProgressing = makePage(localized(QStringLiteral("Making the SafeBox")), kPageWidth);
    // Kept so that the title can later change from "Progressing" to "Finished".
    txtFinished = addTitle(vSetupProgressing, localized(QStringLiteral("SafeBox is Progressing")));
    addProgress(vSetupProgressing, true);
    // The row stays empty, so the progress page has no button for Return to take and no way back
    // while the image is made.
    addButtonRow(vSetupProgressing);

    vSetupFailed = makePage(localized(QStringLiteral("SafeBox not made")), kPageWidth);
    addTitle(vSetupFailed, localized(QStringLiteral("The SafeBox could not be made")));
    txtFailed = addText(vSetupFailed, {});
    connect(addDefaultButton(addButtonRow(vSetupFailed), localized(QStringLiteral("Start Again"))),
        &QPushButton::clicked, this, &SafeBoxSetupViewController::btnCancel);

    for (QWidget *page : {vSetup1, vSetup2, vSetupSetPassword, vSetupProgressing, vSetupFailed})
        pages_->addWidget(page);
}

void SafeBoxSetupViewController::buildLoginPage()
{
    vLogin = makePage(localized(QStringLiteral("SafeBox login")), kPageWidth);
    addTitle(vLogin, localized(QStringLiteral("The SafeBox is locked")));
    addText(vLogin, localized(QStringLiteral("Enter its password to open it.")));
    txtLoginPassword = addPasswordField(vLogin, localized(QStringLiteral("Password")));
    // The failure and hint labels share one container, hidden until an attach fails. Plain text
    // keeps a hint the user typed from being read as markup.
    vLoginHint = new QWidget(vLogin);
    auto *hintLayout = new QVBoxLayout(vLoginHint);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    txtLoginFailure = new QLabel(vLoginHint);
    txtLoginHint = new QLabel(vLoginHint);
    for (QLabel *label : {txtLoginFailure, txtLoginHint}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        hintLayout->addWidget(label);
    }
    vLogin->layout()->addWidget(vLoginHint);
    vLoginHint->hide();
    // Its visibility also decides Open's state, so Open stays disabled while an attach runs.
    loginProgressIndicator = addProgress(vLogin, true);
    loginProgressIndicator->hide();
    btnLogin = addDefaultButton(addButtonRow(vLogin), localized(QStringLiteral("Open")));
    connect(btnLogin, &QPushButton::clicked, this, &SafeBoxSetupViewController::btnLogin_clicked);
    // textEdited fires only for the user's own edits, not for the clear() calls made after login
    // or on hiding.
    connect(txtLoginPassword, &QLineEdit::textEdited, this, &SafeBoxSetupViewController::controlTextDidChange);
    pages_->addWidget(vLogin);
}

void SafeBoxSetupViewController::showPage(QWidget *page)
{
    pages_->setCurrentWidget(page);
    makeFirstResponerToInput();
}

// A page without fields gives the keyboard to the button that goes on, so
// that Return and Space take it.
void SafeBoxSetupViewController::makeFirstResponerToInput()
{
    if (QLineEdit *field = firstFieldOf(currentPage()))
        field->setFocus(Qt::OtherFocusReason);
    else if (QPushButton *button = defaultButtonOf(currentPage()))
        button->setFocus(Qt::OtherFocusReason);
}

// Return takes the page's default button wherever the keyboard is on the
// page, as in a dialog; a field passes it on to here.
void SafeBoxSetupViewController::keyPressEvent(QKeyEvent *event)
{
    QPushButton *button = defaultButtonOf(currentPage());
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad modifier is masked off so that keypad Enter counts. Return with any other
    // modifier, or with no enabled default button, goes on to QWidget.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button && button->isEnabled()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SafeBoxSetupViewController::btnNextToSetup2()
{
    showPage(vSetup2);
}

void SafeBoxSetupViewController::btnNextToSetupPassword()
{
    showPage(vSetupSetPassword);
    // Focus goes to the password field explicitly, whatever firstFieldOf chose.
    txtPassword->setFocus(Qt::OtherFocusReason);
}

void SafeBoxSetupViewController::btnCancel()
{
    clearSetupFields();
    showPage(vSetup1);
}

void SafeBoxSetupViewController::clearSetupFields()
{
    for (QLineEdit *field : {txtPassword, txtVerify, txtHint})
        field->clear();
}

// Serves both forms. Any edit re-checks the setup fields and hides a shown login failure, so the
// message disappears as soon as the user retypes.
void SafeBoxSetupViewController::controlTextDidChange()
{
    const safeboxpassword::Check check
        = safeboxpassword::checkNewPassword(txtPassword->text(), txtVerify->text(), txtHint->text());
    showMatch(hintImageView, int(check.match));
    setNotice(txtSetupRefusal, check.reason);
    btnSetPassword->setEnabled(check.enabled);
    vLoginHint->hide();
    // Open needs a typed password and no attach in progress.
    btnLogin->setEnabled(!txtLoginPassword->text().isEmpty() && loginProgressIndicator->isHidden());
}

void SafeBoxSetupViewController::btnCreate()
{
    // Repeats the check so that a call made while the form is refused does nothing.
    if (!btnSetPassword->isEnabled())
        return;
    txtFinished->setText(localized(QStringLiteral("SafeBox is Progressing")));
    // The hint and password are read before clearSetupFields empties the fields; the password
    // travels only in the client's options.
    const QString hint = txtHint->text();
    std::shared_ptr<SafeBoxXPCClient> client = SafeBoxXPCClient::initWithSafeBoxPath(imagePath_,
        {{safeboxkey::name, safeboxkey::safeBox}, {safeboxkey::size, kNewSafeBoxSize},
            {safeboxkey::password, txtPassword->text()}});
    clearSetupFields();
    showPage(vSetupProgressing);
    // The hint is saved only when creation succeeds, so a failed attempt leaves any earlier hint
    // in place.
    client->creatorWithCompletedBlock(platform::tied(this, [this, hint](bool success, const QString &error) {
        if (success)
            SafeBoxSettings::setHint(hint);
        onCreated(success, error);
    }));
}

void SafeBoxSetupViewController::onCreated(bool success, const QString &error)
{
    // The fields were already cleared in btnCreate, so after failure the user starts again from
    // the first page.
    if (!success) {
        txtFailed->setText(error);
        showPage(vSetupFailed);
        return;
    }
    AnalyticsHelper::fireEventEventValue(QStringLiteral("act-safebox"), 1);
    txtFinished->setText(localized(QStringLiteral("SafeBox is Finished!")));
    // Tied to this panel as context; the login page follows the finished title after
    // kFinishedPause.
    platform::dispatch::after(kFinishedPause, this, [this] { showPage(vLogin); });
}

void SafeBoxSetupViewController::btnLogin_clicked()
{
    if (txtLoginPassword->text().isEmpty())
        return;
    loginProgressIndicator->show();
    btnLogin->setEnabled(false);
    // The session data is derived from the password before the attach starts and held until
    // onAttached takes it.
    pendingSession_ = SafeBoxContentGenerate(txtLoginPassword->text()).generateD();
    std::shared_ptr<SafeBoxXPCClient> client = SafeBoxXPCClient::initWithSafeBoxPath(imagePath_,
        {{safeboxkey::password, txtLoginPassword->text()},
            {safeboxkey::toPath, QWLibraryFileManager::defaultManager().documentsFolder()}});
    client->attachWithCompletedBlock(platform::tied(
        this, [this](bool success, const QString &mountPoint, const QString &disk, const QString &error) {
            onAttached(success, mountPoint, disk, error);
        }));
}

void SafeBoxSetupViewController::onAttached(
    bool success, const QString &mountPoint, const QString &disk, const QString &error)
{
    loginProgressIndicator->hide();
    // Taken out in every outcome, so a failed attempt leaves no session data behind; only a
    // success hands it to the recorder.
    const QVariantMap session = std::exchange(pendingSession_, {});
    if (success) {
        if (recorder_)
            recorder_(disk, session);
        txtLoginPassword->clear();
        platform::NotificationCenter::defaultCenter().post(kLoginSuccessNotification, mountPoint);
        return;
    }
    // Only a non-empty error text is logged; the failure message and hint still show without one.
    if (!error.isEmpty())
        LogMessage(QStringLiteral("SafeBox"), 0, QStringLiteral("SafeBox Login error: %@"), error);
    // The disk-image tool names a wrong password as such; any other failure
    // is not the user's typing, and the hint would not help with it.
    const bool wrongPassword = error.contains(QStringLiteral("password is wrong"), Qt::CaseInsensitive);
    txtLoginFailure->setText(wrongPassword ? localized(QStringLiteral("The password is not correct."))
                                           : localized(QStringLiteral("The SafeBox could not be opened.")));
    // The hint is shown after any failure, not only a wrong password.
    txtLoginHint->setText(platform::format(localized(QStringLiteral("Hint: %@")), SafeBoxSettings::hint()));
    vLoginHint->setAccessibleName(txtLoginFailure->text() + QLatin1Char(' ') + txtLoginHint->text());
    vLoginHint->show();
    txtLoginPassword->selectAll();
    txtLoginPassword->setFocus(Qt::OtherFocusReason);
    // Open stays disabled after a failure until the user edits the password, which re-enables it
    // through controlTextDidChange.
    btnLogin->setEnabled(false);
}

void SafeBoxSetupViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    // The window colour fills a rounded rectangle of radius 8. The background picture is then
    // drawn from the top-left corner at its own device pixel ratio.
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    painter.drawImage(QPointF(0, 0), bgImage_);
}
