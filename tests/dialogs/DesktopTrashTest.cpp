/*
 * Tests how DesktopTrash names trashed files and writes their info files. Each case first trashes
 * a number of same-named files from other folders, then trashes the last one from "Some Folder".
 * That file must appear in the Trash under the expected name, with its contents intact. Its
 * .trashinfo must hold exactly three lines: the header, the original absolute path
 * percent-encoded, and a timestamp with seconds and no time zone.
 */
#include "DialogsFixture.h"

#include "dialogs/DesktopTrash.h"
#include "testsupport/TempHome.h"

#include <QRegularExpression>
#include <QUrl>

namespace dialogstest {
namespace {

// The Trash is resolved under QDir::homePath, which is the test's own home.
QString trashPath(const QString &folder)
{
    return QDir::homePath() + QStringLiteral("/.local/share/Trash/") + folder;
}

struct TrashNameCase {
    const char *fileName;
    // Files of the same name trashed before it, from other folders.
    int trashedBefore;
    const char *nameInTrash;
};

class DesktopTrashNames : public testing::TestWithParam<TrashNameCase> { };

// Each file keeps a name of its own in the Trash, and its info file says
// where it came from, so the desktop can put it back.
TEST_P(DesktopTrashNames, EveryFileGetsItsOwnNameAndInfo)
{
    const TrashNameCase c = GetParam();
    const DesktopTrash trash;
    ASSERT_TRUE(trash.isUsable());
    // Each earlier file gets its own folder (earlier0, earlier1, and so on), so the names clash
    // only inside the Trash.
    for (int before = 0; before < c.trashedBefore; ++before)
        ASSERT_TRUE(trash.moveToTrash(
            testsupport::writeFile(QStringLiteral("earlier%1/").arg(before) + QLatin1String(c.fileName), "earlier")));
    const QString original = testsupport::writeFile(QStringLiteral("Some Folder/") + QLatin1String(c.fileName), "last");
    ASSERT_TRUE(trash.moveToTrash(original));
    EXPECT_FALSE(QFileInfo::exists(original));
    const QString inTrash = trashPath(QStringLiteral("files/")) + QLatin1String(c.nameInTrash);
    EXPECT_EQ(read(inTrash), QByteArray("last"));
    const QString info = QString::fromUtf8(
        read(trashPath(QStringLiteral("info/")) + QLatin1String(c.nameInTrash) + QStringLiteral(".trashinfo")));
    const QStringList lines = info.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << info.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[Trash Info]"));
    // mid(5) drops "Path=", and the decoded remainder must equal the original path.
    EXPECT_EQ(QUrl::fromPercentEncoding(lines[1].mid(5).toUtf8()), original);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Path=/")));
    // The space in "Some Folder" must appear encoded, as %20.
    EXPECT_FALSE(lines[1].contains(QLatin1Char(' ')));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
}

// A name with no extension, or with only a leading dot, gets the counter appended to the whole
// name. A "%" in a file name leaves the name in the Trash unchanged.
INSTANTIATE_TEST_SUITE_P(Names, DesktopTrashNames,
    testing::Values(TrashNameCase {"report.pdf", 0, "report.pdf"}, TrashNameCase {"report.pdf", 1, "report.2.pdf"},
        TrashNameCase {"report.pdf", 2, "report.3.pdf"}, TrashNameCase {"README", 1, "README.2"},
        TrashNameCase {".hidden", 1, ".hidden.2"}, TrashNameCase {"50% of it.txt", 0, "50% of it.txt"}));

} // namespace
} // namespace dialogstest
