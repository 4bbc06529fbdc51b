#include "support/ZipArchive.h"

#include "logger/Logger.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kTag = "ZipArchive";
constexpr qint64 kChunkSize = 64 * 1024;
// General purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong kUtf8NameFlag = 0x800;
constexpr uLong kEncryptedFlag = 0x1;
constexpr quint64 kZip64Threshold = 0xffffffffULL;
// "Made by" Unix, zip format 2.0: the external attributes carry a file mode.
constexpr uLong kMadeByUnix = (3 << 8) | 20;

zipFile asZip(void *handle)
{
    return static_cast<zipFile>(handle);
}

unzFile asUnzip(void *handle)
{
    return static_cast<unzFile>(handle);
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : fd_(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        reset(other.fd_);
        other.fd_ = -1;
        return *this;
    }
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    bool isValid() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The library's traditional zip encryption writes entries that no other
// tool decrypts, and that scheme is broken anyway: archives are plain.
const QString kNoEncryption = QStringLiteral("Password-protected archives are not supported");

tm_zip zipDateOf(const QDateTime &modified)
{
    const QDateTime local
        = (modified.isValid() && modified >= ZipArchive::Date1980()) ? modified.toLocalTime() : ZipArchive::Date1980();
    tm_zip date {};
    date.tm_sec = uInt(local.time().second());
    date.tm_min = uInt(local.time().minute());
    date.tm_hour = uInt(local.time().hour());
    date.tm_mday = uInt(local.date().day());
    date.tm_mon = uInt(local.date().month() - 1);
    date.tm_year = uInt(local.date().year());
    return date;
}

QDateTime dateOf(const tm_unz &date)
{
    return QDateTime(QDate(int(date.tm_year), int(date.tm_mon) + 1, int(date.tm_mday)),
        QTime(int(date.tm_hour), int(date.tm_min), int(date.tm_sec)), Qt::LocalTime);
}

mode_t unixPermissions(const QFileInfo &info)
{
    const QFile::Permissions permissions = info.permissions();
    mode_t mode = 0;
    if (permissions & QFile::ReadOwner)
        mode |= S_IRUSR | S_IRGRP | S_IROTH;
    if (permissions & QFile::WriteOwner)
        mode |= S_IWUSR;
    if (permissions & QFile::ExeOwner)
        mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    return mode;
}

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// An entry's name split into the folders to walk and a last component,
// or a reason why it may not be written at all.
struct EntryPath {
    QList<QByteArray> components;
    bool isFolder = false;
    QString refusal;
};

EntryPath parseEntryName(const QByteArray &rawName)
{
    EntryPath path;
    if (rawName.contains('\0')) {
        path.refusal = QStringLiteral("contains a NUL character");
        return path;
    }
    QString name = QString::fromUtf8(rawName);
    path.isFolder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/'))) {
        path.refusal = QStringLiteral("is an absolute path");
        return path;
    }
    for (const QString &component : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            path.refusal = QStringLiteral("climbs out of the destination folder");
            return path;
        }
        path.components.append(QFile::encodeName(component));
    }
    if (path.components.isEmpty() && !path.isFolder)
        path.refusal = QStringLiteral("has no file name");
    return path;
}

// Opens (creating when missing, and then saying so in `created`) the folder
// `name` inside `parent` without following a symbolic link; -1 when that is
// not possible.
int openChildFolder(int parent, const QByteArray &name, bool &created)
{
    created = ::mkdirat(parent, name.constData(), 0777) == 0;
    if (!created && errno != EEXIST)
        return -1;
    return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QByteArray joined(const QList<QByteArray> &components, qsizetype count)
{
    QByteArray path;
    for (qsizetype index = 0; index < count; ++index) {
        if (index > 0)
            path += '/';
        path += components.at(index);
    }
    return path;
}

quint64 freeBytes(int folder)
{
    struct statvfs info { };
    if (::fstatvfs(folder, &info) != 0)
        return 0;
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}

} // namespace

// What one extraction wrote, relative to its destination, so that one
// stopped by a limit takes it back and none writes a file twice.
struct ZipArchive::Extraction {
    int destination = -1;
    quint64 entries = 0;
    quint64 bytesWritten = 0;
    quint64 byteBudget = 0;
    bool stoppedByLimit = false;
    QSet<QByteArray> filesWritten;
    QList<QByteArray> createdFiles;
    QList<QByteArray> createdFolders;

