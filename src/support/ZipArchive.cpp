/*
 * Writes zip archives from files and folders and extracts them into a folder through minizip, with
 * the traditional zip encryption done here. Writing runs CreateZipFile2, then addFileToZip or
 * addDirectoryToZip, then CloseZipFile2. Reading runs UnzipOpenFile, then UnzipFileTo, which
 * checks every entry's name before extracting entry by entry, then UnzipCloseFile. A password
 * given to either open is kept in password_ and wiped whenever either side closes. Extraction
 * walks folders by descriptor without following links, writes each file beside its target and
 * renames it in once verified. It records in an Extraction what it created, so a run stopped by a
 * limit or a password can remove it.
 */
#include "support/ZipArchive.h"

#include "logger/Logger.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The tag this class's LogMessage calls file their messages under.
const char *const kTag = "ZipArchive";
// The size of each read from a source file or an entry, and of each compressed block written.
constexpr qint64 kChunkSize = 64 * 1024;
// General purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong kUtf8NameFlag = 0x800;
// General purpose flag bit 0: the entry is encrypted.
constexpr uLong kEncryptedFlag = 0x1;
// A file of 4294967295 bytes or more is added with zip64 fields, since the classic size fields
// hold 32 bits.
constexpr quint64 kZip64Threshold = 0xffffffffULL;
// "Made by" Unix, zip format 2.0: the external attributes carry a file mode.
constexpr uLong kMadeByUnix = (3 << 8) | 20;

// The stored handles are untyped and are cast back to the library's types here.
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
    // Closes the descriptor held before taking over the other's, and sets the other to -1 so its
    // destructor closes nothing. The folder walk relies on this to replace a parent folder by its
    // child in one assignment.
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        reset(other.fd_);
        other.fd_ = -1;
        return *this;
    }
    int get() const { return fd_; }
    // Hands the descriptor over without closing it; the caller then closes it and can check the
    // result.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    bool isValid() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        // Only non-negative descriptors are closed, so holding -1 from a failed open is harmless.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Bit 3: the entry's sizes and CRC follow its data, so its encryption header
// is checked against its time rather than its CRC.
constexpr uLong kDataDescriptorFlag = 0x8;
// Encryptions other than the traditional one.
constexpr uLong kStrongEncryptionFlag = 0x40;
// Compression method 99 marks an AES-encrypted entry, which this class refuses.
constexpr uLong kAesMethod = 99;
// Each traditionally encrypted entry's data starts with this many encrypted header bytes.
constexpr int kEncryptionHeaderBytes = 12;

// The zip format's traditional encryption. Debian's minizip reads none of it
// and writes it with keys no reader shares, so entries are passed to and from
// the library raw and this class encrypts and decrypts their bytes.
class TraditionalCipher {
public:
    explicit TraditionalCipher(const QByteArray &password)
    {
        // Each password byte stirs the three keys. An empty password leaves them at their starting
        // values.
        for (const char c : password)
            update(quint8(c));
    }
    void encrypt(char *bytes, qsizetype size)
    {
        for (qsizetype index = 0; index < size; ++index) {
            const auto plain = quint8(bytes[index]);
            // Each byte is combined with the current key byte, then the keys advance with the
            // plain byte. Both sides must therefore process the same bytes in the same order, from
            // the header on.
            bytes[index] = char(plain ^ keyByte());
            update(plain);
        }
    }
    void decrypt(char *bytes, qsizetype size)
    {
        for (qsizetype index = 0; index < size; ++index) {
            // The keys advance with the recovered plain byte, as in encrypt, so reader and writer
            // stay in the same state.
            const auto plain = quint8(quint8(bytes[index]) ^ keyByte());
            bytes[index] = char(plain);
            update(plain);
        }
    }

private:
    quint8 keyByte() const
    {
        const quint32 temp = (keys_[2] & 0xFFFF) | 2;
        return quint8((temp * (temp ^ 1)) >> 8);
    }
    // One step of CRC-32 using zlib's table.
    static quint32 crcStep(quint32 crc, quint8 byte) { return get_crc_table()[(crc ^ byte) & 0xFF] ^ (crc >> 8); }
    void update(quint8 byte)
    {
        keys_[0] = crcStep(keys_[0], byte);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = crcStep(keys_[2], quint8(keys_[1] >> 24));
    }
    // Every cipher starts from these keys, so the same password always yields the same key stream.
    quint32 keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Reads an encrypted entry opened raw: checks the password against the
// encryption header, then decrypts and inflates the data and, at its end,
// compares the CRC.
class DecryptingReader {
public:
    DecryptingReader(unzFile archive, const QByteArray &password, int method, quint32 crc)
        : archive_(archive)
        , cipher_(password)
        , method_(method)
        , expectedCrc_(crc)
    {
        // Zip entries carry deflate data without a zlib header, hence the negative window bits. A
        // method other than stored or deflated leaves canRead false.
        if (method_ == Z_DEFLATED)
            inflating_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    }
    ~DecryptingReader()
    {
        if (inflating_)
            inflateEnd(&stream_);
    }
    DecryptingReader(const DecryptingReader &) = delete;
    DecryptingReader &operator=(const DecryptingReader &) = delete;

