/*
 * Opens a dialog as a sheet that deletes itself when it closes. It is sized to its contents before
 * it is placed, so the placement uses its real width.
 */
#include "dialogs/DialogSheet.h"

#include "controls/INAppStoreWindow.h"
#include "controls/ScreenPlacement.h"

#include <QWidget>

namespace dialogsheet {

void begin(QDialog *sheet, QWidget *parent)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QWidget *window = parent ? parent->window() : nullptr;
    if (window) {
        sheet->setParent(window, sheet->windowFlags() | Qt::Sheet);
        sheet->setWindowModality(Qt::WindowModal);
    } else {
        sheet->setWindowModality(Qt::ApplicationModal);
    }
    sheet->adjustSize();
    if (auto *titled = qobject_cast<INAppStoreWindow *>(window))
        titled->positionSheet(sheet);
    else if (window)
        sheet->move(window->geometry().center() - QPoint(sheet->width() / 2, window->height() / 2 - 24));
    else
        screenplacement::centreOnScreen(sheet);
    sheet->open();
}

} // namespace dialogsheet
