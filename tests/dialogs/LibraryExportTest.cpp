/*
 * Exercises the library export end to end through the ExportLibraryTest fixture. node() and
 * document() build collections, folders and files, and exportLibrary() or exportWith() run one
 * export into target, returning an ExportOutcome plus the root made. treeOf() lists what landed on
 * disk as "folder/" and "file=content" entries. The cases cover the root's name, clashing titles,
 * trashed and smart nodes, cancellation, progress, looping parent links, trees too deep to name by
 * path, hostile titles, failed copies and the end report's wording. Trees too deep for path names
 * are read and removed through directory descriptors with openat().
 */
#include "ExportFixture.h"

#include "dialogs/ExportFiles.h"
#include "dialogs/ExportWindowController.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exporttest {

namespace {

// One row of the tree table: a name for the test, a builder run on the fixture, the entries
// expected from treeOf() and the expected exported count.
struct TreeCase {
    const char *name;
    std::function<void(ExportLibraryTest &)> build;
    QStringList expected;
    qint64 exported;
};

// An empty subclass, so these tests run under their own suite name over the shared fixture.
class LibraryExportTest : public ExportLibraryTest { };

// The content of a file below folders whose path is too long to name.
QByteArray readBelow(const QString &root, const QStringList &folders, const QString &name)
{
    // Each folder is opened relative to the one before it, so no full path is ever formed. 1000
    // names of 40 characters make a path of over 41,000 bytes, which open() would refuse as too
    // long.
    int fd = ::open(root.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    for (const QString &folder : folders) {
        // The parent descriptor is closed once its child is tried. After the first failure fd
        // stays -1, and every later step is skipped.
        const int next = fd < 0 ? -1 : ::openat(fd, folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0)
            ::close(fd);
        fd = next;
    }
    const int file = fd < 0 ? -1 : ::openat(fd, name.toUtf8().constData(), O_RDONLY);
    if (fd >= 0)
        ::close(fd);
    // "missing" stands for any folder or the file failing to open, and the caller tells it apart
    // from real content such as "b".
    if (file < 0)
        return "missing";
    char buffer[64];
    // One read of at most 64 bytes covers the one-letter contents used here. A failed read (-1)
    // yields an empty array through the max with 0.
    const ssize_t read = ::read(file, buffer, sizeof buffer);
    ::close(file);
    return QByteArray(buffer, int(std::max<ssize_t>(read, 0)));
}

TEST_F(LibraryExportTest, ExportingTwiceToOnePlaceGivesANumberedRoot)
{
    document(node(QStringLiteral("F")).get(), QStringLiteral("d"), QStringLiteral("txt"), "x");
    QString first;
    QString second;
    // Two exports into the same target: the first takes the plain name, and the second finds it
    // taken and gets "_2".
    exportLibrary(&first);
    exportLibrary(&second);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Document Export"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Document Export_2"));
}

// An export that writes no document takes its folder away again, empty
// collections' folders and all; a cancelled one keeps what it made.
TEST_F(LibraryExportTest, AnExportOfNothingLeavesNoFolder)
{
    // The only node is an empty collection, so no document is written.
    node(QStringLiteral("Empty"), DBNode::Collection);
    QString root;
    const ExportOutcome outcome = exportLibrary(&root);
    EXPECT_EQ(outcome.exported, 0);
    EXPECT_TRUE(outcome.rootRemoved);
    EXPECT_FALSE(QFileInfo::exists(root));
    // The target folder itself must be left with no entries; on failure the leftovers are printed.
    EXPECT_TRUE(QDir(target).isEmpty())
        << QDir(target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(u' ').toStdString();

    // exportWith() hands the exporter to the lambda, which cancels it and returns no progress
    // handler. root is reused and now receives the cancelled run's root.
    const ExportOutcome cancelled = exportWith(
        [](LibraryExport &exporter) {
            exporter.cancel();
            return LibraryExport::ProgressHandler();
        },
        &root);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.rootRemoved);
    EXPECT_TRUE(QFileInfo::exists(root));
}

