/*
 * Gathers file, image and process helpers behind one class, most of them thin forwards to
 * FileAttributes or the image utilities. Those with their own work edit the Finder information
 * extended attribute by read, pad, change and write, rewrite a folder's ".hidden" list or
 * ".directory" icon entry through QSaveFile, look for the helper process in /proc, and compare
 * support-file list versions. Two process-wide values are shared: whether the helper was last seen
 * running, and the start of a processor-time stopwatch that begin and end use in that order.
 */
#include "support/GlobalFun.h"

#include "logger/Logger.h"
#include "platform/fileinfo/FileFlags.h"
#include "platform/fileinfo/FolderHandle.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/helper/HelperClient.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "support/FileAttributes.h"
#include "support/SupportSettings.h"
#include "support/Utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>

namespace {

using platform::fileinfo::kFinderFlagsOffset;
using platform::fileinfo::kFinderInfoBytes;

const QString kFinderInfo = QString::fromLatin1(platform::fileinfo::kFinderInfoName);
// The reserved field follows the flags and the icon location.
constexpr int kReservedLowByteOffset = 15;

// Written only by checkPaperloftHelperIsRunning, so PaperloftHelperIsRuning reports false until
// the first check.
std::atomic<bool> helperSeenRunning {false};
// One stopwatch for the whole process: a second begin restarts the timing of the first.
std::atomic<std::clock_t> stopwatchStart {0};

// The file's Finder information, 32 zero bytes when it has none; nothing
// when the file is missing or the information cannot be read.
std::optional<QByteArray> finderInfoForChange(const QString &path)
{
    QFileInfo info(path);
    // exists() follows links, so a dangling symbolic link fails it; isSymLink lets such a link
    // through.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QByteArray value;
    const int error = platform::xattr::get(path, kFinderInfo, &value, kFinderInfoBytes);
    // A file without Finder information is treated as all-zero information, so a change can create
    // the attribute; any other read error aborts.
    if (error == platform::xattr::kNoAttribute)
        return QByteArray(kFinderInfoBytes, '\0');
    if (error != 0)
        return std::nullopt;
    // Padding keeps the fixed offsets written later inside the array.
    if (value.size() < kFinderInfoBytes)
        value.append(QByteArray(kFinderInfoBytes - value.size(), '\0'));
    return value;
}

bool changeFinderInfo(const QString &path, const std::function<void(QByteArray &)> &change)
{
    std::optional<QByteArray> value = finderInfoForChange(path);
    if (!value)
        return false;
    change(*value);
    return platform::xattr::set(path, kFinderInfo, *value) == 0;
}

bool setFinderFlag(const QString &path, quint16 flag)
{
    return changeFinderInfo(path, [flag](QByteArray &info) {
        // The flags are a big-endian 16-bit field: a flag of 0x4000 ORs 0x40 into the first byte
        // and nothing into the second. OR only sets bits; nothing here clears one.
        info[kFinderFlagsOffset] = char(quint8(info[kFinderFlagsOffset]) | (flag >> 8));
        info[kFinderFlagsOffset + 1] = char(quint8(info[kFinderFlagsOffset + 1]) | (flag & 0xFF));
    });
}

// Adds the item's name to its folder's ".hidden" list, keeping the list's other names.
bool listInHiddenFile(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // An item the platform already sees as hidden costs no write.
    if (platform::fileinfo::hiddenNamesInFolder(info.path()).contains(name.toUtf8()))
        return true;
    const QString hiddenPath = QDir(info.path()).filePath(QString::fromLatin1(platform::fileinfo::kHiddenListName));
    QStringList names;
    QFile existing(hiddenPath);
    // A missing list starts empty; one that exists but cannot be opened gives false without
    // writing.
    if (existing.exists() && !existing.open(QIODevice::ReadOnly))
        return false;
    if (existing.isOpen())
        names = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The set is empty for a list over its size limit, which may still
    // hold the name.
    if (names.contains(name))
        return true;
    names.append(name);
    QSaveFile file(hiddenPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile writes a temporary file, and commit() replaces the list only when all was written.
    file.write((names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

double plistVersion(const QString &path, double missing)
{
    // An unreadable file, a root that is not a dictionary or a non-numeric Version all give
    // `missing`.
    const QVariant version = platform::plist::readFile(path).value.toMap().value(QStringLiteral("Version"));
    bool ok = false;
    const double value = version.toDouble(&ok);
    return ok ? value : missing;
}

// The machine-wide copy of the document-kind list, in the first system data
// folder that holds one.
QString machineSupportFileList()
{
    QString folders = qEnvironmentVariable("XDG_DATA_DIRS");
    // The XDG base-directory default for an unset or empty variable; earlier folders are tried
    // first.
    if (folders.isEmpty())
        folders = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &folder : folders.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString path = QDir(folder).filePath(QStringLiteral("Paperloft/SupportFileList.plist"));
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

const QString kEntryGroup = QStringLiteral("[Desktop Entry]");
constexpr qint64 kMaxDirectoryFileBytes = 64 * 1024;

// The ".directory" lines with the Icon key of the entry group set to `icon`.
QStringList withIcon(const QStringList &lines, const QString &icon)
{
    QStringList result;
    bool inEntryGroup = false;
    bool written = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            // A new header ends the entry group, so a pending Icon line goes just before it and
            // stays inside the group.
            if (inEntryGroup && !written) {
                result.append(QStringLiteral("Icon=") + icon);
                written = true;
            }
            inEntryGroup = line.trimmed() == kEntryGroup;
        } else if (inEntryGroup && line.section(QLatin1Char('='), 0, 0).trimmed() == QLatin1String("Icon")) {
            // Old Icon lines of the entry group are dropped, whatever spaces surround the key.
            continue;
        }
        result.append(line);
    }
    // Reached when the entry group was last or absent: ["Name=x"] gives ["Name=x", "[Desktop
    // Entry]", "Icon=/i.png"], and ["[Desktop Entry]", "Icon=old"] gives ["[Desktop Entry]",
    // "Icon=/i.png"].
    if (!written) {
        if (!inEntryGroup)
            result.append(kEntryGroup);
        result.append(QStringLiteral("Icon=") + icon);
    }
    return result;
}

} // namespace

bool GlobalFun::setIconForDirectory(const QString &iconPath, const QString &folderPath)
{
    if (!QFileInfo(iconPath).isFile()) {
        LogMessage(QStringLiteral("GlobalFun"), 0, QStringLiteral("** Couldn't find the icon file %@."), iconPath);
        return false;
    }
    return setAsCustomIconForDirectory(folderPath, QFileInfo(iconPath).absoluteFilePath());
}

bool GlobalFun::setAsCustomIconForDirectory(const QString &folderPath, const QString &iconPath)
{
    if (!QFileInfo(folderPath).isDir())
        return false;
    const QString directoryFile = QDir(folderPath).filePath(QStringLiteral(".directory"));
    QStringList lines;
    QFile existing(directoryFile);
    // A missing file fails to open and leaves no lines; the split also drops blank lines.
    if (existing.size() <= kMaxDirectoryFileBytes && existing.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QSaveFile file(directoryFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write((withIcon(lines, iconPath).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

QImage GlobalFun::LoadImage(const QString &path)
{
    return CGImageFromFile(path);
}

QImage GlobalFun::NSImageToCGImage(const QImage &image)
{
    return ::NSImageToCGImage(image);
}

QImage GlobalFun::imageWithAlpha(qreal alpha, const QImage &source)
{
    return ImageWithAlpha(source, alpha);
}

std::unique_ptr<BitmapContext> GlobalFun::CreateBitmapContextRef(const QSizeF &size, uchar **data)
{
    std::unique_ptr<BitmapContext> context = CreateBitmapContext(size.width(), size.height());
    // Filled only when asked for, with the pixel bits, or null when no context could be made.
    if (data)
        *data = context ? context->image().bits() : nullptr;
    return context;
}

bool GlobalFun::isAlias(const QString &path)
{
    return IsAliasFile(path);
}

bool GlobalFun::hasBundle(const QString &path)
{
    return HasBundleBit(path);
}

QPainterPath GlobalFun::bezierPathWithRoundRectInRect(const QRectF &rect, qreal radius)
{
    return RoundRectBezierPath(rect, radius);
}

QPainterPath GlobalFun::CreateRoundRectPathInRect(const QRectF &rect, qreal radius)
{
    return CreateRoundRectPath(rect, radius);
}

QPainterPath GlobalFun::CreateRoundRectPathInRect(const QRectF &rect)
{
    return CreateRoundRectPath(rect, 3.0);
}

QVariant GlobalFun::AttributeFromFile(const QString &path, const QString &type)
{
    return AttributeOfFile(path, type);
}

QDateTime GlobalFun::dateLastOpenDateByFile(const QString &path)
{
    return LastUsedDateOfFile(path);
}

int GlobalFun::finderLabelForURL(const QUrl &url)
{
    // Any URL that is not a file URL gets label 0.
    return url.isLocalFile() ? FinderLabelOfFile(url.toLocalFile()) : 0;
}

bool GlobalFun::isCommandKeyDownRightNow()
{
    return IsCommandKeyDown();
}

QString GlobalFun::volnameNameForPath(const QString &path)
{
    return path.isEmpty() ? QString() : VolumeNameForURL(QUrl::fromLocalFile(path).toString());
}

bool GlobalFun::ChangeFileKind(const QString &path)
{
    return setFinderFlag(path, platform::fileinfo::kFinderFlagHasBundle);
}

bool GlobalFun::SetFileWithHidenAttr(const QString &path)
{
    // The name goes into the ".hidden" list only after the invisible flag was set; both must
    // succeed.
    return setFinderFlag(path, platform::fileinfo::kFinderFlagInvisible) && listInHiddenFile(path);
}

int GlobalFun::flagForPath(const QString &path)
{
    const std::optional<QByteArray> info = platform::fileinfo::extendedAttribute(path, kFinderInfo);
    if (!info || info->size() < kFinderInfoBytes)
        return 0;
    // The byte is read as signed, so a stored 0xFF reads as -1.
    return qint8(info->at(kReservedLowByteOffset));
}

bool GlobalFun::setFlagForPath(const QString &path, bool isFlag)
{
    return changeFinderInfo(path, [isFlag](QByteArray &info) { info[kReservedLowByteOffset] = isFlag ? 1 : 0; });
}

bool GlobalFun::checkPaperloftHelperIsRunning()
{
    // Our own processes' executables are readable in /proc; a helper that
    // runs as another user is not ours to count.
    const QString helper = QFileInfo(platform::helper::HelperClient::defaultExecutablePath()).canonicalFilePath();
    if (helper.isEmpty()) {
        helperSeenRunning.store(false);
        return false;
    }
    bool running = false;
    // Each process is a folder named by its pid; entries such as "self" fail the number test.
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        bool isNumber = false;
        process.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        // An unreadable exe link gives an empty target, which never matches the non-empty helper
        // path.
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(process)).symLinkTarget() == helper) {
            running = true;
            break;
        }
    }
    helperSeenRunning.store(running);
    return running;
}

bool GlobalFun::PaperloftHelperIsRuning()
{
    return helperSeenRunning.load();
}

bool GlobalFun::checkSupportFileListNeedUpdate()
{
    const QString installed = machineSupportFileList();
    if (installed.isEmpty())
        return false;
    const QString bundled
        = platform::Bundle::mainBundle().pathForResource(QStringLiteral("SupportFileList"), QStringLiteral("plist"));
    // A missing version counts as 0.0 bundled and 1.0 installed, so an unversioned bundled list
    // never asks for an update, while bundled 2.0 against an unversioned installed list gives 2.0
    // > 1.0, true.
    return !bundled.isEmpty() && plistVersion(bundled, 0.0) > plistVersion(installed, 1.0);
}

bool GlobalFun::isGermanVersion()
{
    // German of any region: a locale names its language with its region.
    const QString first = SupportSettings::preferredLanguages().value(0);
    // "de_AT" is German as much as "de"; an empty preference list gives false.
    return !first.isEmpty() && QLocale(first).language() == QLocale::German;
}

void GlobalFun::begin()
{
    // std::clock counts processor time of this process, so time spent waiting is not measured.
    stopwatchStart.store(std::clock());
}

int GlobalFun::end()
{
    const double seconds = double(std::clock() - stopwatchStart.load()) / CLOCKS_PER_SEC;
    LogMessage(QStringLiteral("GlobalFun"), 1, QStringLiteral("函数执行时间为：%f 秒"), seconds);
    // The log shows fractional seconds, but the result truncates: 1.7 seconds returns 1.
    return int(seconds);
}