    // Removes the files and then the folders it made, deepest first.
    void takeBack() const
    {
        for (const QByteArray &file : createdFiles)
            ::unlinkat(destination, file.constData(), 0);
        for (auto folder = createdFolders.crbegin(); folder != createdFolders.crend(); ++folder)
            ::unlinkat(destination, folder->constData(), AT_REMOVEDIR);
    }
};

ZipArchive::ZipArchive() = default;

ZipArchive::~ZipArchive()
{
    CloseZipFile2();
    UnzipCloseFile();
}

bool ZipArchive::CreateZipFile2(const QString &zipFile)
{
    CloseZipFile2();
    zipFile_ = zipOpen64(QFile::encodeName(zipFile).constData(), APPEND_STATUS_CREATE);
    return zipFile_ != nullptr;
}

bool ZipArchive::CreateZipFile2(const QString &zipFile, const QString &password)
{
    if (!password.isEmpty()) {
        OutputErrorMessage(kNoEncryption);
        return false;
    }
    return CreateZipFile2(zipFile);
}

bool ZipArchive::addFileToZip(const QString &file, const QString &newname)
{
    if (!zipFile_)
        return false;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        OutputErrorMessage(QStringLiteral("Cannot read %1").arg(file));
        return false;
    }
    const QFileInfo fileInfo(file);
    zip_fileinfo info {};
    info.tmz_date = zipDateOf(fileInfo.lastModified());
    info.external_fa = uLong(S_IFREG | unixPermissions(fileInfo)) << 16;

    const QByteArray name = newname.toUtf8();
    const int zip64 = quint64(input.size()) >= kZip64Threshold ? 1 : 0;
    if (zipOpenNewFileInZip4_64(asZip(zipFile_), name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
            Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
            isAscii(name) ? 0 : kUtf8NameFlag, zip64)
        != ZIP_OK) {
        OutputErrorMessage(QStringLiteral("Cannot add %1 to the archive").arg(newname));
        return false;
    }
    bool written = true;
    while (written && !input.atEnd()) {
        const QByteArray chunk = input.read(kChunkSize);
        written = !(chunk.isEmpty() && input.error() != QFile::NoError)
            && zipWriteInFileInZip(asZip(zipFile_), chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
    }
    const bool closed = zipCloseFileInZip(asZip(zipFile_)) == ZIP_OK;
    return written && closed;
}

