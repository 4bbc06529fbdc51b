#pragma once

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempHome.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QStandardPaths>
#include <QStringList>

#include <utility>
#include <vector>

namespace testsupport {

// The XDG data folders of a minimal install for the length of a scope: no
// icon theme, only the MIME database, so that kinds are still known by name.
// (The database is read again only every few seconds: taking it away would
// reach the next tests too.)
class ScopedDataFoldersWithoutIcons {
public:
    ScopedDataFoldersWithoutIcons()
        : root_(made())
        , dataDirs_("XDG_DATA_DIRS", root_)
        , dataHome_("XDG_DATA_HOME", root_)
    {
    }
    QString path() const { return root_; }

private:
    static QString made()
    {
        const QString root = homePath() + QStringLiteral("/data-without-icons");
        QDir().mkpath(root);
        const QString mime = QStandardPaths::locate(
            QStandardPaths::GenericDataLocation, QStringLiteral("mime"), QStandardPaths::LocateDirectory);
        if (!mime.isEmpty() && !QFileInfo::exists(root + QStringLiteral("/mime")))
            QFile::link(mime, root + QStringLiteral("/mime"));
        return root;
    }

    QString root_;
    ScopedEnvironment dataDirs_;
    ScopedEnvironment dataHome_;
};

// Icon themes of the test's own in place of the desktop's for the length of
// a scope: none at all until `addTheme` makes one and `use` chooses it, in
// data folders that hold no other icons. The interface thread's theme and
// search paths are put back afterwards.
class ScopedIconThemes {
public:
    ScopedIconThemes()
        : name_(QIcon::themeName())
        , searchPaths_(QIcon::themeSearchPaths())
    {
        QDir().mkpath(iconsFolder());
        QIcon::setThemeSearchPaths({iconsFolder()});
        QIcon::setThemeName(QString());
    }
    ~ScopedIconThemes()
    {
        QIcon::setThemeSearchPaths(searchPaths_);
        QIcon::setThemeName(name_);
    }
    ScopedIconThemes(const ScopedIconThemes &) = delete;
    ScopedIconThemes &operator=(const ScopedIconThemes &) = delete;

    // A theme that inherits `inherits`, with a square icon of one colour for
    // each name, in the folder of icons of `side` pixels.
    void addTheme(const QString &name, const QStringList &inherits,
        const std::vector<std::pair<QString, QColor>> &icons = {}, int side = 32)
    {
        const QString sizeFolder = QStringLiteral("%1x%1/mimetypes").arg(side);
        const QDir theme(iconsFolder() + QLatin1Char('/') + name);
        QDir().mkpath(theme.filePath(sizeFolder));
        QFile index(theme.filePath(QStringLiteral("index.theme")));
        index.open(QIODevice::WriteOnly);
        index.write(QStringLiteral("[Icon Theme]\nName=%1\nInherits=%2\nDirectories=%3\n\n[%3]\nSize=%4\nType=Fixed\n")
                        .arg(name, inherits.join(QLatin1Char(',')), sizeFolder)
                        .arg(side)
                        .toUtf8());
        for (const auto &[iconName, colour] : icons) {
            QImage picture(side, side, QImage::Format_ARGB32);
            picture.fill(colour);
            picture.save(theme.filePath(sizeFolder + QLatin1Char('/') + iconName + QStringLiteral(".png")));
        }
    }
    void use(const QString &name) { QIcon::setThemeName(name); }

private:
    QString iconsFolder() const { return data_.path() + QStringLiteral("/icons"); }

    ScopedDataFoldersWithoutIcons data_;
    QString name_;
    QStringList searchPaths_;
};

} // namespace testsupport
