#include "support/GlobalFun.h"

#include "testsupport/TempHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QByteArray directoryFile(const QString &folder)
{
    QFile file(folder + QStringLiteral("/.directory"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(GlobalFun, folderIconIsRecordedAndOtherSettingsKept)
{
    const QString icon = testsupport::writeFile(QStringLiteral("library.png"), "png");
    testsupport::writeFile(
        QStringLiteral("Library/.directory"), "[Desktop Entry]\nIcon=old.png\nName=Mine\n[Other]\nIcon=kept\n");
    const QString folder = testsupport::homePath() + QStringLiteral("/Library");
    ASSERT_TRUE(GlobalFun::setIconForDirectory(icon, folder));
    EXPECT_EQ(directoryFile(folder), "[Desktop Entry]\nName=Mine\nIcon=" + icon.toUtf8() + "\n[Other]\nIcon=kept\n");

    const QString fresh = QFileInfo(testsupport::writeFile(QStringLiteral("Fresh/file"), "x")).path();
    ASSERT_TRUE(GlobalFun::setIconForDirectory(icon, fresh));
    EXPECT_EQ(directoryFile(fresh), "[Desktop Entry]\nIcon=" + icon.toUtf8() + "\n");
}

TEST(GlobalFun, missingIconOrFolderFails)
{
    const QString icon = testsupport::writeFile(QStringLiteral("library.png"), "png");
    EXPECT_FALSE(GlobalFun::setIconForDirectory(icon + QStringLiteral(".missing"), testsupport::homePath()));
    EXPECT_FALSE(GlobalFun::setIconForDirectory(icon, testsupport::homePath() + QStringLiteral("/missing")));
    EXPECT_FALSE(GlobalFun::setIconForDirectory(icon, icon));
}

} // namespace
