#include "dialogs/DialogAlert.h"

#include "dialogs/DialogSheet.h"

#include <QMessageBox>

namespace dialogalert {

QMessageBox *show(
    QWidget *over, const QString &title, const QString &message, const QString &detail, std::function<void()> then)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, over);
    alert->setInformativeText(detail);
    if (then)
        QObject::connect(alert, &QMessageBox::finished, alert, [then] { then(); });
    dialogsheet::begin(alert, over);
    return alert;
}

} // namespace dialogalert
