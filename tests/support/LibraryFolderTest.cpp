/*
 * Checks that LibraryFolderPath reads the library setting as one absolute, normalized folder. An
 * empty setting stays empty, and a leading tilde or a relative path is taken under the home
 * folder. Trailing or doubled slashes and dot segments are dropped, while the root stays a lone
 * slash.
 */
#include "support/LibraryFolder.h"

#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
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
    for (const auto &c : cases) {
        SupportSettings::setLibraryPath(c.setting);
        // The setting is streamed with the failure so the message names the case that broke.
        EXPECT_EQ(LibraryFolderPath(), c.expected) << c.setting.toStdString();
    }
}

} // namespace
