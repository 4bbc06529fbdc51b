/*
 * Checks the file attribute helpers against real files written into the test home: links, hidden
 * names, colour labels read from the 32-byte Finder information extended attribute, volume names,
 * keyed attributes, dates, package kinds, PDF authors and the applications registered for a type.
 * Tests that need user extended attributes or a visible mount skip when the file system or machine
 * lacks them. Each test also feeds empty or missing inputs, which must give 0, false, empty or
 * invalid values rather than errors.
 */
#include "support/FileAttributes.h"

#include "testsupport/Capabilities.h"
#include "testsupport/TempHome.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace {

TEST(FileAttributes, flagsOfFiles)
{
    const QString plain = testsupport::writeFile(QStringLiteral("plain.txt"), "x");
    const QString link = testsupport::homePath() + QStringLiteral("/link.txt");
    // A symbolic link counts as an alias; the plain file it points to does not.
    ASSERT_TRUE(QFile::link(plain, link));
    EXPECT_TRUE(IsAliasFile(link));
    EXPECT_FALSE(IsAliasFile(plain));
    EXPECT_TRUE(IsInvisibleItem(testsupport::writeFile(QStringLiteral(".secret"), "x")));
    EXPECT_FALSE(IsInvisibleItem(plain));
    // An empty path is not invisible, and a missing file has label 0.
    EXPECT_FALSE(IsInvisibleItem(QString()));
    EXPECT_EQ(FinderLabelOfFile(testsupport::homePath() + QStringLiteral("/missing")), 0);
}

TEST(FileAttributes, labelOfTheSixthColour)
{
    const QString path = testsupport::writeFile(QStringLiteral("red.pdf"), "x");
    // The label is stored shifted left one bit in byte 9 of the 32 bytes, so 6 << 1 must read back
    // as label 6.
    QByteArray info(32, '\0');
    info[9] = char(6 << 1);
    // setxattr fails on file systems without user attributes, and the test then skips instead of
    // failing.
    if (setxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo", info.constData(), 32, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(FinderLabelOfFile(path), 6);
    // Setting only the label byte leaves the bundle bit clear.
    EXPECT_FALSE(HasBundleBit(path));
}

TEST(FileAttributes, volumeNameOfTheItemOfAFileUrl)
{
    SKIP_UNLESS_CAPABLE(testsupport::missingVisibleMount(testsupport::homePath()));
    const QString file = testsupport::writeFile(QStringLiteral("on-a-volume.txt"), "x");
    const QString name = VolumeNameForURL(QUrl::fromLocalFile(file).toString());
    EXPECT_FALSE(name.isEmpty());
    // A file and its own folder give the same volume name; a missing file, a non-file URL and an
    // empty string give none.
    EXPECT_EQ(VolumeNameForURL(QUrl::fromLocalFile(testsupport::homePath()).toString()), name);
    EXPECT_TRUE(VolumeNameForURL(QUrl::fromLocalFile(file + QStringLiteral(".missing")).toString()).isEmpty());
    EXPECT_TRUE(VolumeNameForURL(QStringLiteral("https://example.com/file.txt")).isEmpty());
    EXPECT_TRUE(VolumeNameForURL(QString()).isEmpty());
}

TEST(FileAttributes, attributesByKey)
{
    const QString path = testsupport::writeFile(QStringLiteral("sized.bin"), QByteArray(1234, 'x'));
    // Keys use the NSFile names: size comes back as a number, type as NSFileTypeRegular or
    // NSFileTypeDirectory, and the modification date as a date. An unknown key or a missing file
    // gives an invalid QVariant.
    EXPECT_EQ(AttributeOfFile(path, QStringLiteral("NSFileSize")).toLongLong(), 1234);
    EXPECT_EQ(AttributeOfFile(path, QStringLiteral("NSFileType")).toString(), QStringLiteral("NSFileTypeRegular"));
    EXPECT_EQ(AttributeOfFile(testsupport::homePath(), QStringLiteral("NSFileType")).toString(),
        QStringLiteral("NSFileTypeDirectory"));
    EXPECT_TRUE(AttributeOfFile(path, QStringLiteral("NSFileModificationDate")).toDateTime().isValid());
    EXPECT_FALSE(AttributeOfFile(path, QStringLiteral("NSNoSuchKey")).isValid());
    EXPECT_FALSE(AttributeOfFile(path + QStringLiteral(".missing"), QStringLiteral("NSFileSize")).isValid());
}

TEST(FileAttributes, datesAndTheirFailures)
{
    const QString path = testsupport::writeFile(QStringLiteral("dated.txt"), "x");
    const QDateTime date(QDate(2012, 6, 1), QTime(12, 0), Qt::UTC);
    // The modification date reads back exactly as set in UTC, while the creation and access
    // requests shown here return false.
    EXPECT_TRUE(SetFileDate(QStringLiteral("modification"), date, path));
    EXPECT_EQ(AttributeOfFile(path, QStringLiteral("NSFileModificationDate")).toDateTime(), date);
    EXPECT_FALSE(SetFileDate(QStringLiteral("create"), QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC), path));
    EXPECT_FALSE(SetFileDate(QStringLiteral("access"), date, path));
    // An empty path has no last-used date; an existing file does.
    EXPECT_FALSE(LastUsedDateOfFile(QString()).isValid());
    EXPECT_TRUE(LastUsedDateOfFile(path).isValid());
}

