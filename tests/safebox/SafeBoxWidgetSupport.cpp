/*
 * Helpers for SafeBox widget tests. SetUp points the main bundle's resources at the build's
 * resource folder, then runs the base SetUp, which makes the image. logIn drives a real login
 * panel: it records the session the panel reports and the mount point from the success
 * notification, types the password, clicks login, and pumps events until the progress indicator
 * hides. openAlert finds the first visible message box among all widgets.
 */
#include "SafeBoxWidgetSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "safebox/SafeBoxSetupViewController.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace safeboxtest {

void SafeBoxWidgetTest::SetUp()
{
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SAFEBOX_RESOURCE_DIR));
    SafeBoxFixture::SetUp();
}

SafeBoxWidgetTest::Login SafeBoxWidgetTest::logIn(const QString &password)
{
    Login login;
    SafeBoxSetupViewController panel;
    panel.setImagePath(image());
    // The recorder and observer write into the local login by reference. Both the panel and the
    // receiver are locals that live until logIn returns.
    panel.setSessionRecorder([&](const QString &disk, const QVariantMap &session) {
        login.disk = disk;
        login.session = session;
    });
    QObject receiver;
    platform::NotificationCenter::defaultCenter().observe(&receiver,
        SafeBoxSetupViewController::kLoginSuccessNotification,
        [&](const platform::Notification &note) { login.mountPoint = note.object.toString(); });
    typeInto(panel.txtLoginPassword, password);
    panel.btnLogin->click();
    // The indicator hides on success and on failure alike. After a failed login, mountPoint stays
    // empty because no success notification arrived.
    pumpUntil([&] { return panel.loginProgressIndicator->isHidden(); });
    return login;
}

void typeInto(QLineEdit *field, const QString &text)
{
    // The field is focused first, so the simulated key clicks reach it.
    field->setFocus();
    QTest::keyClicks(field, text);
}

QMessageBox *openAlert()
{
    // Returns the first visible QMessageBox anywhere in the application, or nullptr when none is
    // shown.
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace safeboxtest