bool ZipArchive::addDirectoryToZip(const QString &directory, const QString &pathInZip)
{
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return false;
    QStringList files;
    QDirIterator iterator(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (iterator.hasNext())
        files.append(iterator.next());
    files.sort();
    const QDir base(directory);
    for (const QString &file : std::as_const(files)) {
        if (cancelled_)
            return true;
        const QString relative = base.relativeFilePath(file);
        const QString entryName = pathInZip.isEmpty() ? relative : QDir::cleanPath(pathInZip + u'/' + relative);
        if (!addFileToZip(file, entryName))
            return false;
    }
    return true;
}

bool ZipArchive::addDirectoryToZip(const QString &directory)
{
    return addDirectoryToZip(directory, QString());
}

bool ZipArchive::CloseZipFile2()
{
    if (!zipFile_)
        return false;
    const bool closed = zipClose(asZip(zipFile_), nullptr) == ZIP_OK;
    zipFile_ = nullptr;
    return closed;
}

bool ZipArchive::UnzipOpenFile(const QString &zipFile)
{
    UnzipCloseFile();
    unzipFile_ = unzOpen64(QFile::encodeName(zipFile).constData());
    if (!unzipFile_)
        return false;
    archiveBytes_ = quint64(QFileInfo(zipFile).size());
    unz_global_info64 info {};
    if (unzGetGlobalInfo64(asUnzip(unzipFile_), &info) == UNZ_OK)
        LogMessage(kTag, 1, "%ld entries in the zip file", qint64(info.number_entry));
    return true;
}

bool ZipArchive::UnzipOpenFile(const QString &zipFile, const QString &password)
{
    Q_UNUSED(password); // encrypted entries are refused when they are reached
    return UnzipOpenFile(zipFile);
}

bool ZipArchive::UnzipFileTo(const QString &path, bool overWrite)
{
    if (!unzipFile_) {
        OutputErrorMessage(QStringLiteral("Failed"));
        return false;
    }
    unz_global_info64 info {};
    if (unzGetGlobalInfo64(asUnzip(unzipFile_), &info) == UNZ_OK && info.number_entry == 0)
        return true;
    if (!QDir().mkpath(path)) {
        OutputErrorMessage(QStringLiteral("Cannot create the folder %1").arg(path));
        return false;
    }
    const FileDescriptor destination(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destination.isValid()) {
        OutputErrorMessage(QStringLiteral("Cannot open the folder %1").arg(path));
        return false;
    }
    if (unzGoToFirstFile(asUnzip(unzipFile_)) != UNZ_OK) {
        OutputErrorMessage(QStringLiteral("Failed"));
        return false;
    }
    Extraction extraction;
    extraction.destination = destination.get();
    extraction.byteBudget = byteBudget(destination.get());
    const bool extracted = extractEntries(extraction, path, overWrite);
    if (!extracted && extraction.stoppedByLimit)
        extraction.takeBack();
    return extracted;
}

bool ZipArchive::extractEntries(Extraction &extraction, const QString &destination, bool overWrite)
{
    for (;;) {
        if (++extraction.entries > maxEntries_) {
            OutputErrorMessage(QStringLiteral("The archive has more than %1 entries").arg(maxEntries_));
            extraction.stoppedByLimit = true;
            return false;
        }
        if (!extractCurrentEntry(extraction, destination, overWrite))
            return false;
        const int next = unzGoToNextFile(asUnzip(unzipFile_));
        if (next == UNZ_END_OF_LIST_OF_FILE)
            return true;
        if (next != UNZ_OK) {
            OutputErrorMessage(QStringLiteral("Error occurs"));
            return false;
        }
    }
}

quint64 ZipArchive::byteBudget(int destinationFolder) const
{
    const quint64 byRatio = archiveBytes_ > kInflationFloorBytes / kMaxInflationRatio
        ? archiveBytes_ * kMaxInflationRatio
        : kInflationFloorBytes;
    return std::min({maxTotalBytes_, freeBytes(destinationFolder), byRatio});
}

bool ZipArchive::extractCurrentEntry(Extraction &extraction, const QString &destination, bool overWrite)
{
    unzFile archive = asUnzip(unzipFile_);
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        OutputErrorMessage(QStringLiteral("Error occurs"));
        return false;
    }
    // Closes the entry on every way out; a CRC mismatch shows only here.
    struct EntryCloser {
        unzFile archive;
        bool closed = false;
        int close()
        {
            closed = true;
            return unzCloseCurrentFile(archive);
        }
        ~EntryCloser()
        {
            if (!closed)
                unzCloseCurrentFile(archive);
        }
    } entry {archive};

    unz_file_info64 info {};
    QByteArray rawName;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
        rawName.resize(qsizetype(info.size_filename));
        if (unzGetCurrentFileInfo64(archive, &info, rawName.data(), uLong(rawName.size()), nullptr, 0, nullptr, 0)
            != UNZ_OK)
            rawName.clear();
    }
    if (rawName.isEmpty()) {
        OutputErrorMessage(QStringLiteral("Error occurs while getting file info"));
        return false;
    }
    if (info.flag & kEncryptedFlag) {
        OutputErrorMessage(kNoEncryption);
        return false;
    }
    const EntryPath entryPath = parseEntryName(rawName);
    if (!entryPath.refusal.isEmpty()) {
        OutputErrorMessage(
            QStringLiteral("Refused the entry \"%1\": it %2").arg(QString::fromUtf8(rawName), entryPath.refusal));
        return false;
    }

    // Walk down from the destination one folder at a time, never through a link.
    const qsizetype folderCount = entryPath.isFolder ? entryPath.components.size() : entryPath.components.size() - 1;
    FileDescriptor folder(::dup(extraction.destination));
    for (qsizetype index = 0; index < folderCount && folder.isValid(); ++index) {
        bool created = false;
        folder = FileDescriptor(openChildFolder(folder.get(), entryPath.components.at(index), created));
        if (created)
            extraction.createdFolders.append(joined(entryPath.components, index + 1));
    }
    const QString target = destination + u'/' + QString::fromUtf8(rawName).replace(u'\\', u'/');
    if (!folder.isValid()) {
        OutputErrorMessage(
            QStringLiteral("Cannot create the folder for %1 (a symbolic link or a file is in the way)").arg(target));
        return false;
    }
    if (entryPath.isFolder)
        return entry.close() == UNZ_OK;

    const QByteArray fileName = entryPath.components.last();
    const QByteArray relativePath = joined(entryPath.components, entryPath.components.size());
    if (extraction.filesWritten.contains(relativePath)) {
        // Names that differ only in bytes that are not text end up the same.
        OutputErrorMessage(QStringLiteral("Two entries of the archive are both named %1").arg(target));
        return false;
    }
    struct stat existing { };
    const bool existed = ::fstatat(folder.get(), fileName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed) {
        if (S_ISLNK(existing.st_mode) || !S_ISREG(existing.st_mode)) {
            OutputErrorMessage(QStringLiteral("Refused to write %1: it is not a plain file").arg(target));
            return false;
        }
        if (!overWrite && !OverWrite(target))
            return true;
    }
    FileDescriptor output(
        ::openat(folder.get(), fileName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!output.isValid()) {
        OutputErrorMessage(QStringLiteral("Cannot write %1").arg(target));
        return false;
    }
    extraction.filesWritten.insert(relativePath);
    if (!existed)
        extraction.createdFiles.append(relativePath);
    bool extracted = copyEntryData(output.get(), extraction);
    if (extracted && entry.close() != UNZ_OK) {
        OutputErrorMessage(QStringLiteral("The data of %1 is damaged (CRC error)").arg(target));
        extracted = false;
    }
    if (extracted && info.dosDate != 0) {
        const qint64 seconds = dateOf(info.tmu_date).toSecsSinceEpoch();
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
        if (::futimens(output.get(), times) != 0)
            LogMessage(kTag, 0, "Failed to set attributes");
    }
    if (::close(output.release()) != 0 && extracted) {
        OutputErrorMessage(QStringLiteral("Cannot write %1").arg(target));
        extracted = false;
    }
    if (!extracted)
        ::unlinkat(folder.get(), fileName.constData(), 0);
    return extracted;
}

