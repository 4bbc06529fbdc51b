#pragma once

#include "controls/ChooserColumns.h"

#include <QDir>
#include <QFileDialog>
#include <QString>

#include <functional>

// What a window asks instead of the desktop's folder dialog (tests set one).
using LibraryFolderChooser = std::function<QString(const QString &title, bool createAllowed)>;

// Asks for a library folder under the home folder; `createAllowed` lets the
// user make a new one there. Empty when the user cancels. `instead`, when
// set, is asked in place of the dialog.
inline QString chooseLibraryFolder(
    QWidget *parent, const QString &title, bool createAllowed, const LibraryFolderChooser &instead = {})
{
    if (instead)
        return instead(title, createAllowed);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (!createAllowed)
        options |= QFileDialog::ReadOnly;
    QFileDialog dialog(parent, title, QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(options);
    choosercolumns::fitDetailColumns(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}
