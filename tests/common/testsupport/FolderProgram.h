#pragma once

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempHome.h"

#include <QFile>
#include <QString>

namespace testsupport {

// The desktop's programs for folders, for as long as it lives: only the
// test's own data folder is read for programs, and it holds one that opens
// folders or none, whatever the machine has installed.
class FolderProgram {
public:
    explicit FolderProgram(bool installed)
        : entry_(homePath() + QStringLiteral("/.local/share/applications/folders.desktop"))
        , sharedData_("XDG_DATA_DIRS", homePath() + QStringLiteral("/no-shared-data"))
    {
        QFile::remove(entry_);
        if (installed)
            writeFile(QStringLiteral(".local/share/applications/folders.desktop"),
                "[Desktop Entry]\nType=Application\nName=Folders\nExec=folders %U\nMimeType=inode/directory;\n");
    }
    ~FolderProgram() { QFile::remove(entry_); }
    FolderProgram(const FolderProgram &) = delete;
    FolderProgram &operator=(const FolderProgram &) = delete;

private:
    QString entry_;
    ScopedEnvironment sharedData_;
};

} // namespace testsupport
