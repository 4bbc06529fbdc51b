// Whose a tag backup is, on a file system that hands a freed inode to the
// next file made in a folder (ext4): a document keeps its own backups
// through renames, editors' saves and other files taking its old inode, and
// a document that leaves for the SafeBox takes every backup of its own and
// none of another's.
#include "metadata/FileMetaBackup.h"

#include "MetadataTestSupport.h"
#include "metadata/BackupOwner.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <QDirIterator>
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
    // Where the document's file is now; renameFile changes it only once the rename on disk has
    // worked.
    QString path;
    // The URI from uriOf or uriIn, or an empty string for a file outside the library; leave passes
    // it as it stands, empty or not, in the list of URIs.
    QString document;
    // Each read in the checks must give back exactly this one tag, as a list of one.
    QString tag;
};

// What a case leaves behind to check: the documents that stay, those that
// leave for the SafeBox in one move (with the words only they carry), and
// files that must read no tags.
struct Outcome {
    // Each of these must still be named in some backup file after the move, and must read its tag
    // after one more editor save.
    QList<Document> staying;
    // All of these go in a single call to leave, right after the case has run.
    QList<Document> leaving;
    // Words such as titles that only the leaving documents carry; each leaving document is checked
    // against all of them and its own tag, so a word shared with a staying one must not be here.
    QStringList leavingWords;
    // Paths that must read an empty tag list once the leaving documents are gone.
    QStringList untagged;
};

class BackupOwnershipTest : public MetadataTest {
protected:
    // Cases are skipped unless the test folder is on ext4 and reports birth times, since the
    // freed-inode reuse they rely on needs both.
    void SetUp() override
    {
        MetadataTest::SetUp();
        if (IsSkipped())
            return;
        // A throwaway file made in the test folder only to ask its file system two questions.
        const QString probe = file(QStringLiteral("birth probe"));
        // Zero-initialised, so fields the calls leave alone read as zero.
        struct statfs system { };
        struct statx status { };
        // The test needs a file system whose f_type is ext4's magic number, and a failing statfs
        // counts as not ext4.
        if (::statfs(QFile::encodeName(probe).constData(), &system) != 0 || system.f_type != EXT4_SUPER_MAGIC)
            GTEST_SKIP() << "the test folder is not on ext4, whose reuse of freed inodes these cases are about";
        // A statx that succeeds may still omit the birth time, so the returned mask has to include
        // STATX_BTIME as well.
        if (::statx(AT_FDCWD, QFile::encodeName(probe).constData(), 0, STATX_BTIME, &status) != 0
            || !(status.stx_mask & STATX_BTIME))
            GTEST_SKIP() << "the test folder's file system gives no birth times";
        // The probe is removed so it is not one more file in the folder the cases use.
        QFile::remove(probe);
    }

public:
    // A library document's URI, which, as the library's own, names no title.
    static QString uriOf(const QString &name) { return QStringLiteral("doc:p%1").arg(qHash(name)); }

    // A document of the library, tagged through the program.
    static Document tagged(const QString &name, const QString &tag, bool inLibrary = true)
    {
        // Files outside the library get an empty document; library files get the URI made from
        // their name.
        Document made {file(name), inLibrary ? uriOf(name) : QString(), tag};
        // The tag is set through tagAgain, so new and re-tagged documents take the same path into
        // the backups.
        tagAgain(made);
        return made;
    }

    static void tagAgain(const Document &document)
    {
        // The backups learn which document the file is before the tag is set, so the backup
        // written next can record that document.
        FileMetaBackup::fileIsDocument(document.path, document.document);
        EXPECT_FALSE(FileMeta::setUserTags({document.tag}, document.path));
        // The backup is written before the case goes on to rename, save or restart.
        FileMetaBackup::flushBackups();
    }

