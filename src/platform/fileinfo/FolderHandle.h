#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <sys/stat.h>

#include <memory>
#include <vector>

// An open folder. Walks keep the folders above them open and reach every
// entry relative to its folder, so a tree deeper than the longest path the
// system takes is walked whole, and a name is never re-resolved through a
// link placed after it was read.
namespace platform::fileinfo {

class FolderHandle;
using FolderHandlePtr = std::shared_ptr<const FolderHandle>;

class FolderHandle {
public:
    struct Entry {
        QByteArray name;
        unsigned char type = 0; // DT_* as the file system reports it; DT_UNKNOWN when it does not
        quint64 inode = 0;
    };

    // The folder at an absolute path, following a link there; null with the
    // reason when it cannot be opened as a folder.
    static FolderHandlePtr open(const QByteArray &path, QString *error = nullptr);
    // The sub-folder `name` of `parent`, never through a symbolic link.
    static FolderHandlePtr openChild(const FolderHandlePtr &parent, const QByteArray &name, QString *error = nullptr);
    ~FolderHandle();
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    int fd() const { return fd_; }
    // The folder's own device and inode.
    const struct stat &status() const { return status_; }
    // A path naming this open folder for calls that take only a path.
    QByteArray procPath() const;

    // Every entry but "." and "..", sorted by name bytes; false with the
    // reason when the folder cannot be read.
    bool entries(std::vector<Entry> &out, QString *error = nullptr) const;
    // The entry's own status (a link is not followed); false when it is gone.
    bool statEntry(const QByteArray &name, struct stat &out) const;
    // The names the folder's ".hidden" file lists, one a line.
    QSet<QByteArray> hiddenNames() const;

private:
    friend FolderHandlePtr adoptFolder(int fd, QString *error);
    explicit FolderHandle(int fd);
    int fd_;
    struct stat status_ { };
};

FolderHandlePtr adoptFolder(int fd, QString *error);

// The file in which a folder lists the names it hides, one a line.
inline constexpr char kHiddenListName[] = ".hidden";

// The names a folder's ".hidden" file lists; empty when it has none.
QSet<QByteArray> hiddenNamesInFolder(const QString &folder);

// Whether a file name read from the disk survives the trip through a
// string: names that do not are skipped rather than confused with another.
bool nameRoundTrips(const QByteArray &name);

} // namespace platform::fileinfo