    // Method 0 is stored data, which needs no inflater.
    bool canRead() const { return method_ == 0 || inflating_; }

    // Whether the password opens the entry: the header's last byte, once
    // decrypted, is the CRC's high byte, or the time's when `checkByte` is.
    bool readHeader(quint8 checkByte)
    {
        char header[kEncryptionHeaderBytes];
        // The whole header must arrive; a shorter entry fails the check.
        if (unzReadCurrentFile(archive_, header, sizeof header) != kEncryptionHeaderBytes)
            return false;
        cipher_.decrypt(header, sizeof header);
        // Only one byte is compared, so roughly one wrong password in 256 passes here. The CRC
        // check in read catches it later.
        return quint8(header[kEncryptionHeaderBytes - 1]) == checkByte;
    }

    // The next plain bytes; 0 at the end, negative for damaged data or a
    // wrong password that passed the header's one-byte check.
    int read(char *buffer, unsigned size)
    {
        const int produced = method_ == 0 ? readStored(buffer, size) : readDeflated(buffer, size);
        // The CRC is taken over the plain bytes and compared only once the data ends.
        if (produced > 0)
            crc_ = crc32(crc_, reinterpret_cast<const Bytef *>(buffer), uInt(produced));
        // If the data inflates cleanly but the CRC differs, the last call returns -1 instead of 0,
        // and copyEntryData reports the entry as damaged.
        if (produced == 0 && quint32(crc_) != expectedCrc_)
            return -1;
        return produced;
    }

private:
    int readStored(char *buffer, unsigned size)
    {
        const int read = unzReadCurrentFile(archive_, buffer, size);
        // Stored data is decrypted in place as it arrives, so the cipher state runs on across
        // calls.
        if (read > 0)
            cipher_.decrypt(buffer, read);
        return read;
    }

    // Once the compressed input is used up, zlib may still hold plain bytes
    // that did not fit the last buffer: the data is short only when it
    // gives nothing more before the stream's end.
    int readDeflated(char *buffer, unsigned size)
    {
        for (;;) {
            if (ended_)
                return 0;
            // More input is fetched only when zlib has used all it has and the entry is not
            // exhausted. A read error gives -1.
            if (stream_.avail_in == 0 && !inputEnded_ && !refill())
                return -1;
            stream_.next_out = reinterpret_cast<Bytef *>(buffer);
            stream_.avail_out = size;
            const int status = inflate(&stream_, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress in this round, which the loop tolerates. Any
            // other failure, such as data mangled by a wrong password, gives -1.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return -1;
            // Once the stream has ended, later calls return 0, and read then checks the CRC.
            ended_ = status == Z_STREAM_END;
            const auto produced = int(size - stream_.avail_out);
            if (produced > 0)
                return produced;
            if (inputEnded_ && !ended_)
                return -1; // the data ends before the compressed stream does
        }
    }

    // Reads and decrypts the next compressed bytes; false on a read error.
    bool refill()
    {
        const int read = unzReadCurrentFile(archive_, input_.data(), unsigned(input_.size()));
        if (read < 0)
            return false;
        // A read of 0 marks the raw data as used up; decrypting 0 bytes changes no key.
        inputEnded_ = read == 0;
        cipher_.decrypt(input_.data(), read);
        stream_.next_in = reinterpret_cast<Bytef *>(input_.data());
        stream_.avail_in = uInt(read);
        return true;
    }

    unzFile archive_;
    TraditionalCipher cipher_;
    int method_;
    quint32 expectedCrc_;
    // crc32 with no data gives zlib's starting CRC value.
    uLong crc_ = crc32(0, nullptr, 0);
    z_stream stream_ {};
    bool inflating_ = false;
    bool inputEnded_ = false;
    bool ended_ = false;
    // Holds the compressed, decrypted input, refilled one chunk at a time.
    std::vector<char> input_ = std::vector<char>(kChunkSize);
};

// The CRC-32 of the whole file, read from its start; nothing on a read error.
std::optional<quint32> crcOfFile(QFile &input)
{
    // Runs before an encrypted entry is written, since its header needs the CRC. The file is then
    // rewound so the entry reads it from the start.
    uLong crc = crc32(0, nullptr, 0);
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunkSize);
        // An empty chunk without an error ends the loop at the next atEnd test.
        if (chunk.isEmpty() && input.error() != QFile::NoError)
            return std::nullopt;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
    }
    // A failed rewind counts as a read error, since the entry would then read from the wrong
    // place.
    return input.seek(0) ? std::optional<quint32>(quint32(crc)) : std::nullopt;
}

