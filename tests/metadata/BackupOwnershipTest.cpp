// Whose a tag backup is, on a file system that hands a freed inode to the
// next file made in a folder (ext4): a document keeps its own backups
// through renames, editors' saves and other files taking its old inode, and
// a document that leaves for the SafeBox takes every backup of its own and
// none of another's.
#include "metadata/FileMetaBackup.h"

#include "MetadataTestSupport.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/Paths.h"

#include <QFileInfo>

#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// One document of a case: its file, the library document it is (empty for
// a file written outside the library) and the one tag it carries.
struct Document {
    QString path;
    QString document;
    QString tag;
};

// What a case leaves behind to check: the documents that stay, those that
// leave for the SafeBox in one move (with the words only they carry), and
// files that must read no tags.
struct Outcome {
    QList<Document> staying;
    QList<Document> leaving;
    QStringList leavingWords;
    QStringList untagged;
};

class BackupOwnershipTest : public MetadataTest {
protected:
    void SetUp() override
    {
        MetadataTest::SetUp();
        if (IsSkipped())
            return;
        const QString probe = file(QStringLiteral("birth probe"));
        struct statfs system { };
        struct statx status { };
        if (::statfs(QFile::encodeName(probe).constData(), &system) != 0 || system.f_type != EXT4_SUPER_MAGIC)
            GTEST_SKIP() << "the test folder is not on ext4, whose reuse of freed inodes these cases are about";
        if (::statx(AT_FDCWD, QFile::encodeName(probe).constData(), 0, STATX_BTIME, &status) != 0
            || !(status.stx_mask & STATX_BTIME))
            GTEST_SKIP() << "the test folder's file system gives no birth times";
        QFile::remove(probe);
    }

public:
    // A document of the library, tagged through the program.
    static Document tagged(const QString &name, const QString &tag, bool inLibrary = true)
    {
        Document made {file(name), inLibrary ? QStringLiteral("doc:") + name : QString(), tag};
        tagAgain(made);
        return made;
    }

    static void tagAgain(const Document &document)
    {
        FileMetaBackup::fileIsDocument(document.path, document.document);
        EXPECT_FALSE(FileMeta::setUserTags({document.tag}, document.path));
        FileMetaBackup::flushBackups();
    }

    // As an editor saves: a new file in the folder, renamed over the old one,
    // which frees the old one's inode and loses its attributes.
    static void editorSave(const QString &path)
    {
        const QString temporary = QFileInfo(path).absolutePath() + QStringLiteral("/.editor-save");
        QFile saved(temporary);
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write("saved by an editor");
        saved.close();
        ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
    }

    static void renameFile(Document &document, const QString &to)
    {
        ASSERT_TRUE(QFile::rename(document.path, to));
        document.path = to;
    }

    static QString beside(const Document &document, const QString &name)
    {
        return QFileInfo(document.path).absolutePath() + u'/' + name;
    }

    static void leave(const QList<Document> &documents)
    {
        QStringList paths;
        QStringList uris;
        for (const Document &document : documents) {
            paths.append(document.path);
            uris.append(document.document);
        }
        const QList<FileMetaBackup::LeavingFile> leaving = FileMetaBackup::filesLeaving(paths, uris);
        for (const QString &path : std::as_const(paths))
            ASSERT_TRUE(QFile::remove(path));
        FileMetaBackup::forgetFiles(leaving);
        FileMetaBackup::flushBackups();
    }
};

struct OwnershipCase {
    const char *name;
    std::function<Outcome()> run;
};

// Many documents in one folder, tagged, each with a tag of its own.
QList<Document> taggedDocuments(const QString &prefix, int count)
{
    QList<Document> documents;
    for (int index = 0; index < count; ++index)
        documents.append(BackupOwnershipTest::tagged(QStringLiteral("many/%1 %2.pdf").arg(prefix).arg(index),
            QStringLiteral("%1-tag-%2").arg(prefix).arg(index, 3, 10, QLatin1Char('0'))));
    return documents;
}

