/*
 * Checks the program's desktop entry file. It must pass desktop-file-validate when that tool is
 * installed, and its Exec line must pass files with the %F placeholder. Its MimeType list must
 * also cover the kinds the file format manager accepts for import. entryValue reads one key's
 * value from the entry file, line by line.
 */
#include "AppFixture.h"

#include "app/AppDefaults.h"
#include "import/QWFileFormatManager.h"

#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace {

class DesktopEntryTest : public AppTest { };

// Returns the text after the first line that starts with the key and an equals sign. For key Exec
// and the line Exec=run %F it yields run %F. It returns an empty string when the file cannot be
// opened or no line matches.
QString entryValue(const QString &key)
{
    QFile file(QStringLiteral(APP_DESKTOP_ENTRY));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

TEST_F(DesktopEntryTest, TheEntryIsValid)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup installs it)";
    QProcess validate;
    validate.start(validator, {QStringLiteral(APP_DESKTOP_ENTRY)});
    // Waits up to 30 seconds; the validator's output is printed when the exit code is not 0.
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    EXPECT_EQ(entryValue(QStringLiteral("Exec")), QStringLiteral("paperloft2 %F"));
}

// Every kind the program imports is offered to the desktop: each of its
// extensions the system knows a type for has one of those types listed.
TEST_F(DesktopEntryTest, TheEntryListsTheImportedKinds)
{
    // Empty items, such as the one after a trailing semicolon, are dropped.
    const QStringList listed = entryValue(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ASSERT_FALSE(listed.isEmpty());
    AppDefaults::registerApplicationDefaults();
    // The manager is reset after the defaults are registered, and again at the end of the test.
    QWFileFormatManager::resetForTesting();
    const QWFileFormatManager &kinds = QWFileFormatManager::fileFormatManager();
    const QMimeDatabase types;
    int known = 0;
    for (const QString &extension : kinds.extensionList()) {
        // An extension counts only if a path ending in it passes the import check.
        if (!kinds.checkFileIsSupportImport(QStringLiteral("/x.") + extension))
            continue;
        const QList<QMimeType> candidates = types.mimeTypesForFileName(QStringLiteral("x.") + extension);
        // Extensions the MIME database has no type for are skipped. Any one listed type among the
        // candidates is enough.
        if (candidates.isEmpty())
            continue;
        ++known;
        const bool offered = std::any_of(candidates.cbegin(), candidates.cend(),
            [&](const QMimeType &type) { return listed.contains(type.name()); });
        EXPECT_TRUE(offered) << extension.toStdString();
    }
    // Keeps the test from passing by checking almost nothing: more than 40 extensions must have
    // had a known type.
    EXPECT_GT(known, 40);
    QWFileFormatManager::resetForTesting();
}

} // namespace