tm_zip zipDateOf(const QDateTime &modified)
{
    // Zip times cannot go before 1980, so an invalid or earlier time is stored as the start of
    // 1980, local time.
    const QDateTime local
        = (modified.isValid() && modified >= ZipArchive::Date1980()) ? modified.toLocalTime() : ZipArchive::Date1980();
    tm_zip date {};
    // tm_zip takes the full year and a month counted from 0, as struct tm does.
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
    // The reverse of zipDateOf: the month goes back to 1-based, and the time is read as local
    // since the entry holds no time zone.
    return QDateTime(QDate(int(date.tm_year), int(date.tm_mon) + 1, int(date.tm_mday)),
        QTime(int(date.tm_hour), int(date.tm_min), int(date.tm_sec)), Qt::LocalTime);
}

mode_t unixPermissions(const QFileInfo &info)
{
    const QFile::Permissions permissions = info.permissions();
    mode_t mode = 0;
    // Read and execute for the owner are granted to group and others too, while write stays with
    // the owner. A 0700 file is thus stored as 0755.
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
        // A write interrupted by a signal is retried. A partial write advances and loops, and a
        // zero or failed write returns false.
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
    // A NUL would cut the name short in the system calls that take it, so such a name is refused
    // outright.
    if (rawName.contains('\0')) {
        path.refusal = QStringLiteral("contains a NUL character");
        return path;
    }
    QString name = QString::fromUtf8(rawName);
    // A trailing slash or backslash marks a folder entry. Backslashes then count as separators, so
    // "a\..\b" is refused like "a/../b".
    path.isFolder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The test comes after the replacement, so "\x" is absolute too.
    if (name.startsWith(QLatin1Char('/'))) {
        path.refusal = QStringLiteral("is an absolute path");
        return path;
    }
    // Empty components from doubled slashes are skipped and "." is dropped, so "./a//b" gives the
    // components a and b.
    for (const QString &component : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String("."))
            continue;
        // Every ".." is refused, even one that would stay inside, such as "a/../b".
        if (component == QLatin1String("..")) {
            path.refusal = QStringLiteral("climbs out of the destination folder");
            return path;
        }
        path.components.append(QFile::encodeName(component));
    }
    // A name such as "./" is a folder entry for the destination itself and passes. "." without a
    // slash has no file name and is refused.
    if (path.components.isEmpty() && !path.isFolder)
        path.refusal = QStringLiteral("has no file name");
    return path;
}

// Opens (creating when missing, and then saying so in `created`) the folder
// `name` inside `parent` without following a symbolic link; -1 when that is
// not possible.
int openChildFolder(int parent, const QByteArray &name, bool &created)
{
    // With EEXIST the folder, or something else, was already there. created stays false, so
    // takeBack leaves it alone.
    created = ::mkdirat(parent, name.constData(), 0777) == 0;
    if (!created && errno != EEXIST)
        return -1;
    // O_NOFOLLOW makes the open fail on a symbolic link and O_DIRECTORY on a file, so the walk
    // cannot leave the destination.
    return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Joins the first count components with "/": count 2 of a, b and c gives "a/b", a path relative to
// the destination as takeBack needs.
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

// The current entry's information and raw name; an empty name when either
// cannot be read.
QByteArray currentEntryName(unzFile archive, unz_file_info64 &info)
{
    QByteArray rawName;
    // The first call learns the name's length, and the second reads the name into exactly that
    // much room. An entry with an empty name therefore looks like a failure.
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
        rawName.resize(qsizetype(info.size_filename));
        if (unzGetCurrentFileInfo64(archive, &info, rawName.data(), uLong(rawName.size()), nullptr, 0, nullptr, 0)
            != UNZ_OK)
            rawName.clear();
    }
    return rawName;
}

// Creates a new hidden file in `folder` with `mode`, under a name that
// `name` receives; -1 when none can be made. An entry is written there and
// renamed over its target only once it is whole and verified.
int createFileBeside(int folder, mode_t mode, QByteArray &name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        // O_EXCL turns a name clash into EEXIST and another try, up to 16 in all. Any other error
        // ends the loop at once.
        name = ".extracting-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

const QString kDamagedArchive = QStringLiteral("the archive is damaged or cut short");

// Why the archive may not be extracted at all, found in its list of entries
// (the first `maxEntries` of it) before anything is written: the list is
// damaged, or an entry is named where it may not be written. Empty when
// nothing is; the archive is then back at its first entry.
QString refusalOfEntries(unzFile archive, quint64 maxEntries)
{
    // Rewinding first makes the check cover the list from its first entry, wherever the cursor
    // was.
    int status = unzGoToFirstFile(archive);
    if (status != UNZ_OK)
        return QStringLiteral("Failed: ") + kDamagedArchive;
    // Only the first maxEntries names are checked; extractEntries stops at the next entry with its
    // own message.
    for (quint64 entries = 0; status == UNZ_OK && entries < maxEntries; ++entries) {
        unz_file_info64 info {};
        const QByteArray rawName = currentEntryName(archive, info);
        if (rawName.isEmpty())
            return QStringLiteral("Error occurs while getting file info: ") + kDamagedArchive;
        const QString refusal = parseEntryName(rawName).refusal;
        if (!refusal.isEmpty())
            return QStringLiteral("Refused the entry \"%1\": it %2").arg(QString::fromUtf8(rawName), refusal);
        status = unzGoToNextFile(archive);
    }
    if (status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE)
        return QStringLiteral("Error occurs: ") + kDamagedArchive;
    // Rewinds again, so extraction starts from the first entry.
    return unzGoToFirstFile(archive) == UNZ_OK ? QString() : QStringLiteral("Failed: ") + kDamagedArchive;
}

quint64 freeBytes(int folder)
{
    struct statvfs info { };
    if (::fstatvfs(folder, &info) != 0)
        return 0;
    // Space available to unprivileged users. A failed call gives 0, which makes the byte budget 0
    // and refuses any data.
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}

} // namespace

