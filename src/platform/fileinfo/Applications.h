#pragma once

#include <QString>
#include <QStringList>

// Which programs open which files, from the XDG desktop entries and the
// mime-apps lists. Programs are named by the paths of their desktop entries.
namespace platform::fileinfo {

// The programs that open a file.
struct ApplicationsForType {
    QString defaultApplication;
    // Every other program for the file's type, without the default one.
    QStringList otherApplications;
};

ApplicationsForType applicationsForFile(const QString &path);
ApplicationsForType applicationsForMimeType(const QString &mimeType);
// The desktop entry of the program that handles "mailto:" links; empty when
// none is set or installed.
QString defaultMailHandler();

} // namespace platform::fileinfo
