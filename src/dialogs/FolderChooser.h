#pragma once

#include <QDir>
#include <QFileDialog>
#include <QString>

// Asks for a library folder under the home folder; `createAllowed` lets the
// user make a new one there. Empty when the user cancels.
inline QString chooseLibraryFolder(QWidget *parent, const QString &title, bool createAllowed)
{
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (!createAllowed)
        options |= QFileDialog::ReadOnly;
    return QFileDialog::getExistingDirectory(parent, title, QDir::homePath(), options);
}