// What one extraction wrote, relative to its destination, so that one
// stopped by a limit takes it back and none writes a file twice.
struct ZipArchive::Extraction {
    // The destination folder's descriptor, owned by UnzipFileTo and not closed here.
    int destination = -1;
    // Entries met so far, counted before each is extracted.
    quint64 entries = 0;
    // Plain bytes written across all entries, compared with byteBudget after each chunk is read.
    quint64 bytesWritten = 0;
    quint64 byteBudget = 0;
    // Stopped by a limit or a password: what it wrote is taken back.
    bool refused = false;
    // Relative paths of the files this run wrote, so that a later entry with the same path is
    // refused.
    QSet<QByteArray> filesWritten;
    // Only files that did not exist before; a replaced file is not listed, so takeBack never
    // removes a file that was already there.
    QList<QByteArray> createdFiles;
    // Folders in the order made, each parent before its children.
    QList<QByteArray> createdFolders;

    // Removes the files and then the folders it made, deepest first.
    void takeBack() const
    {
        for (const QByteArray &file : createdFiles)
            ::unlinkat(destination, file.constData(), 0);
        // Going in reverse removes children before parents. A folder that still holds other files
        // cannot be removed and stays.
        for (auto folder = createdFolders.crbegin(); folder != createdFolders.crend(); ++folder)
            ::unlinkat(destination, folder->constData(), AT_REMOVEDIR);
    }
};

ZipArchive::ZipArchive() = default;

ZipArchive::~ZipArchive()
{
    // Each close also wipes the password.
    CloseZipFile2();
    UnzipCloseFile();
}

bool ZipArchive::CreateZipFile2(const QString &zipFile)
{
    // An archive still open for writing is closed first, which wipes its password.
    CloseZipFile2();
    return openForWriting(zipFile);
}

bool ZipArchive::CreateZipFile2(const QString &zipFile, const QString &password)
{
    CloseZipFile2();
    // The password is checked and kept before the file is opened; a refused password leaves no
    // archive open.
    return keepPassword(password) && openForWriting(zipFile);
}

bool ZipArchive::openForWriting(const QString &zipFile)
{
    // APPEND_STATUS_CREATE starts a new archive and replaces any file at that path.
    zipFile_ = zipOpen64(QFile::encodeName(zipFile).constData(), APPEND_STATUS_CREATE);
    // A failed open drops the password kept for it.
    if (!zipFile_)
        clearPassword();
    return zipFile_ != nullptr;
}

bool ZipArchive::keepPassword(const QString &password)
{
    clearPassword();
    for (const QChar c : password) {
        // The cipher works on single bytes, so only ASCII is accepted: "é" and NUL are both
        // refused.
        if (c.unicode() == 0 || c.unicode() >= 0x80) {
            OutputErrorMessage(QStringLiteral("The password may hold only ASCII characters"));
            return false;
        }
    }
    // Pure ASCII text converts to one byte per character.
    password_ = password.toLatin1();
    return true;
}

