#include "support/LibraryFolder.h"

#include "platform/foundation/UserDefaults.h"
#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

namespace {

TEST(LibraryFolder, SettingIsReadAsOneAbsoluteFolder)
{
    const QString home = testsupport::homePath();
    const struct {
        QString setting;
        QString expected;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("~/Documents/Lib"), home + QStringLiteral("/Documents/Lib")},
        {QStringLiteral("~/Documents/Lib/"), home + QStringLiteral("/Documents/Lib")},
        {QStringLiteral("~"), home},
        {QStringLiteral("/srv/Lib//"), QStringLiteral("/srv/Lib")},
        {QStringLiteral("/srv/./old/../Lib"), QStringLiteral("/srv/Lib")},
        {QStringLiteral("Documents/Lib"), home + QStringLiteral("/Documents/Lib")},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    for (const auto &c : cases) {
        defaults.setString(c.setting, QStringLiteral("String_Library_Path"));
        EXPECT_EQ(LibraryFolderPath(), c.expected) << c.setting.toStdString();
    }
}

} // namespace
