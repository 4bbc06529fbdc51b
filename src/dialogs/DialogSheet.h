#pragma once

#include <QDialog>
#include <QSize>

class QWidget;

// How the dialogs come up and change size: a window-modal dialog over the
// window it belongs to, dropped from under that window's title bar; a change
// of page keeps the dialog's top edge and horizontal centre in place
// (screenplacement::resizeKeepingTopAndCentre).
namespace dialogsheet {

// Makes `sheet` window-modal over `parent`'s window, places it and shows it;
// the sheet deletes itself when it closes. Without a parent it is centred on
// the screen and application-modal.
void begin(QDialog *sheet, QWidget *parent);

} // namespace dialogsheet
