/*
 * Checks keepUploadedFile, which stores a received file in the same folder under the base name
 * taken from the Name parameter. Any directory parts of the name are dropped. A name that is
 * already taken gets the next free number, and the older file is left as it was. Names that leave
 * no usable base name are refused: the result is empty, an error is set, and the received file
 * stays where it was.
 */
#include "sharing/UploadedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sharing;

namespace {

// An open failure is not checked; the path is returned either way.
QString makeFile(const QDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

TEST(UploadedFileTest, KeepsOnlyTheBaseNameAndNeverReplaces)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    makeFile(folder, QStringLiteral("report.pdf"), "older");
    struct Case {
        QString name;
        QString expected;
    };
    // The cases depend on their order. report.pdf exists, so it becomes "report 2.pdf". The second
    // name also has the base report.pdf, so it becomes "report 3.pdf". "/tmp/notes" is still free
    // as "notes", and "notes" then becomes "notes 2".
    const Case cases[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("report 2.pdf")},
        {QStringLiteral("../../etc/report.pdf"), QStringLiteral("report 3.pdf")},
        {QStringLiteral("/tmp/notes"), QStringLiteral("notes")},
        {QStringLiteral("notes"), QStringLiteral("notes 2")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name.toStdString());
        // Each received file holds its case's name, so the kept file shows which case produced it.
        const QString received = makeFile(folder, QStringLiteral("0A1B"), testCase.name.toUtf8());
        QString error;
        const QString kept = keepUploadedFile(received, {{QStringLiteral("Name"), testCase.name}}, &error);
        EXPECT_EQ(kept, folder.filePath(testCase.expected)) << error.toStdString();
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), testCase.name.toUtf8());
    }
    QFile older(folder.filePath(QStringLiteral("report.pdf")));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("older"));

    // Empty, "..", "folder/" and "." all leave no base name to keep.
    for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral("folder/"), QStringLiteral(".")}) {
        const QString received = makeFile(folder, QStringLiteral("0A1C"), "x");
        QString error;
        EXPECT_TRUE(keepUploadedFile(received, {{QStringLiteral("Name"), bad}}, &error).isEmpty()) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QFile::exists(received));
    }
}

} // namespace