void ZipArchive::clearPassword()
{
    // The bytes are overwritten before the buffer is released.
    password_.fill('\0');
    password_.clear();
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
    // The upper 16 bits of the external attributes hold the Unix mode, including the regular-file
    // type, which kMadeByUnix tells readers to use.
    info.external_fa = uLong(S_IFREG | unixPermissions(fileInfo)) << 16;

    // The encryption header carries a byte of the CRC, so it is known first.
    const bool encrypting = !password_.isEmpty();
    // Without a password no CRC is needed; the 0 only lets the check below pass and is never
    // written.
    const std::optional<quint32> crcForCrypting = encrypting ? crcOfFile(input) : std::optional<quint32>(0);
    if (!crcForCrypting) {
        OutputErrorMessage(QStringLiteral("Cannot read %1").arg(file));
        return false;
    }
    const QByteArray name = newname.toUtf8();
    // zip64 is chosen from the size before writing begins.
    const int zip64 = quint64(input.size()) >= kZip64Threshold ? 1 : 0;
    // Encrypted entries are deflated here and handed over raw.
    if (zipOpenNewFileInZip4_64(asZip(zipFile_), name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
            Z_DEFAULT_COMPRESSION, encrypting ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
            (isAscii(name) ? 0 : kUtf8NameFlag) | (encrypting ? kEncryptedFlag : 0), zip64)
        != ZIP_OK) {
        OutputErrorMessage(QStringLiteral("Cannot add %1 to the archive").arg(newname));
        return false;
    }
    // An encrypted entry was opened raw and without a password, so writeEncryptedEntry deflates,
    // encrypts and closes it itself.
    if (encrypting)
        return writeEncryptedEntry(input, *crcForCrypting);
    bool written = true;
    // A chunk is written only if it was read; a read or write error stops the loop. The entry is
    // closed even after a failure.
    while (written && !input.atEnd()) {
        const QByteArray chunk = input.read(kChunkSize);
        written = !(chunk.isEmpty() && input.error() != QFile::NoError)
            && zipWriteInFileInZip(asZip(zipFile_), chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
    }
    const bool closed = zipCloseFileInZip(asZip(zipFile_)) == ZIP_OK;
    return written && closed;
}

bool ZipArchive::writeEncryptedEntry(QFile &input, quint32 crcForCrypting)
{
    TraditionalCipher cipher(password_);
    char header[kEncryptionHeaderBytes];
    // Ten random bytes, then the CRC's two high bytes; readers compare the last one.
    QRandomGenerator::system()->generate(header, header + kEncryptionHeaderBytes - 2);
    header[kEncryptionHeaderBytes - 2] = char(crcForCrypting >> 16);
    header[kEncryptionHeaderBytes - 1] = char(crcForCrypting >> 24);
    // The header goes through the same cipher first, so the data continues from the header's key
    // state.
    cipher.encrypt(header, sizeof header);
    bool written = zipWriteInFileInZip(asZip(zipFile_), header, sizeof header) == ZIP_OK;

    z_stream stream {};
    written = written
        && deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<char> output(kChunkSize);
    uLong crc = crc32(0, nullptr, 0);
    quint64 size = 0;
    bool finished = false;
    while (written && !finished) {
        const QByteArray chunk = input.read(kChunkSize);
        // A read error stops the loop after this pass.
        written = !(chunk.isEmpty() && input.error() != QFile::NoError);
        // The size and CRC are of the plain file, which a raw entry's record must be given at
        // close.
        crc = crc32(crc, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
        size += quint64(chunk.size());
        // The last chunk asks deflate to finish. An empty file is at its end at once and sends a
        // single empty Z_FINISH.
        const int flush = input.atEnd() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        stream.avail_in = uInt(chunk.size());
        // Deflate is called again while it fills the whole output buffer, since a full buffer can
        // mean more output is pending.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(output.data());
            stream.avail_out = uInt(output.size());
            const int status = deflate(&stream, flush);
            finished = status == Z_STREAM_END;
            const auto produced = qsizetype(output.size() - stream.avail_out);
            // Compressed bytes are encrypted as deflate produces them, in order, so the key stream
            // matches what a reader decrypts.
            cipher.encrypt(output.data(), produced);
            written = written && status != Z_STREAM_ERROR
                && zipWriteInFileInZip(asZip(zipFile_), output.data(), unsigned(produced)) == ZIP_OK;
        } while (written && stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // The entry is closed raw with the plain size and CRC counted here, even after a failure.
    const bool closed = zipCloseFileInZipRaw64(asZip(zipFile_), size, crc) == ZIP_OK;
    // The CRC counted now is compared with the one taken before writing, which went into the
    // header.
    if (written && quint32(crc) != crcForCrypting) {
        // Its header would then tell every reader that the password is wrong.
        OutputErrorMessage(QStringLiteral("%1 changed while it was being added").arg(input.fileName()));
        return false;
    }
    return written && closed;
}

bool ZipArchive::addDirectoryToZip(const QString &directory, const QString &pathInZip)
{
    // An empty path or a path that is not a folder gives false, and the archive is left as it was.
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return false;
    QStringList files;
    // Only files are collected, hidden and system ones included, so an empty folder adds no entry.
    QDirIterator iterator(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (iterator.hasNext())
        files.append(iterator.next());
    // Sorting keeps the entry order the same from run to run.
    files.sort();
    const QDir base(directory);
    for (const QString &file : std::as_const(files)) {
        // A cancellation between files ends with true; the files already added stay in the
        // archive.
        if (cancelled_)
            return true;
        const QString relative = base.relativeFilePath(file);
        // cleanPath removes doubled and trailing slashes: pathInZip "docs/" and "a.txt" give
        // "docs/a.txt".
        const QString entryName = pathInZip.isEmpty() ? relative : QDir::cleanPath(pathInZip + u'/' + relative);
        // The first file that fails ends the walk; earlier entries stay in the archive.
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
    // The password is wiped even when no archive is open.
    clearPassword();
    if (!zipFile_)
        return false;
    // The handle is cleared even when the close fails, so a second call returns false without
    // closing again.
    const bool closed = zipClose(asZip(zipFile_), nullptr) == ZIP_OK;
    zipFile_ = nullptr;
    return closed;
}

bool ZipArchive::UnzipOpenFile(const QString &zipFile)
{
    UnzipCloseFile();
    return openForReading(zipFile);
}

bool ZipArchive::openForReading(const QString &zipFile)
{
    unzipFile_ = unzOpen64(QFile::encodeName(zipFile).constData());
    if (!unzipFile_) {
        clearPassword();
        const QFileInfo file(zipFile);
        // Tells a readable file that did not open as an archive apart from one that is missing or
        // unreadable.
        OutputErrorMessage(file.isFile() && file.isReadable()
                ? QStringLiteral("Cannot open %1: it is not a zip archive, or %2").arg(zipFile, kDamagedArchive)
                : QStringLiteral("Cannot open %1: there is no such file, or it cannot be read").arg(zipFile));
        return false;
    }
    // The archive's size bounds extraction through the ratio in byteBudget.
    archiveBytes_ = quint64(QFileInfo(zipFile).size());
    unz_global_info64 info {};
    if (unzGetGlobalInfo64(asUnzip(unzipFile_), &info) == UNZ_OK)
        LogMessage(kTag, 1, "%ld entries in the zip file", qint64(info.number_entry));
    return true;
}

bool ZipArchive::UnzipOpenFile(const QString &zipFile, const QString &password)
{
    UnzipCloseFile();
    return keepPassword(password) && openForReading(zipFile);
}

bool ZipArchive::UnzipFileTo(const QString &path, bool overWrite)
{
    if (!unzipFile_) {
        OutputErrorMessage(QStringLiteral("Failed"));
        return false;
    }
    unz_global_info64 info {};
    // An archive with no entries succeeds without making the destination folder.
    if (unzGetGlobalInfo64(asUnzip(unzipFile_), &info) == UNZ_OK && info.number_entry == 0)
        return true;
    // An archive refused for its list is refused before anything is written.
    const QString refusal = refusalOfEntries(asUnzip(unzipFile_), maxEntries_);
    if (!refusal.isEmpty()) {
        OutputErrorMessage(refusal);
        return false;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(path)) {
        OutputErrorMessage(QStringLiteral("Cannot create the folder %1").arg(path));
        return false;
    }
    // The destination itself is opened following links; only the folders below it are walked
    // without.
    const FileDescriptor destination(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destination.isValid()) {
        OutputErrorMessage(QStringLiteral("Cannot open the folder %1").arg(path));
        return false;
    }
    Extraction extraction;
    extraction.destination = destination.get();
    // The budget is fixed once per run, from the free space at its start.
    extraction.byteBudget = byteBudget(destination.get());
    const bool extracted = extractEntries(extraction, path, overWrite);
    // Only a run stopped by a limit or a password is taken back. Other failures leave the files
    // already extracted.
    if (!extracted && extraction.refused)
        extraction.takeBack();
    return extracted;
}

bool ZipArchive::extractEntries(Extraction &extraction, const QString &destination, bool overWrite)
{
    for (;;) {
        // Counted before extracting: with maxEntries_ 3, the fourth entry stops the run, and the
        // files and folders of the first three are taken back.
        if (++extraction.entries > maxEntries_) {
            OutputErrorMessage(QStringLiteral("The archive has more than %1 entries").arg(maxEntries_));
            extraction.refused = true;
            return false;
        }
        if (!extractCurrentEntry(extraction, destination, overWrite))
            return false;
        // The cursor moves on only after the entry succeeded, so the first failing entry ends the
        // run.
        const int next = unzGoToNextFile(asUnzip(unzipFile_));
        if (next == UNZ_END_OF_LIST_OF_FILE)
            return true;
        if (next != UNZ_OK) {
            OutputErrorMessage(QStringLiteral("Error occurs: ") + kDamagedArchive);
            return false;
        }
    }
}

quint64 ZipArchive::byteBudget(int destinationFolder) const
{
    // The ratio bound is archiveBytes_ times kMaxInflationRatio, but never less than
    // kInflationFloorBytes. Comparing with the floor divided by the ratio tells which applies
    // without forming the product when the floor wins.
    const quint64 byRatio = archiveBytes_ > kInflationFloorBytes / kMaxInflationRatio
        ? archiveBytes_ * kMaxInflationRatio
        : kInflationFloorBytes;
    // The smallest of the set limit, the free space and the ratio bound applies.
    return std::min({maxTotalBytes_, freeBytes(destinationFolder), byRatio});
}

bool ZipArchive::extractCurrentEntry(Extraction &extraction, const QString &destination, bool overWrite)
{
    unzFile archive = asUnzip(unzipFile_);
    unz_file_info64 info {};
    const QByteArray rawName = currentEntryName(archive, info);
    if (rawName.isEmpty()) {
        OutputErrorMessage(QStringLiteral("Error occurs while getting file info"));
        return false;
    }
    const bool encrypted = info.flag & kEncryptedFlag;
    // Strong encryption and AES are refused before the entry is opened, and the run is taken back.
    if (encrypted && ((info.flag & kStrongEncryptionFlag) || info.compression_method == kAesMethod)) {
        OutputErrorMessage(QStringLiteral("The entry \"%1\" is encrypted in a way this program cannot read; only "
                                          "the traditional zip encryption is read")
                               .arg(QString::fromUtf8(rawName)));
        extraction.refused = true;
        return false;
    }
    if (encrypted && password_.isEmpty()) {
        OutputErrorMessage(
            QStringLiteral("The entry \"%1\" is protected by a password; open the archive with its password")
                .arg(QString::fromUtf8(rawName)));
        extraction.refused = true;
        return false;
    }
    // An encrypted entry is read raw: its data begins with the encryption header.
    int method = 0;
    int level = 0;
    // With raw set, the library returns the method and level and passes the data on untouched,
    // leaving decryption and inflation to DecryptingReader.
    const int opened = encrypted ? unzOpenCurrentFile2(archive, &method, &level, 1) : unzOpenCurrentFile(archive);
    if (opened != UNZ_OK) {
        OutputErrorMessage(
            QStringLiteral("Error occurs: the entry \"%1\" cannot be opened; ").arg(QString::fromUtf8(rawName))
            + kDamagedArchive);
        return false;
    }
    // Closes the entry on every way out; a CRC mismatch shows only here.
    struct EntryCloser {
        unzFile archive;
        bool closed = false;
        // Marks the entry closed before closing, so the destructor never closes it a second time,
        // even when the close fails.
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

    std::unique_ptr<DecryptingReader> decrypting;
    if (encrypted) {
        decrypting = std::make_unique<DecryptingReader>(archive, password_, method, quint32(info.crc));
        if (!decrypting->canRead()) {
            OutputErrorMessage(QStringLiteral("The entry \"%1\" is compressed in a way this program cannot read")
                                   .arg(QString::fromUtf8(rawName)));
            extraction.refused = true;
            return false;
        }
        // With a data descriptor the writer may not know the CRC in advance, so the check byte is
        // taken from bits 8 to 15 of the packed DOS date and time instead.
        const bool timeChecks = info.flag & kDataDescriptorFlag;
        if (!decrypting->readHeader(timeChecks ? quint8(info.dosDate >> 8) : quint8(info.crc >> 24))) {
            OutputErrorMessage(
                QStringLiteral("The password is wrong for the entry \"%1\"").arg(QString::fromUtf8(rawName)));
            extraction.refused = true;
            return false;
        }
    }
    // Both kinds of entry are read through one callable, so copyEntryData needs no knowledge of
    // encryption.
    const EntryReader read = [&](char *buffer, unsigned size) {
        return decrypting ? decrypting->read(buffer, size) : unzReadCurrentFile(archive, buffer, size);
    };

    // The name is parsed again here because the entry's information is read afresh.
    const EntryPath entryPath = parseEntryName(rawName);
    if (!entryPath.refusal.isEmpty()) {
        OutputErrorMessage(
            QStringLiteral("Refused the entry \"%1\": it %2").arg(QString::fromUtf8(rawName), entryPath.refusal));
        extraction.refused = true;
        return false;
    }

    // Walk down from the destination one folder at a time, never through a link.
    const qsizetype folderCount = entryPath.isFolder ? entryPath.components.size() : entryPath.components.size() - 1;
    // dup gives the walk its own descriptor, so replacing or closing it never closes the
    // destination.
    FileDescriptor folder(::dup(extraction.destination));
    for (qsizetype index = 0; index < folderCount && folder.isValid(); ++index) {
        bool created = false;
        // The assignment closes the parent. A failure leaves an invalid descriptor, which ends the
        // loop.
        folder = FileDescriptor(openChildFolder(folder.get(), entryPath.components.at(index), created));
        if (created)
            extraction.createdFolders.append(joined(entryPath.components, index + 1));
    }
    // Used only in messages and in the overwrite question.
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
    // Raw names such as "a/b", "a\b" and "a//b" all give the path "a/b", so any after the first is
    // refused.
    if (extraction.filesWritten.contains(relativePath)) {
        // Names that differ only in bytes that are not text end up the same.
        OutputErrorMessage(QStringLiteral("Two entries of the archive are both named %1").arg(target));
        return false;
    }
    struct stat existing { };
    // AT_SYMLINK_NOFOLLOW reports a link as a link, so a link at the target is refused rather than
    // written through.
    const bool existed = ::fstatat(folder.get(), fileName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed) {
        if (S_ISLNK(existing.st_mode) || !S_ISREG(existing.st_mode)) {
            OutputErrorMessage(QStringLiteral("Refused to write %1: it is not a plain file").arg(target));
            return false;
        }
        // Declining skips only this entry: the existing file stays, EntryCloser closes the entry,
        // and extraction goes on.
        if (!overWrite && !OverWrite(target))
            return true;
    }
    // Until the entry is whole and verified, the file it replaces stays as it
    // was: it is written beside and renamed over it only then.
    QByteArray partName;
    FileDescriptor output(createFileBeside(folder.get(), 0666, partName));
    // A replaced file keeps its permission bits; a new file gets 0666, reduced by the umask.
    if (!output.isValid() || (existed && ::fchmod(output.get(), existing.st_mode & 0777) != 0)) {
        OutputErrorMessage(QStringLiteral("Cannot write %1").arg(target));
        if (output.isValid())
            ::unlinkat(folder.get(), partName.constData(), 0);
        return false;
    }
    // Recorded as soon as the part file exists.
    extraction.filesWritten.insert(relativePath);
    // A wrong password that passes the header's one-byte check shows as damage.
    const QString damaged = encrypted ? QStringLiteral("The password is wrong or the data of %1 is damaged").arg(target)
                                      : QStringLiteral("The data of %1 is damaged (CRC error)").arg(target);
    bool extracted = copyEntryData(output.get(), extraction, read,
        encrypted ? damaged
                  : QStringLiteral("Failed to reading zip file: the data of %1 is damaged or cut short").arg(target));
    // For an entry read by the library, the CRC is compared only when it is closed, after all its
    // data went to the part file.
    if (extracted && entry.close() != UNZ_OK) {
        OutputErrorMessage(damaged);
        extracted = false;
    }
    // A failed encrypted entry may mean a wrong password, so the whole run is taken back.
    if (!extracted && encrypted)
        extraction.refused = true;
    // A DOS date of 0 means none was stored, and the file keeps the time it was written.
    if (extracted && info.dosDate != 0) {
        const qint64 seconds = dateOf(info.tmu_date).toSecsSinceEpoch();
        // UTIME_OMIT leaves the access time alone; only the modification time is set, from the
        // entry's local time.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
        if (::futimens(output.get(), times) != 0)
            LogMessage(kTag, 0, "Failed to set attributes");
    }
    // close can report a write error that was deferred, so its result is checked before the
    // rename.
    if (::close(output.release()) != 0 && extracted) {
        OutputErrorMessage(QStringLiteral("Cannot write %1").arg(target));
        extracted = false;
    }
    // Within one folder the rename replaces the target in one step, so the old file stays whole
    // until the new one is complete.
    if (extracted && ::renameat(folder.get(), partName.constData(), folder.get(), fileName.constData()) != 0) {
        OutputErrorMessage(QStringLiteral("Cannot write %1").arg(target));
        extracted = false;
    }
    // The part file is removed on any failure, and it is never listed in createdFiles.
    if (!extracted) {
        ::unlinkat(folder.get(), partName.constData(), 0);
        return false;
    }
    // Only files that did not exist before are listed for takeBack.
    if (!existed)
        extraction.createdFiles.append(relativePath);
    return true;
}

bool ZipArchive::copyEntryData(int fd, Extraction &extraction, const EntryReader &readEntry, const QString &readError)
{
    std::vector<char> buffer(kChunkSize);
    for (;;) {
        const int read = readEntry(buffer.data(), unsigned(buffer.size()));
        // 0 marks the end of the entry; for an encrypted one it also means its CRC matched.
        if (read == 0)
            return true;
        if (read < 0) {
            OutputErrorMessage(readError);
            return false;
        }
        extraction.bytesWritten += quint64(read);
        // The budget is tested before the chunk is written, so bytes beyond it never reach the
        // file.
        if (extraction.bytesWritten > extraction.byteBudget) {
            OutputErrorMessage(QStringLiteral("The archive unpacks to more than %1 bytes (its size, the free space "
                                              "or the limit allows no more)")
                                   .arg(extraction.byteBudget));
            extraction.refused = true;
            return false;
        }
        // A failed write does not mark the run refused, so the files written before it stay.
        if (!writeAll(fd, buffer.data(), read)) {
            OutputErrorMessage(QStringLiteral("Failed to write the extracted file"));
            return false;
        }
    }
}

bool ZipArchive::UnzipCloseFile()
{
    clearPassword();
    // With nothing open this still succeeds, after the password has been wiped.
    if (!unzipFile_)
        return true;
    const bool closed = unzClose(asUnzip(unzipFile_)) == UNZ_OK;
    unzipFile_ = nullptr;
    return closed;
}

// The limits apply from the next UnzipFileTo, where both the name check and extractEntries read
// maxEntries_.
void ZipArchive::setExtractionLimits(quint64 maxEntries, quint64 maxTotalBytes)
{
    maxEntries_ = maxEntries;
    maxTotalBytes_ = maxTotalBytes;
}

void ZipArchive::OutputErrorMessage(const QString &message)
{
    // Without a delegate the message is dropped.
    if (delegate_)
        delegate_->ErrorMessage(message);
}

bool ZipArchive::OverWrite(const QString &path)
{
    // Without a delegate every existing file is overwritten.
    return delegate_ ? delegate_->OverWriteOperation(path) : true;
}

QDateTime ZipArchive::Date1980()
{
    // Local time, matching the local times zipDateOf stores and dateOf reads back.
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime);
}
