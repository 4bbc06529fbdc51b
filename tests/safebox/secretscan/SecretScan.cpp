/*
 * Looks for a password's byte forms where they should not appear. formsOf lists the forms.
 * ProcessWatch polls every process's command line and environment on its own thread until stop is
 * called, collecting each hit once. filesHolding walks a folder and reports each file whose name
 * or content holds a form. Both use firstHeld for matching and readWhole for reading, and an
 * unreadable file reads as empty, so it matches nothing.
 */
#include "SecretScan.h"

#include "safebox/SafeBoxContentGenerate.h"
#include "safebox/SafeBoxCreator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace secretscan {
namespace {

// Big files are the documents themselves and the image's content; a secret
// written by the program would sit in a settings, log or state file.
constexpr qint64 kLargestFileRead = 64 * 1024 * 1024;

// A file that cannot be opened yields an empty array, which firstHeld never matches.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty needles are skipped, because every byte array contains the empty one. The pointer returned
// points into needles and stays valid only while that list lives.
const QByteArray *firstHeld(const QByteArray &bytes, const QList<QByteArray> &needles)
{
    for (const QByteArray &needle : needles)
        if (!needle.isEmpty() && bytes.contains(needle))
            return &needle;
    return nullptr;
}

// The raw UTF-16 code units in host byte order, two bytes per unit: "ab" gives 4 bytes.
QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

} // namespace

// Four forms: the password in UTF-8 and in UTF-16, the generated request value, and the path
// string SafeBoxCreator derives from that value, each as Latin-1 bytes.
QList<QByteArray> formsOf(const QString &password)
{
    const QString requestValue = SafeBoxContentGenerate(password).generate();
    return {password.toUtf8(), utf16(password), requestValue.toLatin1(),
        SafeBoxCreator::pathWithString(requestValue).toLatin1()};
}

// thread_ is the last member declared, so secrets_, the atomics and found_ are already built when
// run starts on the new thread.
ProcessWatch::ProcessWatch(QList<QByteArray> secrets)
    : secrets_(std::move(secrets))
    , thread_([this] { run(); })
{
}

// Joining in the destructor is needed: destroying a std::thread that is still joinable would
// terminate the program.
ProcessWatch::~ProcessWatch()
{
    stop();
}

// A second call finds the thread already joined and returns the same list.
QStringList ProcessWatch::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(foundLock_);
    return found_;
}

void ProcessWatch::run()
{
    // Rounds repeat every 5 ms, so short-lived processes have a chance to be seen.
    while (!stopping_) {
        readRound();
        ++rounds_;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ProcessWatch::readRound()
{
    // Only numeric entries of /proc are processes. A process that exits between listing and
    // reading yields empty bytes and is passed over.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isProcess = false;
        entry.toInt(&isProcess);
        if (!isProcess)
            continue;
        for (const char *part : {"cmdline", "environ"}) {
            const QByteArray bytes = readWhole(QStringLiteral("/proc/%1/%2").arg(entry, QLatin1String(part)));
            if (!firstHeld(bytes, secrets_))
                continue;
            // comm ends in a newline, which trimmed removes.
            const QString command = QString::fromUtf8(readWhole(QStringLiteral("/proc/%1/comm").arg(entry)).trimmed());
            const QString where = QStringLiteral("%1 %2: %3").arg(entry, QLatin1String(part), command);
            std::lock_guard lock(foundLock_);
            // Each round sees the same processes again, so a hit already noted is not added twice.
            if (!found_.contains(where))
                found_.append(where);
        }
    }
}

// Names are checked before contents, so directories and symlinks are matched by name only.
QStringList filesHolding(const QString &folder, const QList<QByteArray> &needles)
{
    QStringList found;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (const QByteArray *held = firstHeld(QFile::encodeName(info.fileName()), needles)) {
            found.append(QStringLiteral("%1 (name holds %2)").arg(info.filePath(), QString::fromUtf8(*held)));
            continue;
        }
        // Symlinks are not followed, and files over 64 MiB are not read.
        if (!info.isFile() || info.isSymLink() || info.size() > kLargestFileRead)
            continue;
        if (const QByteArray *held = firstHeld(readWhole(info.filePath()), needles))
            found.append(QStringLiteral("%1 (holds %2)").arg(info.filePath(), QString::fromUtf8(*held)));
    }
    return found;
}

} // namespace secretscan
