/*
 * Builds warning message boxes and hands them to dialogsheet::begin, which makes them delete
 * themselves on close, places them and opens them. show offers only OK and forwards the close to
 * an optional callback. ask offers OK and Cancel and reports whether the clicked button was OK.
 * Both return the box already open.
 */
#include "dialogs/DialogAlert.h"

#include "dialogs/DialogSheet.h"

#include <QMessageBox>

namespace dialogalert {

namespace {

QMessageBox *alertWith(QWidget *over, const QString &title, const QString &message, const QString &detail,
    QMessageBox::StandardButtons buttons)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, title, message, buttons, over);
    alert->setInformativeText(detail);
    return alert;
}

} // namespace

QMessageBox *show(
    QWidget *over, const QString &title, const QString &message, const QString &detail, std::function<void()> then)
{
    QMessageBox *alert = alertWith(over, title, message, detail, QMessageBox::Ok);
    if (then)
        QObject::connect(alert, &QMessageBox::finished, alert, [then] { then(); });
    dialogsheet::begin(alert, over);
    return alert;
}

// The buttons are there before the alert shows: it picks the one Escape
// presses when it is shown.
QMessageBox *ask(QWidget *over, const QString &title, const QString &message, const QString &detail,
    std::function<void(bool accepted)> answered)
{
    QMessageBox *alert = alertWith(over, title, message, detail, QMessageBox::Ok | QMessageBox::Cancel);
    alert->setDefaultButton(QMessageBox::Ok);
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, answered = std::move(answered)] {
        // Any button but OK counts as declining, and so does a close with no button clicked, since
        // clickedButton then differs from the OK button.
        answered(alert->clickedButton() == alert->button(QMessageBox::Ok));
    });
    dialogsheet::begin(alert, over);
    return alert;
}

} // namespace dialogalert
