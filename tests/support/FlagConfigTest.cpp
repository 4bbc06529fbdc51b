/*
 * Drives the flag name table kept in flagconfig.plist under the library path. The table is loaded
 * on the first name lookup, so a name set before that is dropped, and later renames are written
 * back into the file while keeping the other keys of each entry. Flag 0 reads as None, and setting
 * it stores nothing.
 */
#include "support/FlagConfig.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The names are read once per process, so one test follows them through.
TEST(FlagConfig, namesAreReadOnceAndRenamesWrittenBack)
{
    const QString library = testsupport::homePath() + QStringLiteral("/Library");
    // Written as a user or a restore may write it.
    SupportSettings::setLibraryPath(QStringLiteral("~/Library/"));
    ASSERT_TRUE(QDir().mkpath(library));
    // Entry 6 has a name, but entry 2 has only a colour, so it reads as None until it is renamed.
    const QVariantMap table = {{"6", QVariantMap {{"Name", "Urgent"}}}, {"2", QVariantMap {{"Colour", "green"}}}};
    ASSERT_TRUE(
        platform::plist::writeFile(library + QStringLiteral("/flagconfig.plist"), table, platform::plist::Format::Xml));

    // This comes before any lookup, so the read that follows replaces it with the file's Urgent.
    SetFlagName(6, QStringLiteral("Ignored before the first read"));
    EXPECT_EQ(FlagNameForFlag(0), QStringLiteral("None"));
    EXPECT_EQ(FlagNameForFlag(6), QStringLiteral("Urgent"));
    EXPECT_EQ(FlagNameForFlag(2), QStringLiteral("None"));
    // A flag missing from the table also reads as None.
    EXPECT_EQ(FlagNameForFlag(7), QStringLiteral("None"));

    SetFlagName(2, QStringLiteral("Later"));
    SetFlagName(0, QStringLiteral("Never"));
    EXPECT_EQ(FlagNameForFlag(2), QStringLiteral("Later"));
    const QVariantMap written = platform::plist::readFile(library + QStringLiteral("/flagconfig.plist")).value.toMap();
    // The rename merges Name into the existing entry and keeps its Colour.
    EXPECT_EQ(written.value("2").toMap(), (QVariantMap {{"Colour", "green"}, {"Name", "Later"}}));
    EXPECT_EQ(written.value("6").toMap().value("Name"), QStringLiteral("Urgent"));
    EXPECT_FALSE(written.contains("0"));
}

} // namespace
