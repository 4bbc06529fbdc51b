#pragma once

#include <QDialog>
#include <QSize>

class QWidget;

// How the dialogs come up and change size: a window-modal dialog over the
// window it belongs to, dropped from under that window's title bar; a change
// of page keeps the dialog's top edge and horizontal centre in place.
namespace dialogsheet {

// Makes `sheet` window-modal over `parent`'s window, places it and shows it;
// the sheet deletes itself when it closes. Without a parent it is centred on
// the screen and application-modal.
void begin(QDialog *sheet, QWidget *parent);
// Where `window` goes to fit `content` while keeping its top edge and its
// horizontal centre.
QRect frameKeepingTopAndCentre(const QRect &current, const QSize &currentContent, const QSize &content);
// Resizes `window` to hold `content` in one short animation, as above.
void resizeKeepingTopAndCentre(QWidget *window, const QSize &content);

} // namespace dialogsheet