    // As an editor saves: a new file in the folder, renamed over the old one,
    // which frees the old one's inode and loses its attributes.
    static void editorSave(const QString &path)
    {
        // One temporary name in the document's folder serves every save, so one save's temporary
        // file can take the inode another save has just freed; with two saves in turn, the second
        // one's new file may get the first one's old inode.
        const QString temporary = QFileInfo(path).absolutePath() + QStringLiteral("/.editor-save");
        QFile saved(temporary);
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write("saved by an editor");
        saved.close();
        // The rename swaps the new file in under the old name in one step; a failed ASSERT here
        // only returns from this helper.
        ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
    }

    // As an editor that keeps the original saves: the original renamed to
    // "name~" (its attributes go with it), a new file written at the path.
    static QString keepingOriginalSave(const QString &path)
    {
        // E.g. "e/Diary.pdf" is kept as "e/Diary.pdf~".
        const QString kept = path + u'~';
        // Renaming keeps the inode, so the tags stay on the "~" copy and the new file at the path
        // starts with none.
        EXPECT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
        // The new file is closed when `saved` goes out of scope; the cases ignore the returned
        // path.
        QFile saved(path);
        EXPECT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write("saved by an editor that keeps the original");
        return kept;
    }

    // The process ends and starts again: what the backups know comes back
    // from their folder alone.
    static void restart()
    {
        // Flushing and shutting down the thread come first, so the next reads go through a fresh
        // start.
        stop();
        libraryfixture::waitForDocumentTies();
    }

    static void stop()
    {
        // Flush before shutting the thread down, so anything pending is written while the thread
        // still runs.
        FileMetaBackup::flushBackups();
        FileMetaBackup::shutDownBackupThread();
    }

    // Then the library opens and says which document each file is.
    static void restartWithLibrary(const QList<Document> &documents)
    {
        restart();
        // Path and URI pairs, in the order given, handed over in one libraryOpened call.
        QList<FileMetaBackup::LibraryDocument> library;
        for (const Document &document : documents)
            library.append({document.path, document.document});
        FileMetaBackup::libraryOpened(library);
    }

    // Makes the backups as an earlier version wrote them: no document, no
    // birth time, and nothing known of which document a file is.
    static void makeBackupsEarlier()
    {
        restart();
        // Every backup lives under this folder, in files ending in .fmback.
        const QString folder = platform::paths::applicationSupport() + QStringLiteral("/FileMeta");
        // Without the journal nothing is left of which file is which document.
        QFile::remove(folder + QStringLiteral("/document-ties.journal"));
        QDirIterator backups(folder, {QStringLiteral("*.fmback")}, QDir::Files, QDirIterator::Subdirectories);
        while (backups.hasNext()) {
            const QString backup = backups.next();
            // Each backup is a property list whose top level is a map.
            QVariantMap record = platform::plist::readFile(backup).value.toMap();
            // Earlier backups had no document key.
            record.remove(QStringLiteral("bu_document"));
            // A backup whose alias cannot be read keeps that alias unchanged; the others are
            // rewritten with a zero birth time.
            if (auto alias = backupowner::readAlias(record.value(QStringLiteral("bu_alias")).toByteArray())) {
                alias->identity.birthNanoseconds = 0;
                record.insert(QStringLiteral("bu_alias"), backupowner::aliasDataFor(alias->path, alias->identity));
            }
            // Rewritten in XML, in place of the original.
            ASSERT_TRUE(platform::plist::writeFile(backup, record, platform::plist::Format::Xml));
        }
    }

    // The library erases the document (its Trash emptied).
    static void erase(const Document &document)
    {
        // The file goes first, then the backups are told its document has left.
        ASSERT_TRUE(QFile::remove(document.path));
        FileMetaBackup::documentsLeft({document.document});
    }

    // Reads the file's tags without the restore step that getUserTags may run, so a check right
    // after a restore sees only what is on the file.
    static QStringList tagsOnFile(const Document &document) { return FileMeta::getUserTagsNoRestore(document.path); }

    // A document of the library whose store is `store`, as its URI names it.
    static QString uriIn(const QString &store, int key)
    {
        return QStringLiteral("x-coredata://%1/DBFileInfo/p%2").arg(store).arg(key);
    }

