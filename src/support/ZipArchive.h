#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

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
//
// A password protects entries with the zip format's traditional encryption,
// the one every zip reader takes. That encryption is weak: it keeps out a
// casual reader, not anyone who sets out to break it. The password must be
// ASCII text; it is held only while the archive is open and never logged.
class ZipArchive {
public:
    // Extraction stops with an error past these (counted from what is
    // actually written, not from what the archive declares).
    static constexpr quint64 kDefaultMaxEntries = 100000;
    static constexpr quint64 kDefaultMaxTotalBytes = quint64(4) << 30;
    // The bytes an extraction may write are also held to the free space of
    // the destination and to this many times the archive's own size (no
    // document compresses that well; a crafted archive does), but never
    // below the floor, so small archives of plain text still open.
    static constexpr quint64 kMaxInflationRatio = 200;
    static constexpr quint64 kInflationFloorBytes = quint64(16) << 20;

    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    void setDelegate(ZipArchiveDelegate *delegate) { delegate_ = delegate; }
    ZipArchiveDelegate *delegate() const { return delegate_; }

    bool CreateZipFile2(const QString &zipFile);
    // Entries added until CloseZipFile2 are encrypted with the password (an
    // empty one encrypts nothing).
    bool CreateZipFile2(const QString &zipFile, const QString &password);
    bool addFileToZip(const QString &file, const QString &newname);
    bool addDirectoryToZip(const QString &directory, const QString &pathInZip);
    bool addDirectoryToZip(const QString &directory);
    bool CloseZipFile2();

    bool UnzipOpenFile(const QString &zipFile);
    // The password decrypts the encrypted entries; without one they are
    // refused with an error.
    bool UnzipOpenFile(const QString &zipFile, const QString &password);
    // Stops with an error at a limit or at an entry the password does not
    // open, taking back what it wrote, and at an entry that would replace a
    // file written by the same extraction. An archive whose list of entries
    // is damaged or names a place outside `path` is refused before anything
    // is written, and a file an entry replaces stays as it was unless the
    // entry is extracted whole and verified.
    bool UnzipFileTo(const QString &path, bool overWrite);
    bool UnzipCloseFile();

    void setExtractionLimits(quint64 maxEntries, quint64 maxTotalBytes);
    void cancel() { cancelled_ = true; }

    void OutputErrorMessage(const QString &message);
    bool OverWrite(const QString &path);
    // 1 January 1980, 00:00 local time: the earliest date an entry can carry.
    static QDateTime Date1980();

private:
    struct Extraction;
    // False, with an error told, for a password that is not ASCII.
    bool keepPassword(const QString &password);
    bool openForWriting(const QString &zipFile);
    bool openForReading(const QString &zipFile);
    void clearPassword();
    bool writeEncryptedEntry(QFile &input, quint32 crcForCrypting);
    bool extractEntries(Extraction &extraction, const QString &destination, bool overWrite);
    bool extractCurrentEntry(Extraction &extraction, const QString &destination, bool overWrite);
    // Reads the entry's next plain bytes: 0 at its end, negative on an error.
    using EntryReader = std::function<int(char *buffer, unsigned size)>;
    bool copyEntryData(int fd, Extraction &extraction, const EntryReader &readEntry, const QString &readError);
    quint64 byteBudget(int destinationFolder) const;

    QByteArray password_;
    void *zipFile_ = nullptr; // minizip zipFile
    void *unzipFile_ = nullptr; // minizip unzFile
    ZipArchiveDelegate *delegate_ = nullptr;
    std::atomic<bool> cancelled_ {false};
    quint64 maxEntries_ = kDefaultMaxEntries;
    quint64 maxTotalBytes_ = kDefaultMaxTotalBytes;
    quint64 archiveBytes_ = 0;
};
