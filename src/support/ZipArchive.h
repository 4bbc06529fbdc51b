#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>

// Told about the errors of a ZipArchive and asked before a file is replaced.
class ZipArchiveDelegate {
public:
    virtual ~ZipArchiveDelegate() = default;
    virtual void ErrorMessage(const QString &message) { Q_UNUSED(message); }
    // Whether the existing file at `path` may be replaced.
    virtual bool OverWriteOperation(const QString &path)
    {
        Q_UNUSED(path);
        return true;
    }
};

// Writes zip archives from files and folders, and extracts archives into a
// folder without ever writing outside it.
class ZipArchive {
public:
    // Extraction stops with an error past these (counted from what is
    // actually written, not from what the archive declares).
    static constexpr quint64 kDefaultMaxEntries = 100000;
    static constexpr quint64 kDefaultMaxTotalBytes = quint64(4) << 30;

    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    void setDelegate(ZipArchiveDelegate *delegate) { delegate_ = delegate; }
    ZipArchiveDelegate *delegate() const { return delegate_; }

    bool CreateZipFile2(const QString &zipFile);
    // Encrypted archives are not supported: fails for a non-empty password.
    bool CreateZipFile2(const QString &zipFile, const QString &password);
    bool addFileToZip(const QString &file, const QString &newname);
    bool addDirectoryToZip(const QString &directory, const QString &pathInZip);
    bool addDirectoryToZip(const QString &directory);
    bool CloseZipFile2();

    bool UnzipOpenFile(const QString &zipFile);
    // Encrypted entries are refused with an error when extracting.
    bool UnzipOpenFile(const QString &zipFile, const QString &password);
    bool UnzipFileTo(const QString &path, bool overWrite);
    bool UnzipCloseFile();

    void setExtractionLimits(quint64 maxEntries, quint64 maxTotalBytes);
    void cancel() { cancelled_ = true; }

    void OutputErrorMessage(const QString &message);
    bool OverWrite(const QString &path);
    // 1 January 1980, 00:00 local time: the earliest date an entry can carry.
    static QDateTime Date1980();

private:
    bool extractCurrentEntry(int destinationFolder, const QString &destination, bool overWrite, quint64 &bytesWritten);
    bool copyEntryData(int fd, quint64 &bytesWritten);

    void *zipFile_ = nullptr; // minizip zipFile
    void *unzipFile_ = nullptr; // minizip unzFile
    ZipArchiveDelegate *delegate_ = nullptr;
    std::atomic<bool> cancelled_ {false};
    quint64 maxEntries_ = kDefaultMaxEntries;
    quint64 maxTotalBytes_ = kDefaultMaxTotalBytes;
};
