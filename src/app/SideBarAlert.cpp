/*
 * Opens a window-modal message box over the widget's top window without waiting for it, and lets
 * an INAppStoreWindow position it.
 */
#include "app/SideBarAlert.h"

#include "controls/INAppStoreWindow.h"

#include <QMessageBox>

void showSideBarAlert(QWidget *over, const QString &message)
{
    auto *sheet = new QMessageBox(QMessageBox::NoIcon, QString(), message, QMessageBox::Ok, over->window());
    sheet->setAccessibleName(message);
    sheet->setWindowModality(Qt::WindowModal);
    // Nothing keeps the pointer, so closing the box deletes it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    if (auto *window = dynamic_cast<INAppStoreWindow *>(over->window()))
        window->positionSheet(sheet);
}
