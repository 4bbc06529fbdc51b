/*
 * Gives a test a temporary home folder and points HOME, the XDG folders and TMPDIR at it. The
 * constructor records the root in a file-level string that the free functions resolve paths
 * against; the destructor clears that string but leaves the variables set.
 */
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {
// Empty between one home's destruction and the next one's construction.
QString currentHome;

void setEnv(const char *name, const QString &value)
{
    qputenv(name, QFile::encodeName(value));
}
} // namespace

TempHome::TempHome()
    : dir_(std::make_unique<QTemporaryDir>(
        QDir(QString::fromLocal8Bit(qgetenv("PAPERLOFT_TEST_ROOT"))).filePath(QStringLiteral("home-XXXXXX"))))
{
    // Throwing here stops the test before any variable points at a folder that does not exist.
    if (!dir_->isValid())
        throw std::runtime_error("cannot create a temporary home");
    const QString root = dir_->path();
    for (const char *folder : {".config", ".local/share", ".cache", ".local/state", "tmp", "run"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    // The runtime folder is owner-only, mode 0700, as the XDG base directory rules ask of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(
        root + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", root);
    setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", root + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", root + QStringLiteral("/.cache"));
    setEnv("XDG_STATE_HOME", root + QStringLiteral("/.local/state"));
    setEnv("XDG_RUNTIME_DIR", root + QStringLiteral("/run"));
    setEnv("TMPDIR", root + QStringLiteral("/tmp"));
    currentHome = root;
}

TempHome::~TempHome()
{
    currentHome.clear();
}

QString TempHome::home() const
{
    return dir_->path();
}

QString homePath()
{
    return currentHome;
}

QString writeFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = QDir(currentHome).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write test file");
    return path;
}

QString installMailHandler()
{
    // The list maps mailto links to the desktop entry written next, whose path is the one
    // returned.
    writeFile(
        QStringLiteral(".config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n");
    return writeFile(QStringLiteral(".local/share/applications/mail.desktop"),
        "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\nMimeType=x-scheme-handler/mailto;\n");
}

} // namespace testsupport
