#pragma once

#include "libraryfixture/TiesRead.h"
#include "metadata/FileMetaBackup.h"
#include "metadata/MetadataQuery.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

// Files in the test's HOME; skips the test where the file system keeps no
// user attributes. Leaves no backup thread, clock or query scope behind.
class MetadataTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString probe = file(QStringLiteral("probe"));
        if (platform::xattr::set(probe, QStringLiteral("probe"), "1") == ENOTSUP)
            GTEST_SKIP() << "the test folder's file system keeps no user attributes";
        libraryfixture::waitForDocumentTies();
    }

    void TearDown() override
    {
        FileMetaBackup::shutDownBackupThread();
        MetadataQueryScope::setRootsProvider({});
        platform::clock::reset();
    }

    static QString file(const QString &name, const QByteArray &content = "content")
    {
        return testsupport::writeFile(QStringLiteral("docs/") + name, content);
    }

    static QStringList attributeNames(const QString &path)
    {
        QStringList names;
        platform::xattr::list(path, &names);
        names.sort();
        return names;
    }

    static QByteArray rawValue(const QString &path, const QString &name)
    {
        QByteArray value;
        platform::xattr::get(path, name, &value, 65536);
        return value;
    }

    // Replaces the file by a copy without attributes, as some programs save.
    static void replaceWithoutAttributes(const QString &path)
    {
        QFile::remove(path);
        QFile replacement(path);
        ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
        replacement.write("saved again");
    }

    static void setClock(int year, int month, int day = 15)
    {
        platform::clock::setFixedNow(QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC));
    }
};

// Every file below the program's FileMeta folder that names `needle`, in
// its name or its content.
inline QStringList fileMetaFilesNaming(const QByteArray &needle)
{
    QStringList found;
    QDirIterator files(platform::paths::applicationSupport() + QStringLiteral("/FileMeta"),
        QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (path.toUtf8().contains(needle) || (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)))
            found.append(path);
    }
    return found;
}