    // A file that is no document the backups know, made at `path`.
    static void newcomerAt(const QString &path)
    {
        // Anything at the path goes first, so what stands there afterwards is a new file; in the
        // cases that call this, the old file has already been renamed away.
        QFile::remove(path);
        QFile newcomer(path);
        ASSERT_TRUE(newcomer.open(QIODevice::WriteOnly));
        // The file is closed when `newcomer` goes out of scope.
        newcomer.write("a new file");
    }

    // Cuts the tie journal `bytes` into its last line, as a power cut may
    // leave it; false when the line is shorter.
    static bool tearJournalsLastLine(qsizetype bytes)
    {
        QFile journal(platform::paths::applicationSupport() + QStringLiteral("/FileMeta/document-ties.journal"));
        if (!journal.open(QIODevice::ReadWrite))
            return false;
        const QByteArray whole = journal.readAll();
        // The search starts one byte before the end, so a trailing newline is passed over and the
        // newline found is the one before the last line; +1 is that line's start, or 0 with a
        // single line. E.g. "a\nbc\n" (size 5) finds index 1, so lastLine is 2.
        const qsizetype lastLine = whole.lastIndexOf('\n', whole.size() - 2) + 1;
        // Keeping `bytes` must leave part of the line cut off; with lastLine 2 and size 5, bytes 1
        // and 2 tear to sizes 3 and 4, and bytes 3 gives false, since only the newline would be
        // dropped.
        if (lastLine + bytes >= whole.size())
            return false;
        // Truncating in place leaves the first `bytes` bytes of the last line, as a power cut
        // might.
        return journal.resize(lastLine + bytes);
    }

    // The file a watched folder's document was renamed to, saved by an
    // editor, and a newcomer at its earlier name: the document reads its
    // own tags, the newcomer none.
    static void expectRenamedOneTaggedAndNewcomerNot(const Document &renamed, const QString &earlier)
    {
        // The save's new file may take an inode the newcomer or the rename freed; the newcomer at
        // the earlier name must still read nothing, and the renamed file only its own tag.
        editorSave(renamed.path);
        EXPECT_TRUE(FileMeta::getUserTags(earlier).isEmpty());
        EXPECT_EQ(FileMeta::getUserTags(renamed.path), QStringList {renamed.tag});
    }

    static void renameFile(Document &document, const QString &to)
    {
        // The path is updated only after the rename has worked; a failed ASSERT returns from this
        // helper alone.
        ASSERT_TRUE(QFile::rename(document.path, to));
        document.path = to;
    }

    static QString beside(const Document &document, const QString &name)
    {
        // A path with the given name in the document's folder.
        return QFileInfo(document.path).absolutePath() + u'/' + name;
    }

    static void leave(const QList<Document> &documents)
    {
        // Paths and URIs are parallel lists in the same order, so item N of each is one document.
        QStringList paths;
        QStringList uris;
        for (const Document &document : documents) {
            paths.append(document.path);
            uris.append(document.document);
        }
        // What is leaving is worked out while the files still exist; only after they are removed
        // are the backups told to forget it, and the checks then read the flushed backups.
        const QList<FileMetaBackup::LeavingFile> leaving = FileMetaBackup::filesLeaving(paths, uris);
        // With no leaving documents, nothing is removed here.
        for (const QString &path : std::as_const(paths))
            ASSERT_TRUE(QFile::remove(path));
        FileMetaBackup::forgetFiles(leaving);
        FileMetaBackup::flushBackups();
    }
};

// The name shows up in SCOPED_TRACE, so a failure says which case it came from.
struct OwnershipCase {
    const char *name;
    // Sets up the case's files and returns what the test body checks.
    std::function<Outcome()> run;
};