class BackupOwnershipCases : public BackupOwnershipTest {
public:
    static QList<OwnershipCase> cases()
    {
        return {
            {"two documents saved by an editor in turn",
                [] {
                    const Document first = tagged(QStringLiteral("pair/First Letter.pdf"), QStringLiteral("first-tag"));
                    const Document second
                        = tagged(QStringLiteral("pair/Second Letter.pdf"), QStringLiteral("second-tag"));
                    editorSave(first.path);
                    editorSave(second.path);
                    return Outcome {{first, second}, {}, {}, {}};
                }},
            {"a hundred in a folder each saved by an editor",
                [] {
                    const QList<Document> documents = taggedDocuments(QStringLiteral("Saved"), 100);
                    for (const Document &document : documents)
                        editorSave(document.path);
                    return Outcome {documents, {}, {}, {}};
                }},
            {"renamed by the program, saved, tagged again and moved in",
                [] {
                    const Document staying = tagged(QStringLiteral("r/Staying Note.pdf"), QStringLiteral("note-tag"));
                    Document moving = tagged(QStringLiteral("r/Earlier Ledger.pdf"), QStringLiteral("ledger-tag"));
                    const QString renamed = beside(moving, QStringLiteral("Current Ledger.pdf"));
                    const QString earlier = moving.path;
                    renameFile(moving, renamed);
                    FileMetaBackup::fileRenamed(earlier, renamed);
                    FileMetaBackup::flushBackups();
                    editorSave(moving.path);
                    tagAgain(moving);
                    return Outcome {{staying}, {moving}, {QStringLiteral("Ledger")}, {}};
                }},
            {"renamed by the user, saved, tagged again and moved in",
                [] {
                    const Document staying = tagged(QStringLiteral("u/Staying Memo.pdf"), QStringLiteral("memo-tag"));
                    Document moving = tagged(QStringLiteral("u/First Draft.pdf"), QStringLiteral("draft-tag"));
                    renameFile(moving, beside(moving, QStringLiteral("Final Text.pdf")));
                    editorSave(moving.path);
                    tagAgain(moving);
                    return Outcome {
                        {staying}, {moving}, {QStringLiteral("First Draft"), QStringLiteral("Final Text")}, {}};
                }},
            {"moved away, then a newcomer at its first path",
                [] {
                    Document moving = tagged(QStringLiteral("x/Secret Plan.pdf"), QStringLiteral("secret"));
                    const QString first = moving.path;
                    renameFile(moving,
                        QFileInfo(file(QStringLiteral("y/other.pdf"))).absolutePath()
                            + QStringLiteral("/Secret Plan.pdf"));
                    QFile newcomer(first);
                    EXPECT_TRUE(newcomer.open(QIODevice::WriteOnly));
                    newcomer.write("a new file");
                    newcomer.close();
                    return Outcome {{}, {moving}, {QStringLiteral("Secret Plan")}, {first}};
                }},
            {"its freed inode taken by the leaving one",
                [] {
                    const Document staying
                        = tagged(QStringLiteral("i/Staying Invoice.pdf"), QStringLiteral("invoice-tag"));
                    const Document moving
                        = tagged(QStringLiteral("i/Leaving Receipt.pdf"), QStringLiteral("receipt-tag"));
                    editorSave(staying.path);
                    editorSave(moving.path);
                    return Outcome {{staying}, {moving}, {QStringLiteral("Leaving Receipt")}, {}};
                }},
            {"backed up before a move to another folder",
                [] {
                    Document moving = tagged(QStringLiteral("m1/Travel Plan.pdf"), QStringLiteral("travel-tag"));
                    renameFile(moving,
                        QFileInfo(file(QStringLiteral("m2/x.pdf"))).absolutePath()
                            + QStringLiteral("/Travel Plan.pdf"));
                    tagAgain(moving);
                    return Outcome {{}, {moving}, {QStringLiteral("Travel Plan")}, {}};
                }},
            {"the same title in two folders",
                [] {
                    const Document staying = tagged(QStringLiteral("t1/Report.pdf"), QStringLiteral("kept-report-tag"));
                    const Document moving = tagged(QStringLiteral("t2/Report.pdf"), QStringLiteral("gone-report-tag"));
                    return Outcome {{staying}, {moving}, {}, {}};
                }},
            {"a hard link beside it",
                [] {
                    const Document staying = tagged(QStringLiteral("h/Linked A.pdf"), QStringLiteral("a-tag"));
                    const QString link = beside(staying, QStringLiteral("Linked B.pdf"));
                    EXPECT_EQ(
                        ::link(QFile::encodeName(staying.path).constData(), QFile::encodeName(link).constData()), 0);
                    const Document moving {link, QStringLiteral("doc:Linked B"), QStringLiteral("b-tag")};
                    tagAgain(moving);
                    tagAgain(staying);
                    return Outcome {{staying}, {moving}, {QStringLiteral("Linked B")}, {}};
                }},
            {"files outside the library, the same title in two folders",
                [] {
                    const Document staying
                        = tagged(QStringLiteral("o1/Outside.pdf"), QStringLiteral("kept-outside-tag"), false);
                    const Document moving
                        = tagged(QStringLiteral("o2/Outside.pdf"), QStringLiteral("gone-outside-tag"), false);
                    return Outcome {{staying}, {moving}, {}, {}};
                }},
            {"a hundred leaving beside a hundred staying",
                [] {
                    const QList<Document> all = taggedDocuments(QStringLiteral("Mixed"), 200);
                    Outcome outcome;
                    for (qsizetype index = 0; index < all.size(); ++index)
                        (index % 2 ? outcome.leaving : outcome.staying).append(all[index]);
                    return outcome;
                }},
        };
    }
};

TEST_F(BackupOwnershipCases, EachDocumentKeepsItsOwnBackupsAndALeavingOneTakesAllOfItsOwn)
{
    for (const OwnershipCase &row : cases()) {
        SCOPED_TRACE(row.name);
        FileMetaBackup::shutDownBackupThread();
        QDir(platform::paths::applicationSupport() + QStringLiteral("/FileMeta")).removeRecursively();
        QDir(QDir::homePath() + QStringLiteral("/docs")).removeRecursively();
        const Outcome outcome = row.run();
        leave(outcome.leaving);

        for (const Document &gone : outcome.leaving) {
            QStringList words = outcome.leavingWords;
            words << gone.tag;
            for (const QString &word : std::as_const(words)) {
                const QStringList naming = fileMetaFilesNaming(word.toUtf8());
                EXPECT_TRUE(naming.isEmpty()) << word.toStdString() << " in " << naming.join(u'\n').toStdString();
            }
        }
        for (const QString &path : outcome.untagged)
            EXPECT_TRUE(FileMeta::getUserTags(path).isEmpty()) << path.toStdString();
        // Saved by an editor again in turn, then read: each gets its own
        // tags back, from its own backup.
        for (const Document &kept : outcome.staying) {
            EXPECT_FALSE(fileMetaFilesNaming(kept.tag.toUtf8()).isEmpty()) << kept.path.toStdString();
            editorSave(kept.path);
        }
        for (const Document &kept : outcome.staying)
            EXPECT_EQ(FileMeta::getUserTags(kept.path), QStringList {kept.tag}) << kept.path.toStdString();
    }
}

} // namespace