bool ZipArchive::copyEntryData(int fd, Extraction &extraction)
{
    std::vector<char> buffer(kChunkSize);
    for (;;) {
        const int read = unzReadCurrentFile(asUnzip(unzipFile_), buffer.data(), unsigned(buffer.size()));
        if (read == 0)
            return true;
        if (read < 0) {
            OutputErrorMessage(QStringLiteral("Failed to reading zip file"));
            return false;
        }
        extraction.bytesWritten += quint64(read);
        if (extraction.bytesWritten > extraction.byteBudget) {
            OutputErrorMessage(QStringLiteral("The archive unpacks to more than %1 bytes (its size, the free space "
                                              "or the limit allows no more)")
                                   .arg(extraction.byteBudget));
            extraction.stoppedByLimit = true;
            return false;
        }
        if (!writeAll(fd, buffer.data(), read)) {
            OutputErrorMessage(QStringLiteral("Failed to write the extracted file"));
            return false;
        }
    }
}

bool ZipArchive::UnzipCloseFile()
{
    if (!unzipFile_)
        return true;
    const bool closed = unzClose(asUnzip(unzipFile_)) == UNZ_OK;
    unzipFile_ = nullptr;
    return closed;
}

void ZipArchive::setExtractionLimits(quint64 maxEntries, quint64 maxTotalBytes)
{
    maxEntries_ = maxEntries;
    maxTotalBytes_ = maxTotalBytes;
}

void ZipArchive::OutputErrorMessage(const QString &message)
{
    if (delegate_)
        delegate_->ErrorMessage(message);
}

bool ZipArchive::OverWrite(const QString &path)
{
    return delegate_ ? delegate_->OverWriteOperation(path) : true;
}

QDateTime ZipArchive::Date1980()
{
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime);
}
