#pragma once

#include "dialogs/ExportNames.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

// The disk side of the library export. Everything is made relative to open
// folder descriptors, so a deep tree never needs a path longer than one
// name, and nothing that is already there is ever written over.
namespace ExportFiles {

// Makes a new folder in `folder` under the name or its first free numbered
// variant; an existing folder is never taken. The name made; empty, with
// `error` set, when none could be made.
QByteArray makeFreeFolder(int folder, const ExportNames::Name &name, QString *error = nullptr);
// Makes the folder `name` in `folder`, or takes the folder already there.
bool makeOrTakeFolder(int folder, const QByteArray &name, QString *error = nullptr);
// Opens the folder `name` in `folder` (never through a link); -1 on failure.
int openFolder(int folder, const QByteArray &name, QString *error = nullptr);

enum class CopyResult { Copied, Failed, Cancelled };
// Copies the regular file at `source` into `folder` under the name or its
// first free numbered variant, created exclusively. Cancel is looked at
// between chunks; a copy that fails or is cancelled is removed again.
CopyResult copyFile(const QString &source, int folder, const ExportNames::Name &name,
    const std::atomic<bool> &cancelled, QString *error = nullptr);

// The open folders from the export root down to the folder being filled.
// Only the deepest few stay open; a folder closed on the way down is opened
// again from its nearest open ancestor when the walk comes back to it.
class FolderPath {
public:
    // Takes over `root`, an open folder descriptor.
    explicit FolderPath(int root);
    ~FolderPath();
    FolderPath(const FolderPath &) = delete;
    FolderPath &operator=(const FolderPath &) = delete;

    // The levels below the root the path reaches now.
    int depth() const { return int(levels_.size()); }
    // Goes back up to `depth` levels below the root.
    void leaveTo(int depth);
    // Goes into the folder `name` of the current folder.
    bool enter(const QByteArray &name, QString *error = nullptr);
    // The descriptor of the current folder; -1 when it could not be opened.
    int current(QString *error = nullptr);

private:
    struct Level {
        QByteArray name;
        int fd = -1;
    };
    static constexpr int kOpenLevels = 64;
    int reopen(size_t index, QString *error);
    // Deep trees keep only the last levels open.
    void closeFarLevels();

    int root_ = -1;
    std::vector<Level> levels_;
};

} // namespace ExportFiles