TEST_F(LibraryExportTest, ARootThatCannotBeMadeIsAnError)
{
    QString error;
    // The parent "missing" does not exist, so making the root fails: an empty path comes back and
    // error is filled.
    EXPECT_TRUE(LibraryExport::makeExportRoot(target + QStringLiteral("/missing"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// Lets gtest show a failing row by its name instead of the struct's raw bytes.
void PrintTo(const TreeCase &row, std::ostream *out)
{
    *out << row.name;
}

class ExportTreeTest : public LibraryExportTest, public ::testing::WithParamInterface<TreeCase> { };

TEST_P(ExportTreeTest, WritesTheTreeOnDisk)
{
    // The row's builder fills this fixture before the export runs.
    GetParam().build(*this);
    QString root;
    const ExportOutcome outcome = exportLibrary(&root);
    EXPECT_EQ(treeOf(root), GetParam().expected);
    EXPECT_EQ(outcome.exported, GetParam().exported);
    EXPECT_FALSE(outcome.cancelled);
}

// A top-level collection and folder sharing a title stay apart: one keeps "T", the other is
// numbered "T_2".
INSTANTIATE_TEST_SUITE_P(Trees, ExportTreeTest,
    ::testing::Values(TreeCase {"SameTitledCollectionAndFolder",
                          [](ExportLibraryTest &t) {
                              t.document(t.node(QStringLiteral("T"), DBNode::Collection).get(), QStringLiteral("a"),
                                  QStringLiteral("txt"), "1");
                              t.document(t.node(QStringLiteral("T"), DBNode::Folder).get(), QStringLiteral("b"),
                                  QStringLiteral("txt"), "2");
                          },
                          {"T/", "T/a.txt=1", "T_2/", "T_2/b.txt=2"}, 2},
        TreeCase {"SameTitledDocuments",
            [](ExportLibraryTest &t) {
                auto folder = t.node(QStringLiteral("F"));
                // Two documents with one title and extension in one folder get the number before
                // the extension: T_2.pdf.
                t.document(folder.get(), QStringLiteral("T"), QStringLiteral("pdf"), "x");
                t.document(folder.get(), QStringLiteral("T"), QStringLiteral("pdf"), "x");
            },
            {"F/", "F/T.pdf=x", "F/T_2.pdf=x"}, 2},
        TreeCase {"SmartFoldersTrashedNodesAndDocumentsAreLeftOut",
            [](ExportLibraryTest &t) {
                auto folder = t.node(QStringLiteral("F"));
                t.node(QStringLiteral("Smart"), DBNode::SmartFolder, folder.get());
                // Gone, TopGone and the document "trashed" pass true as their last argument. None
                // of them appear, nor do the smart folders, so one document is exported.
                t.node(QStringLiteral("Gone"), DBNode::Folder, folder.get(), true);
                t.node(QStringLiteral("TopGone"), DBNode::Folder, nullptr, true);
                t.node(QStringLiteral("TopSmart"), DBNode::SmartFolder);
                t.document(folder.get(), QStringLiteral("kept"), QStringLiteral("txt"), "k");
                t.document(folder.get(), QStringLiteral("trashed"), QStringLiteral("txt"), "t", true);
            },
            {"F/", "F/kept.txt=k"}, 1},
        TreeCase {"NestedChildrenWithOneTitleShareAFolder",
            [](ExportLibraryTest &t) {
                // Unlike top-level nodes, two "Sub" children of one parent are written into one
                // folder. Their documents then clash, so the second d becomes d_2.txt, and Deeper
                // lands in the shared folder too.
                auto top = t.node(QStringLiteral("Top"), DBNode::Collection);
                auto first = t.node(QStringLiteral("Sub"), DBNode::Folder, top.get());
                auto second = t.node(QStringLiteral("Sub"), DBNode::Folder, top.get());
                t.document(first.get(), QStringLiteral("d"), QStringLiteral("txt"), "1");
                t.document(second.get(), QStringLiteral("d"), QStringLiteral("txt"), "2");
                auto deeper = t.node(QStringLiteral("Deeper"), DBNode::Folder, second.get());
                t.document(deeper.get(), QStringLiteral("e"), QStringLiteral("md"), "3");
            },
            {"Top/", "Top/Sub/", "Top/Sub/Deeper/", "Top/Sub/Deeper/e.md=3", "Top/Sub/d.txt=1", "Top/Sub/d_2.txt=2"},
            3}),
    [](const ::testing::TestParamInfo<TreeCase> &info) { return std::string(info.param.name); });

TEST_F(LibraryExportTest, ACopyNeverWritesOverAFileThere)
{
    const QString source = testsupport::writeFile(QStringLiteral("source.txt"), "new");
    const QString folder = target + QStringLiteral("/F");
    QDir().mkpath(folder);
    // The old file sits where the copy would go: T.txt inside the folder whose descriptor
    // copyFile() is given.
    testsupport::writeFile(QStringLiteral("Chosen/F/T.txt"), "old");
    const int fd = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Never set, so the copy is not cancelled.
    const std::atomic<bool> cancelled {false};
    // copyFile() works relative to the open folder descriptor. Finding T.txt taken, it writes
    // T_2.txt and leaves the old content in place.
    EXPECT_EQ(
        ExportFiles::copyFile(source, fd, ExportNames::fileName(QStringLiteral("T"), QStringLiteral("txt")), cancelled),
        ExportFiles::CopyResult::Copied);
    ::close(fd);
    EXPECT_EQ(treeOf(folder), QStringList({"T.txt=old", "T_2.txt=new"}));
}

TEST_F(LibraryExportTest, ACancelPartWayKeepsWhatWasDone)
{
    auto folder = node(QStringLiteral("F"));
    for (int i = 0; i < 5; ++i)
        document(folder.get(), QStringLiteral("d%1").arg(i), QStringLiteral("txt"), "x");
    // An empty top-level folder that comes after F.
    node(QStringLiteral("Later"));
    QString root;
    const ExportOutcome outcome = exportWith(
        [](LibraryExport &exporter) {
            return [&exporter](const ExportProgress &progress) {
                // Cancels on the progress report whose done count is 3. The test then expects 2
                // exported, two of F's documents on disk, and Later/ present.
                if (progress.done == 3)
                    exporter.cancel();
            };
        },
        &root);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.exported, 2);
    const QStringList tree = treeOf(root);
    EXPECT_TRUE(tree.contains(QStringLiteral("Later/"))) << tree.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(tree.filter(QStringLiteral("F/d")).size(), 2) << tree.join(QLatin1Char(' ')).toStdString();
}

TEST_F(LibraryExportTest, ProgressCountsTheDocumentsOfEveryFolder)
{
    auto top = node(QStringLiteral("Top"));
    auto child = node(QStringLiteral("Child"), DBNode::Folder, top.get());
    document(top.get(), QStringLiteral("a"), QStringLiteral("txt"), "1");
    document(child.get(), QStringLiteral("b"), QStringLiteral("txt"), "2");
    document(child.get(), QStringLiteral("gone"), QStringLiteral("txt"), "3", true);
    std::vector<std::pair<qint64, qint64>> seen;
    // nullptr: the root path is not wanted here.
    exportLibrary(nullptr, [&](const ExportProgress &progress) { seen.emplace_back(progress.done, progress.total); });
    ASSERT_FALSE(seen.empty());
    // The first report is expected as 0 of 3, counting all three documents of both folders. The
    // last report has 2 done, with its total allowed to be any value of at least 2.
    EXPECT_EQ(seen.front(), std::make_pair(qint64(0), qint64(3)));
    EXPECT_EQ(seen.back().first, 2);
    EXPECT_GE(seen.back().second, 2);
}

// Removes everything below the folder `fd` (closed here), however deep.
void removeBelow(int fd)
{
    // fdopendir() takes over fd, which closedir() closes at the end. A descriptor of -1 from a
    // failed openat() below makes fdopendir() fail, and the call returns.
    DIR *folder = ::fdopendir(fd);
    if (!folder)
        return;
    while (dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (entry->d_type == DT_DIR) {
            // A folder's contents go first because AT_REMOVEDIR removes only empty folders, so the
            // recursion is as deep as the tree (about 1001 calls here). O_NOFOLLOW keeps a link
            // from being opened as a folder to descend into.
            removeBelow(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
            ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.constData(), 0);
        }
    }
    ::closedir(folder);
}

// Parent links that loop and a tree far deeper than a path may be long.
TEST_F(LibraryExportTest, DamagedAndDeepTreesEndWithEveryNodeOnce)
{
    auto top = node(QStringLiteral("Top"));
    auto a = node(QStringLiteral("A"), DBNode::Folder, top.get());
    auto b = node(QStringLiteral("B"), DBNode::Folder, a.get());
    // Makes A a child of B while B is A's child, so the parent links run A→B→A.
    b->addChildrenObject(a.get());
    document(b.get(), QStringLiteral("inLoop"), QStringLiteral("txt"), "l");

    auto deep = node(QStringLiteral("Deep"));
    DBNode *level = deep.get();
    // 1000 nested folders of 40 characters each.
    const QString longName = QString(40, QLatin1Char('n'));
    std::vector<std::shared_ptr<DBNode>> levels;
    for (int i = 0; i < 1000; ++i) {
        // Each level becomes the parent of the next; the vector keeps every level's pointer for
        // the rest of the test.
        levels.push_back(node(longName, DBNode::Folder, level));
        level = levels.back().get();
    }
    document(level, QStringLiteral("bottom"), QStringLiteral("txt"), "b");

    QString root;
    const ExportOutcome outcome = exportLibrary(&root);
    // The loop may leave the tree below Top, but never repeats in it.
    EXPECT_LE(treeOf(root + QStringLiteral("/Top")).size(), 3);
    EXPECT_GE(outcome.exported, 1);
    QStringList bottom(1000, longName);
    bottom.prepend(QStringLiteral("Deep"));
    // The path to the bottom document is Deep followed by the 1000 long names, read through
    // descriptors.
    EXPECT_EQ(readBelow(root, bottom, QStringLiteral("bottom.txt")), QByteArray("b"));
    // Removes the deep tree through descriptors, since a path could not name its lower levels; the
    // root folder itself remains.
    removeBelow(::open(root.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY));
}

} // namespace

} // namespace exporttest

namespace exporttest {

namespace {

// One hostile row: the folder's title, the document's title and extension, and the tree expected.
struct HostileCase {
    const char *name;
    QString folder;
    QString title;
    QString extension;
    QStringList expected;
};

void PrintTo(const HostileCase &row, std::ostream *out)
{
    *out << row.name;
}

class HostileTitleTest : public ExportLibraryTest, public ::testing::WithParamInterface<HostileCase> { };

// Titles are the user's; whatever they hold, the export writes only below
// its root and every name is one the file system takes.
TEST_P(HostileTitleTest, NamesStayBelowTheRoot)
{
    const HostileCase &row = GetParam();
    // One folder holding one document, both titled from the row.
    document(node(row.folder).get(), row.title, row.extension, "x");
    QString root;
    const ExportOutcome outcome = exportLibrary(&root);
    EXPECT_EQ(outcome.exported, 1);
    EXPECT_EQ(treeOf(root), row.expected);
    // Nothing but the root appears in target, so no name climbed out of it through "..".
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Document Export"}));
    // Nothing named "escape" appeared in the home folder either.
    EXPECT_EQ(QDir(testsupport::homePath()).entryList({QStringLiteral("escape*")}, QDir::AllEntries), QStringList());
}

// 300 copies of é at two bytes each in UTF-8 make 600 bytes, beyond a 255-byte name.
const QString kLongTitle(300, QChar(0xE9));

// Slashes and NUL become "_", and a whole name of "." or ".." becomes "_". The long title is cut
// to 122 é (244 bytes), so with ".pdf" the name is 248 bytes and keeps its extension.
INSTANTIATE_TEST_SUITE_P(Titles, HostileTitleTest,
    ::testing::Values(HostileCase {"SlashInFolder", QStringLiteral("../../escape"), QStringLiteral("d"),
                          QStringLiteral("txt"), {".._.._escape/", ".._.._escape/d.txt=x"}},
        HostileCase {
            "DotDotFolder", QStringLiteral(".."), QStringLiteral("d"), QStringLiteral("txt"), {"_/", "_/d.txt=x"}},
        HostileCase {"DotFolder", QStringLiteral("."), QStringLiteral("d"), QStringLiteral("txt"), {"_/", "_/d.txt=x"}},
        HostileCase {"SlashInDocument", QStringLiteral("F"), QStringLiteral("../../../escape"), QStringLiteral("txt"),
            {"F/", "F/.._.._.._escape.txt=x"}},
        HostileCase {"NulInDocument", QStringLiteral("F"), QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
            QStringLiteral("txt"), {"F/", "F/a_b.txt=x"}},
        HostileCase {
            "DotDotDocumentWithoutExtension", QStringLiteral("F"), QStringLiteral(".."), QString(), {"F/", "F/_=x"}},
        HostileCase {"NoExtension", QStringLiteral("F"), QStringLiteral("T"), QString(), {"F/", "F/T=x"}},
        HostileCase {
            "SlashInExtension", QStringLiteral("F"), QStringLiteral("T"), QStringLiteral("p/df"), {"F/", "F/T.p_df=x"}},
        HostileCase {"LongTitleKeepsItsExtension", QStringLiteral("F"), kLongTitle, QStringLiteral("pdf"),
            {"F/", QStringLiteral("F/%1.pdf=x").arg(QString(122, QChar(0xE9)))}}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

TEST_F(LibraryExportTest, LongSameTitledDocumentsGetNumberedNamesThatFit)
{
    // The folder and both documents carry the 600-byte title.
    auto folder = node(kLongTitle);
    document(folder.get(), kLongTitle, QStringLiteral("pdf"), "1");
    document(folder.get(), kLongTitle, QStringLiteral("pdf"), "2");
    QString root;
    EXPECT_EQ(exportLibrary(&root).exported, 2);
    const QStringList tree = treeOf(root);
    ASSERT_EQ(tree.size(), 3);
    for (const QString &entry : tree)
        for (const QString &name : entry.section(QLatin1Char('='), 0, 0).split(QLatin1Char('/'), Qt::SkipEmptyParts))
            EXPECT_LE(name.toUtf8().size(), 255);
    // Entries are expected as folder, first file, then numbered file; the "_2" must survive the
    // cut.
    EXPECT_TRUE(tree.at(2).contains(QStringLiteral("_2.pdf="))) << tree.at(2).toStdString();
}

} // namespace

} // namespace exporttest

namespace exporttest {

namespace {

// A separate suite over the same fixture for copies that fail.
class ExportFailureTest : public ExportLibraryTest { };

// Sources that are missing, folders or FIFOs are opened only as regular
// files: the export neither blocks nor looks complete without them.
TEST_F(ExportFailureTest, DocumentsThatCannotBeCopiedAreCounted)
{
    auto folder = node(QStringLiteral("F"));
    document(folder.get(), QStringLiteral("good"), QStringLiteral("txt"), "g");
    // With empty content the document's source file is expected not to exist.
    document(folder.get(), QStringLiteral("missing"), QStringLiteral("txt"), QByteArray());
    auto isFolder = document(folder.get(), QStringLiteral("folder"), QStringLiteral("txt"), QByteArray());
    QDir().mkpath(fileOf(isFolder));
    auto fifo = document(folder.get(), QStringLiteral("fifo"), QStringLiteral("txt"), QByteArray());
    // mkfifo() is asserted to succeed on the document's file path, which only works because empty
    // content left that path free.
    ASSERT_EQ(::mkfifo(fileOf(fifo).toLocal8Bit().constData(), 0644), 0);
    QString root;
    const ExportOutcome outcome = exportLibrary(&root);
    // good.txt alone is written. The missing file, the folder and the FIFO all count as not
    // exported, and the run must end rather than block on the FIFO.
    EXPECT_EQ(outcome.exported, 1);
    EXPECT_EQ(outcome.notExported, 3);
    EXPECT_EQ(treeOf(root), QStringList({"F/", "F/good.txt=g"}));
}

// The export folder going away while the export runs loses the documents
// still to come; they are counted, not skipped in silence.
TEST_F(ExportFailureTest, AFolderThatVanishesMidRunCountsItsDocuments)
{
    auto first = node(QStringLiteral("First"));
    auto second = node(QStringLiteral("Second"));
    document(first.get(), QStringLiteral("a"), QStringLiteral("txt"), "a");
    document(second.get(), QStringLiteral("b"), QStringLiteral("txt"), "b");
    document(second.get(), QStringLiteral("c"), QStringLiteral("txt"), "c");
    QString root;
    const ExportOutcome outcome = exportWith(
        [&root](LibraryExport &) {
            return [&root](const ExportProgress &progress) {
                // The test expects First's document to be copied before Second's. Once done
                // reaches 1 the handler deletes Second's export folder, so b and c have nowhere to
                // go.
                if (progress.done == 1)
                    QDir(root + QStringLiteral("/Second")).removeRecursively();
            };
        },
        &root);
    EXPECT_EQ(outcome.exported, 1);
    EXPECT_EQ(outcome.notExported, 2);
}

// Only collections and folders are exported: the documents in none of them
// (a smart folder holds none of its own) are named, the trashed ones not.
TEST_F(ExportFailureTest, DocumentsInNoFolderAreNamedAsLeftOut)
{
    auto folder = node(QStringLiteral("F"));
    auto smart = node(QStringLiteral("Smart"), DBNode::SmartFolder);
    document(folder.get(), QStringLiteral("filed"), QStringLiteral("txt"), "f");
    document(nullptr, QStringLiteral("loose b"), QStringLiteral("txt"), "b");
    document(nullptr, QStringLiteral("loose a"), QStringLiteral("txt"), "a");
    document(smart.get(), QStringLiteral("in smart"), QStringLiteral("txt"), "s");
    // Trashed and in no folder: expected to be neither exported nor left out.
    document(nullptr, QStringLiteral("trashed"), QStringLiteral("txt"), "t", true);
    const ExportOutcome outcome = exportLibrary();
    EXPECT_EQ(outcome.exported, 1);
    EXPECT_EQ(outcome.leftOut, 3);
    // The titles come back sorted, not in the order they were added.
    EXPECT_EQ(outcome.leftOutTitles, QStringList({"in smart", "loose a", "loose b"}));

    // endReport() is static and built from the outcome alone, so it is checked here without a
    // window.
    const ExportWindowController::EndReport report = ExportWindowController::endReport(outcome);
    EXPECT_EQ(report.text, QStringLiteral("1 document was exported."));
    EXPECT_TRUE(report.informative.contains(QStringLiteral("3 documents are in no collection or folder")))
        << report.informative.toStdString();
    EXPECT_TRUE(report.informative.contains(QStringLiteral("loose a\nloose b")));
    EXPECT_TRUE(report.warns);
}

// One expected report: the outcome, its headline, a piece the informative text must contain, and
// whether details are present.
struct ReportCase {
    const char *name;
    ExportOutcome outcome;
    const char *text;
    const char *informativeHas; // "" for an empty informative text
    bool hasDetails;
};

// What the end says for every outcome: the count written, then the
// documents left out, the first few by name and all in the details, then
// the copies that failed.
TEST_F(ExportFailureTest, TheEndReportsWhatWasWrittenAndWhatWasNot)
{
    ExportOutcome many;
    many.exported = 40;
    many.leftOut = 250;
    // Zero-padded titles "doc 000", "doc 001" and so on, up to the cap.
    for (int i = 0; i < ExportOutcome::kMaxLeftOutTitles; ++i)
        many.leftOutTitles.append(QStringLiteral("doc %1").arg(i, 3, 10, QLatin1Char('0')));
    ExportOutcome failed;
    failed.exported = 2;
    failed.notExported = 1;
    ExportOutcome cancelled;
    cancelled.exported = 1;
    cancelled.cancelled = true;
    // For "many", "and 240 more" means the informative text names 10 of the 250. The details
    // ending "doc 199\nand 50 more" means they list the 200 collected titles and count the rest.
    const ReportCase cases[] = {
        {"none", ExportOutcome {}, "No document was exported.", "", false},
        {"many", many, "40 documents were exported.", "and 240 more", true},
        {"failed", failed, "2 documents were exported.", "1 document was not exported.", false},
        {"cancelled", cancelled, "The export was cancelled after 1 document.", "", false},
    };
    for (const ReportCase &each : cases) {
        // Labels any failure with the row's name.
        SCOPED_TRACE(each.name);
        const ExportWindowController::EndReport report = ExportWindowController::endReport(each.outcome);
        EXPECT_EQ(report.text, QLatin1String(each.text));
        // An empty informativeHas calls for an empty informative text.
        if (*each.informativeHas)
            EXPECT_TRUE(report.informative.contains(QLatin1String(each.informativeHas)))
                << report.informative.toStdString();
        else
            EXPECT_TRUE(report.informative.isEmpty()) << report.informative.toStdString();
        EXPECT_EQ(!report.details.isEmpty(), each.hasDetails);
    }
    const ExportWindowController::EndReport report = ExportWindowController::endReport(many);
    EXPECT_TRUE(report.details.endsWith(QStringLiteral("doc 199\nand 50 more")))
        << report.details.right(40).toStdString();
}

TEST_F(ExportFailureTest, TheEndSaysHowManyWereNotExported)
{
    // No failures give no message. The trailing space tells "1 document " from "1 documents",
    // checking singular against plural.
    EXPECT_TRUE(ExportWindowController::failureMessage(0).isEmpty());
    EXPECT_TRUE(ExportWindowController::failureMessage(1).contains(QStringLiteral("1 document ")));
    EXPECT_TRUE(ExportWindowController::failureMessage(12).contains(QStringLiteral("12 documents ")));
}

} // namespace

} // namespace exporttest