// Many documents in one folder, tagged, each with a tag of its own.
QList<Document> taggedDocuments(const QString &prefix, int count)
{
    // E.g. ("Saved", 100) makes "many/Saved 0.pdf" through "many/Saved 99.pdf", all in one folder.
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
        // Each case starts from an empty backup folder and an empty documents folder, which the
        // test body clears before every run.
        return {
            {"two documents saved by an editor in turn",
                [] {
                    const Document first = tagged(QStringLiteral("pair/First Letter.pdf"), QStringLiteral("first-tag"));
                    const Document second
                        = tagged(QStringLiteral("pair/Second Letter.pdf"), QStringLiteral("second-tag"));
                    // The two saves share one temporary name, so the second save can land on the
                    // inode the first freed.
                    editorSave(first.path);
                    editorSave(second.path);
                    return Outcome {{first, second}, {}, {}, {}};
                }},
            {"a hundred in a folder each saved by an editor",
                [] {
                    // A hundred saves in turn in one folder, so freed inodes are taken again and
                    // again.
                    const QList<Document> documents = taggedDocuments(QStringLiteral("Saved"), 100);
                    for (const Document &document : documents)
                        editorSave(document.path);
                    return Outcome {documents, {}, {}, {}};
                }},
            {"renamed by the program, saved, tagged again and moved in",
                [] {
                    // The staying note shares the folder with the ledger, so its backups sit
                    // beside the leaving one's.
                    const Document staying = tagged(QStringLiteral("r/Staying Note.pdf"), QStringLiteral("note-tag"));
                    Document moving = tagged(QStringLiteral("r/Earlier Ledger.pdf"), QStringLiteral("ledger-tag"));
                    const QString renamed = beside(moving, QStringLiteral("Current Ledger.pdf"));
                    const QString earlier = moving.path;
                    renameFile(moving, renamed);
                    // The backups are told of this rename, unlike the user's rename in the next
                    // case.
                    FileMetaBackup::fileRenamed(earlier, renamed);
                    FileMetaBackup::flushBackups();
                    editorSave(moving.path);
                    tagAgain(moving);
                    // "Ledger" is in both the earlier and the current title, so one word covers
                    // both names.
                    return Outcome {{staying}, {moving}, {QStringLiteral("Ledger")}, {}};
                }},
            {"renamed by the user, saved, tagged again and moved in",
                [] {
                    const Document staying = tagged(QStringLiteral("u/Staying Memo.pdf"), QStringLiteral("memo-tag"));
                    Document moving = tagged(QStringLiteral("u/First Draft.pdf"), QStringLiteral("draft-tag"));
                    // No fileRenamed call: the backups get no word of this rename, so both titles
                    // must leave with the document.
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
                    // file() is called only to get folder y; its path is used for the folder
                    // alone.
                    renameFile(moving,
                        QFileInfo(file(QStringLiteral("y/other.pdf"))).absolutePath()
                            + QStringLiteral("/Secret Plan.pdf"));
                    // A new file at the first path must not take the moved document's tags.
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
                    // The staying invoice is saved first, so the receipt's save may take its freed
                    // inode.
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
                    // Re-tagged in the new folder, so backups exist under both folders.
                    tagAgain(moving);
                    return Outcome {{}, {moving}, {QStringLiteral("Travel Plan")}, {}};
                }},
            {"the same title in two folders",
                [] {
                    const Document staying = tagged(QStringLiteral("t1/Report.pdf"), QStringLiteral("kept-report-tag"));
                    const Document moving = tagged(QStringLiteral("t2/Report.pdf"), QStringLiteral("gone-report-tag"));
                    // No leaving words: "Report" is in both titles, so only the tags tell the two
                    // apart.
                    return Outcome {{staying}, {moving}, {}, {}};
                }},
            {"a hard link beside it",
                [] {
                    const Document staying = tagged(QStringLiteral("h/Linked A.pdf"), QStringLiteral("a-tag"));
                    const QString link = beside(staying, QStringLiteral("Linked B.pdf"));
                    // A hard link shares the inode and so its attributes; each tagging below
                    // replaces the tag on both names.
                    EXPECT_EQ(
                        ::link(QFile::encodeName(staying.path).constData(), QFile::encodeName(link).constData()), 0);
                    const Document moving {link, uriOf(QStringLiteral("Linked B")), QStringLiteral("b-tag")};
                    // The staying one is tagged last, so the shared inode ends up carrying a-tag,
                    // and leave then removes only the link's name.
                    tagAgain(moving);
                    tagAgain(staying);
                    return Outcome {{staying}, {moving}, {QStringLiteral("Linked B")}, {}};
                }},
            {"files outside the library, the same title in two folders",
                [] {
                    // Both are outside the library, with empty documents, so only path and file
                    // identity tell them apart.
                    const Document staying
                        = tagged(QStringLiteral("o1/Outside.pdf"), QStringLiteral("kept-outside-tag"), false);
                    const Document moving
                        = tagged(QStringLiteral("o2/Outside.pdf"), QStringLiteral("gone-outside-tag"), false);
                    return Outcome {{staying}, {moving}, {}, {}};
                }},
            {"saved by an editor that keeps the original as \"name~\", read in the same run",
                [] {
                    const Document kept = tagged(QStringLiteral("e/Diary.pdf"), QStringLiteral("diary-tag"));
                    // The "~" copy keeps the old inode and tags; the new file at the path has none
                    // until they are brought back.
                    keepingOriginalSave(kept.path);
                    EXPECT_EQ(FileMeta::getUserTags(kept.path), QStringList {kept.tag});
                    return Outcome {{kept}, {}, {}, {}};
                }},
            {"saved keeping the original as \"name~\", read after a restart",
                [] {
                    const Document kept = tagged(QStringLiteral("e/Journal.pdf"), QStringLiteral("journal-tag"));
                    keepingOriginalSave(kept.path);
                    // The read comes after a restart, from what the backup folder alone holds.
                    restart();
                    EXPECT_EQ(FileMeta::getUserTags(kept.path), QStringList {kept.tag});
                    return Outcome {{kept}, {}, {}, {}};
                }},
            {"saved keeping the original as \"name~\", then the bulk restore after a restart",
                [] {
                    const Document kept = tagged(QStringLiteral("e/Minutes.pdf"), QStringLiteral("minutes-tag"));
                    keepingOriginalSave(kept.path);
                    restart();
                    QDirIterator backups(platform::paths::applicationSupport() + QStringLiteral("/FileMeta"),
                        {QStringLiteral("*.fmback")}, QDir::Files, QDirIterator::Subdirectories);
                    // Each backup is offered to the bulk restore in turn, and tagsOnFile then
                    // reads what it put on the file.
                    while (backups.hasNext())
                        FileMetaBackup::restoreMetadataFromBackupFileIfNeeded(backups.next());
                    EXPECT_EQ(tagsOnFile(kept), QStringList {kept.tag});
                    return Outcome {{kept}, {}, {}, {}};
                }},
            {"saved keeping the original as \"name~\", then the live repair after a restart",
                [] {
                    const Document kept = tagged(QStringLiteral("e/Agenda.pdf"), QStringLiteral("agenda-tag"));
                    keepingOriginalSave(kept.path);
                    restart();
                    // The live repair is handed only this path, in the second list.
                    FileMetaBackup::updatedLiveRepairQuery({}, {kept.path}, {});
                    EXPECT_EQ(tagsOnFile(kept), QStringList {kept.tag});
                    return Outcome {{kept}, {}, {}, {}};
                }},
            {"renamed by the program onto the name of a deleted document's backup, saved, read after a restart",
                [] {
                    const Document deleted = tagged(QStringLiteral("s/Scan.pdf"), QStringLiteral("deleted-scan-tag"));
                    Document renamed = tagged(QStringLiteral("s/Scan 2.pdf"), QStringLiteral("kept-scan-tag"));
                    // The deleted scan's backups are still under "s/Scan.pdf" when the other file
                    // takes that name.
                    erase(deleted);
                    const QString earlier = renamed.path;
                    renameFile(renamed, deleted.path);
                    FileMetaBackup::fileRenamed(earlier, renamed.path);
                    FileMetaBackup::flushBackups();
                    editorSave(renamed.path);
                    restart();
                    EXPECT_EQ(FileMeta::getUserTags(renamed.path), QStringList {renamed.tag});
                    // After the restart, nothing may still name the erased document's tag.
                    EXPECT_TRUE(fileMetaFilesNaming(deleted.tag.toUtf8()).isEmpty());
                    return Outcome {{renamed}, {}, {}, {}};
                }},
            {"backups of an earlier version, renamed by the user, saved, tagged again and moved in",
                [] {
                    const Document staying = tagged(QStringLiteral("v/Staying Card.pdf"), QStringLiteral("card-tag"));
                    Document moving = tagged(QStringLiteral("v/Old Title.pdf"), QStringLiteral("title-tag"));
                    // The backups lose document, birth time and journal, then the library says
                    // which file is which document.
                    makeBackupsEarlier();
                    restartWithLibrary({staying, moving});
                    renameFile(moving, beside(moving, QStringLiteral("New Title.pdf")));
                    // The watched folder's sync tells the library, which tells the backups.
                    FileMetaBackup::fileIsDocument(moving.path, moving.document);
                    editorSave(moving.path);
                    tagAgain(moving);
                    return Outcome {
                        {staying}, {moving}, {QStringLiteral("Old Title"), QStringLiteral("New Title")}, {}};
                }},
            {"backups of an earlier version, two documents saved in turn",
                [] {
                    const Document first = tagged(QStringLiteral("w/First Page.pdf"), QStringLiteral("first-page"));
                    const Document second = tagged(QStringLiteral("w/Second Page.pdf"), QStringLiteral("second-page"));
                    makeBackupsEarlier();
                    restartWithLibrary({first, second});
                    editorSave(first.path);
                    editorSave(second.path);
                    // A second restart, so the reads come from the rewritten backups alone.
                    restart();
                    EXPECT_EQ(FileMeta::getUserTags(first.path), QStringList {first.tag});
                    EXPECT_EQ(FileMeta::getUserTags(second.path), QStringList {second.tag});
                    return Outcome {{first, second}, {}, {}, {}};
                }},
            {"a document erased from the library and a new document at its path",
                [] {
                    const Document erased = tagged(QStringLiteral("n/Contract.pdf"), QStringLiteral("erased-tag"));
                    // The file and its document are gone before another file is made at the same
                    // path.
                    erase(erased);
                    // Different content and a URI of its own, so the same path is a different
                    // document.
                    const Document newcomer {file(QStringLiteral("n/Contract.pdf"), "another document"),
                        uriOf(QStringLiteral("another Contract")), QStringLiteral("unused")};
                    FileMetaBackup::fileIsDocument(newcomer.path, newcomer.document);
                    restart();
                    return Outcome {{}, {}, {}, {newcomer.path}};
                }},
            {"renamed in a watched folder as the sync tells it, saved by an editor, a newcomer at its earlier name",
                [] {
                    Document renamed = tagged(QStringLiteral("wf/Report.pdf"), QStringLiteral("report-tag"));
                    const QString earlier = renamed.path;
                    renameFile(renamed, beside(renamed, QStringLiteral("Report final.pdf")));
                    // The document is given under its new path before the rename is reported.
                    FileMetaBackup::fileIsDocument(renamed.path, renamed.document);
                    FileMetaBackup::fileRenamed(earlier, renamed.path);
                    FileMetaBackup::flushBackups();
                    newcomerAt(earlier);
                    // Checked once in this run and again after a restart with the library.
                    expectRenamedOneTaggedAndNewcomerNot(renamed, earlier);
                    restartWithLibrary({renamed});
                    expectRenamedOneTaggedAndNewcomerNot(renamed, earlier);
                    return Outcome {{renamed}, {}, {}, {earlier}};
                }},
            {"known at its new name only, its backups under the earlier one, and a newcomer there",
                [] {
                    Document renamed = tagged(QStringLiteral("wk/Offer.pdf"), QStringLiteral("offer-tag"));
                    const QString earlier = renamed.path;
                    renameFile(renamed, beside(renamed, QStringLiteral("Offer signed.pdf")));
                    // No fileRenamed here: the backups were written under the earlier name only.
                    FileMetaBackup::fileIsDocument(renamed.path, renamed.document);
                    newcomerAt(earlier);
                    expectRenamedOneTaggedAndNewcomerNot(renamed, earlier);
                    restart();
                    // The second check comes after a restart without the library.
                    expectRenamedOneTaggedAndNewcomerNot(renamed, earlier);
                    return Outcome {{renamed}, {}, {}, {earlier}};
                }},
            {"the tie journal torn at every byte of its last line, then a start and a rename",
                [] {
                    Document renamed;
                    // Each pass starts from nothing and tears one more byte, until
                    // tearJournalsLastLine gives false and the case returns.
                    for (qsizetype bytes = 1;; ++bytes) {
                        SCOPED_TRACE(bytes);
                        // The backup thread stops before both folders are removed, as in the test
                        // body.
                        FileMetaBackup::shutDownBackupThread();
                        QDir(platform::paths::applicationSupport() + QStringLiteral("/FileMeta")).removeRecursively();
                        QDir(QDir::homePath() + QStringLiteral("/docs")).removeRecursively();
                        renamed = tagged(QStringLiteral("j/Ledger.pdf"), QStringLiteral("ledger-tag"));
                        const QString earlier = renamed.path;
                        // The journal is torn while the thread is stopped, and the start that
                        // follows reads it torn.
                        stop();
                        const bool torn = tearJournalsLastLine(bytes);
                        libraryfixture::waitForDocumentTies();
                        // Once the whole line but its newline would go, this pass's document ends
                        // the case as one that stays, with an untorn journal.
                        if (!torn)
                            return Outcome {{renamed}, {}, {}, {}};
                        renameFile(renamed, beside(renamed, QStringLiteral("Ledger 2026.pdf")));
                        FileMetaBackup::fileRenamed(earlier, renamed.path);
                        // The rename is reported, then a restart, so the torn journal and the
                        // rename meet on the next start.
                        restart();
                        newcomerAt(earlier);
                        expectRenamedOneTaggedAndNewcomerNot(renamed, earlier);
                        restartWithLibrary({renamed});
                        expectRenamedOneTaggedAndNewcomerNot(renamed, earlier);
                    }
                }},
            {"a second library's file where the first one's was, read during and after its opening read",
                [] {
                    // A document of store FIRST, tagged without the fileIsDocument step of
                    // tagged().
                    const Document first {file(QStringLiteral("l/Scan.pdf")), uriIn(QStringLiteral("FIRST"), 1),
                        QStringLiteral("first-library-tag")};
                    tagAgain(first);
                    restart();
                    // The new file is read while the second library is still opening, before it
                    // says which file is which.
                    FileMetaBackup::libraryOpening(QStringLiteral("SECOND"));
                    newcomerAt(first.path);
                    EXPECT_TRUE(FileMeta::getUserTags(first.path).isEmpty());
                    const Document second {first.path, uriIn(QStringLiteral("SECOND"), 1), QStringLiteral("unused")};
                    // The second library's own key 1 names the same path, but it is not the first
                    // library's key 1.
                    FileMetaBackup::libraryOpened({{second.path, second.document}});
                    editorSave(second.path);
                    // Even after the save the file must read nothing, though the path held
                    // first-library-tag.
                    EXPECT_TRUE(FileMeta::getUserTags(second.path).isEmpty());
                    return Outcome {{}, {}, {}, {second.path}};
                }},
            {"a copy of the library handing a lost document's key to a new one",
                [] {
                    const QString store = QStringLiteral("COPIED");
                    const Document kept {
                        file(QStringLiteral("c/Kept.pdf")), uriIn(store, 1), QStringLiteral("kept-copy-tag")};
                    const Document lost {
                        file(QStringLiteral("c/Lost.pdf")), uriIn(store, 2), QStringLiteral("lost-copy-tag")};
                    tagAgain(kept);
                    tagAgain(lost);
                    // The lost file goes, but its key 2 is still in its backups.
                    EXPECT_TRUE(QFile::remove(lost.path));
                    // The copy, made before the lost document, opens.
                    restart();
                    // The copy knows only the kept document, so key 2 is free to be given to a new
                    // file.
                    FileMetaBackup::libraryOpening(store);
                    FileMetaBackup::libraryOpened({{kept.path, kept.document}});
                    // The new file takes the lost document's URI and must not get lost-copy-tag.
                    const Document reusing {file(QStringLiteral("c/New.pdf")), lost.document, QStringLiteral("unused")};
                    FileMetaBackup::fileIsDocument(reusing.path, reusing.document);
                    EXPECT_TRUE(FileMeta::getUserTags(reusing.path).isEmpty());
                    restart();
                    FileMetaBackup::libraryOpening(store);
                    // On the next start the copy lists the new file under that key, and the read
                    // must still be empty.
                    FileMetaBackup::libraryOpened({{kept.path, kept.document}, {reusing.path, reusing.document}});
                    EXPECT_TRUE(FileMeta::getUserTags(reusing.path).isEmpty());
                    return Outcome {{kept}, {}, {}, {reusing.path}};
                }},
            {"moved as the library told it, and a new document tagged at its earlier path",
                [] {
                    Document moved = tagged(QStringLiteral("k/Notes.pdf"), QStringLiteral("moved-notes-tag"));
                    const QString earlier = moved.path;
                    renameFile(moved, beside(moved, QStringLiteral("Notes moved.pdf")));
                    // The library gives the new path; no rename is reported.
                    FileMetaBackup::fileIsDocument(moved.path, moved.document);
                    const Document newcomer {file(QStringLiteral("k/Notes.pdf"), "another document"),
                        uriOf(QStringLiteral("another Notes")), QStringLiteral("new-notes-tag")};
                    // The new document must land exactly on the moved one's earlier path.
                    EXPECT_EQ(newcomer.path, earlier);
                    tagAgain(newcomer);
                    restart();
                    // Both stay, each with a tag of its own.
                    return Outcome {{moved, newcomer}, {}, {}, {}};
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
    // Every case runs in this one test, each from a cleared state.
    for (const OwnershipCase &row : cases()) {
        SCOPED_TRACE(row.name);
        // The thread stops before the backup folder is removed, then the documents folder is
        // cleared.
        FileMetaBackup::shutDownBackupThread();
        QDir(platform::paths::applicationSupport() + QStringLiteral("/FileMeta")).removeRecursively();
        QDir(QDir::homePath() + QStringLiteral("/docs")).removeRecursively();
        const Outcome outcome = row.run();
        // The leaving documents go in one move, even when there are none.
        leave(outcome.leaving);

        for (const Document &gone : outcome.leaving) {
            // The case's leaving words plus this document's own tag.
            QStringList words = outcome.leavingWords;
            words << gone.tag;
            for (const QString &word : std::as_const(words)) {
                // Any file that still names the word is listed in the failure message.
                const QStringList naming = fileMetaFilesNaming(word.toUtf8());
                EXPECT_TRUE(naming.isEmpty()) << word.toStdString() << " in " << naming.join(u'\n').toStdString();
            }
        }
        // None of these paths may read a tag after the move.
        for (const QString &path : outcome.untagged)
            EXPECT_TRUE(FileMeta::getUserTags(path).isEmpty()) << path.toStdString();
        // Saved by an editor again in turn, then read: each gets its own
        // tags back, from its own backup.
        for (const Document &kept : outcome.staying) {
            // Each staying tag must still be named somewhere before the save that follows.
            EXPECT_FALSE(fileMetaFilesNaming(kept.tag.toUtf8()).isEmpty()) << kept.path.toStdString();
            // Every save is done before any read, so later saves can take inodes earlier ones
            // freed.
            editorSave(kept.path);
        }
        // Each staying document must read back exactly its own tag.
        for (const Document &kept : outcome.staying)
            EXPECT_EQ(FileMeta::getUserTags(kept.path), QStringList {kept.tag}) << kept.path.toStdString();
    }
}

} // namespace