TEST(FileAttributes, packageKindsByExtensionOfExistingItems)
{
    // The extension match ignores case, as the upper-case KEY shows, but the item must exist.
    EXPECT_TRUE(IsIWorkDocument(testsupport::writeFile(QStringLiteral("talk.KEY"), "x")));
    EXPECT_FALSE(IsIWorkDocument(testsupport::homePath() + QStringLiteral("/absent.pages")));
    // Writing a file inside note.rtfd creates the package folder, and section drops the last path
    // part so the check gets the folder.
    EXPECT_TRUE(IsRTFDDocument(testsupport::writeFile(QStringLiteral("note.rtfd/TXT.rtf"), "x").section('/', 0, -2)));
    // A plain file ending in .app is not taken as an application bundle.
    EXPECT_FALSE(IsApplicationBundle(testsupport::writeFile(QStringLiteral("tool.app"), "x")));
}

TEST(FileAttributes, authorsComeFromTheHelper)
{
    // A minimal PDF whose Info dictionary holds one Author entry, which must come back as a
    // one-entry list.
    const QByteArray pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                           "3 0 obj << /Author (Mary Shelley) >> endobj\n"
                           "trailer << /Root 1 0 R /Info 3 0 R >>\n%%EOF\n";
    EXPECT_EQ(AuthorsOfFile(testsupport::writeFile(QStringLiteral("frank.pdf"), pdf)),
        QStringList {QStringLiteral("Mary Shelley")});
    // An empty file and an empty path both give no authors.
    EXPECT_TRUE(AuthorsOfFile(testsupport::writeFile(QStringLiteral("empty.pdf"), "")).isEmpty());
    EXPECT_TRUE(AuthorsOfFile(QString()).isEmpty());
}

TEST(FileAttributes, applicationsForFileNeverContainTheDefault)
{
    const QString path = testsupport::writeFile(QStringLiteral("readme.txt"), "hello");
    // Registers two desktop entries for text/plain in the home's applications folder, then makes
    // reader the default in mimeapps.list.
    for (const char *id : {"reader.desktop", "writer.desktop"}) {
        testsupport::writeFile(QStringLiteral(".local/share/applications/") + QLatin1String(id),
            "[Desktop Entry]\nType=Application\nName=x\nExec=x %f\nMimeType=text/plain;\n");
    }
    testsupport::writeFile(
        QStringLiteral(".config/mimeapps.list"), "[Default Applications]\ntext/plain=reader.desktop\n");
    QString defaultApplication;
    // The default comes back through the out parameter as a full path and is left out of the
    // returned list, which still holds the other handler.
    const QStringList others = ApplicationsForFile(path, &defaultApplication);
    EXPECT_TRUE(defaultApplication.endsWith(QLatin1String("/reader.desktop")));
    EXPECT_FALSE(others.contains(defaultApplication));
    EXPECT_TRUE(std::any_of(others.begin(), others.end(),
        [](const QString &other) { return other.endsWith(QLatin1String("/writer.desktop")); }));
}

} // namespace
