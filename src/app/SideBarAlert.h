#pragma once

#include <QString>

class QWidget;

// Shows a side bar's message as a sheet of the window `over` stands in,
// with one OK button; the window goes on at once.
void showSideBarAlert(QWidget *over, const QString &message);
