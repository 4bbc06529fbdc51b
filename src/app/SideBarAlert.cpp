#include "app/SideBarAlert.h"

#include <QMessageBox>

void showSideBarAlert(QWidget *over, const QString &message)
{
    auto *sheet = new QMessageBox(QMessageBox::NoIcon, message, QString(), QMessageBox::Ok, over->window());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}
