/*
 * Checks how QWFileImportFilter and the shared QWFileFormatManager table sort the entries of a
 * dropped folder. It covers the flat list of paths, the QWFileSysytemItem tree, the sorting of
 * loose files, the lists of refused entries and cancelling or stopping. The filter collects
 * refused entries in notSupportFiles and the table in lostFiles, and the tests compare where the
 * two differ. Each test starts from one folder built in SetUp, which holds a document, a hidden
 * file, unknown and audio extensions, two packages, a plain folder named with an extension, a
 * nested hidden folder, a name with a newline, an empty folder, a symbolic link and a name that
 * does not decode.
 */
#include "ImportFixture.h"

#include "import/QWFileImportFilter.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// A dropped folder holding one of every kind of entry a walk must sort out.
class ImportFilterTest : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        drop_ = makeFolder(QStringLiteral("drop"));
        makeFile(QStringLiteral("drop/a.pdf"));
        makeFile(QStringLiteral("drop/.hidden.pdf"));
        makeFile(QStringLiteral("drop/notes.xyz"));
        makeFile(QStringLiteral("drop/song.mp3"));
        makeFile(QStringLiteral("drop/Photos.app/x.pdf"));
        makeFile(QStringLiteral("drop/Doc.pages/index.xml"));
        makeFile(QStringLiteral("drop/old.data/b.txt"));
        makeFile(QStringLiteral("drop/sub/c.md"));
        makeFile(QStringLiteral("drop/sub/.git/d.txt"));
        makeFile(QStringLiteral("drop/new\nline.txt"));
        makeFolder(QStringLiteral("drop/sub/empty"));
        // A relative link to a.pdf: its name looks like a document, but it must be refused.
        ASSERT_EQ(symlink("a.pdf", QFile::encodeName(drop_ + QStringLiteral("/link.pdf")).constData()), 0);
        // Built as raw bytes because such a name cannot be held in a QString.
        const QByteArray undecodable = QFile::encodeName(drop_) + "/bad\xff.pdf";
        const int fd = open(undecodable.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    // The temporary home cannot remove a name it cannot decode.
    void TearDown() override
    {
        unlink((QFile::encodeName(drop_) + "/bad\xff.pdf").constData());
        ImportFixture::TearDown();
    }

    // The absolute path of an entry in the drop folder, in the form the walks return.
    QString at(const QString &name) const { return drop_ + QLatin1Char('/') + name; }

    QString drop_;
};

TEST_F(ImportFilterTest, FlatWalkTakesDocumentsAndListsRefusedFiles)
{
    QWFileImportFilter filter;
    // True because the list holds a folder.
    EXPECT_TRUE(filter.isExistFolder({drop_}));
    const QStringList taken = filter.fileListByFolders({drop_});
    // Sorted by name. Doc.pages is taken whole as one path, while old.data is walked into and only
    // its content is taken.
    EXPECT_EQ(taken,
        (QStringList {at(QStringLiteral("Doc.pages")), at(QStringLiteral("a.pdf")), at(QStringLiteral("new\nline.txt")),
            at(QStringLiteral("old.data/b.txt")), at(QStringLiteral("sub/c.md"))}));
    const QStringList refused = filter.notSupportFiles();
    // Four refused entries, three of them checked below; on failure the message lists them all.
    EXPECT_EQ(refused.size(), 4) << refused.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(refused.contains(at(QStringLiteral("link.pdf"))));
    EXPECT_TRUE(refused.contains(at(QStringLiteral("notes.xyz"))));
    EXPECT_TRUE(refused.contains(at(QStringLiteral("song.mp3"))));
    // Neither the folder old.data nor the hidden file is refused in the flat walk; the first is
    // walked, the second skipped.
    EXPECT_FALSE(refused.contains(at(QStringLiteral("old.data"))));
    EXPECT_FALSE(refused.contains(at(QStringLiteral(".hidden.pdf"))));
}

TEST_F(ImportFilterTest, TreeWalkKeepsFoldersAndListsPlainFoldersWithExtensions)
{
    QWFileImportFilter filter;
    const QString loose = makeFile(QStringLiteral("loose.pdf"));
    const QWFileSysytemItemPtr root = filter.fileSystemItemByPaths({drop_, loose});
    EXPECT_EQ(root->title(), QStringLiteral("Untitled Folder"));
    // A file dropped beside the folder goes into the root, titled "Untitled Folder".
    EXPECT_EQ(root->items(), QVariantList {loose});
    ASSERT_EQ(root->children().size(), 1u);
    const QWFileSysytemItem &dropped = *root->children().front();
    EXPECT_EQ(dropped.title(), QStringLiteral("drop"));
    EXPECT_EQ(dropped.items(),
        (QVariantList {
            at(QStringLiteral("Doc.pages")), at(QStringLiteral("a.pdf")), at(QStringLiteral("new\nline.txt"))}));
    ASSERT_EQ(dropped.children().size(), 2u);
    // old.data stays a folder node in the tree, and the empty folder under sub becomes a child
    // with no items.
    EXPECT_EQ(dropped.children()[0]->title(), QStringLiteral("old.data"));
    const QWFileSysytemItem &sub = *dropped.children()[1];
    EXPECT_EQ(sub.items(), QVariantList {at(QStringLiteral("sub/c.md"))});
    ASSERT_EQ(sub.children().size(), 1u);
    EXPECT_TRUE(sub.children().front()->items().isEmpty());
    // Unlike the flat walk, the filter's tree walk lists old.data as refused.
    EXPECT_TRUE(filter.notSupportFiles().contains(at(QStringLiteral("old.data"))));
}

TEST_F(ImportFilterTest, TableWalksListNoFolderAndStopOnRequest)
{
    // The table is one shared instance, so its stop flag and lost files carry across calls.
    QWFileFormatManager &table = QWFileFormatManager::fileFormatManager();
    const QWFileSysytemItemPtr root = table.fileSystemItemByPaths({drop_});
    ASSERT_EQ(root->children().size(), 1u);
    // The table's tree walk records nothing as lost.
    EXPECT_TRUE(table.lostFiles().isEmpty());
    table.folderChildren(drop_);
    // folderChildren adds the unknown extension to lostFiles but not the folder named with an
    // extension.
    EXPECT_FALSE(table.lostFiles().contains(at(QStringLiteral("old.data"))));
    EXPECT_TRUE(table.lostFiles().contains(at(QStringLiteral("notes.xyz"))));
    // Once stopped, the flat walk returns nothing and the tree walk a root with no children.
    table.setIsStop(true);
    EXPECT_TRUE(table.fileListByFolders({drop_}).isEmpty());
    EXPECT_TRUE(table.fileSystemItemByPaths({drop_})->children().empty());
}

// The tree of one folder: the filter lists the plain folder with an
// extension as refused, the table lists nothing and stops on request.
TEST_F(ImportFilterTest, OneFoldersTreeFromTheFilterAndFromTheTable)
{
    QWFileImportFilter filter;
    QWFileFormatManager &table = QWFileFormatManager::fileFormatManager();
    const QWFileSysytemItemPtr fromFilter = filter.folderChildrenByPath(drop_);
    const QWFileSysytemItemPtr fromTable = table.folderChildrenByPath(drop_);
    // Both trees must have the same shape and items.
    for (const QWFileSysytemItemPtr &tree : {fromFilter, fromTable}) {
        EXPECT_EQ(tree->title(), QStringLiteral("drop"));
        EXPECT_EQ(tree->items(),
            (QVariantList {
                at(QStringLiteral("Doc.pages")), at(QStringLiteral("a.pdf")), at(QStringLiteral("new\nline.txt"))}));
        ASSERT_EQ(tree->children().size(), 2u);
        EXPECT_EQ(tree->children()[0]->title(), QStringLiteral("old.data"));
        EXPECT_EQ(tree->children()[1]->items(), QVariantList {at(QStringLiteral("sub/c.md"))});
    }
    EXPECT_TRUE(filter.notSupportFiles().contains(at(QStringLiteral("old.data"))));
    EXPECT_TRUE(table.lostFiles().isEmpty());
    table.setIsStop(true);
    // A stopped table returns an empty tree for the folder.
    const QWFileSysytemItemPtr stopped = table.folderChildrenByPath(drop_);
    EXPECT_TRUE(stopped->items().isEmpty());
    EXPECT_TRUE(stopped->children().empty());
}

TEST_F(ImportFilterTest, TheTableSortsOutLooseFilesIntoItsLostFiles)
{
    QWFileFormatManager &table = QWFileFormatManager::fileFormatManager();
    const QStringList dropped = {at(QStringLiteral("a.pdf")), at(QStringLiteral("song.mp3")),
        at(QStringLiteral("link.pdf")), at(QStringLiteral("Doc.pages"))};
    // Documents and packages are kept in input order; the rest go to lostFiles, also in input
    // order.
    EXPECT_EQ(table.deleteNoSupportFormatFiles(dropped),
        (QStringList {at(QStringLiteral("a.pdf")), at(QStringLiteral("Doc.pages"))}));
    EXPECT_EQ(table.lostFiles(), (QStringList {at(QStringLiteral("song.mp3")), at(QStringLiteral("link.pdf"))}));
    // setLostFiles replaces the list, and an empty list clears it.
    table.setLostFiles({at(QStringLiteral("notes.xyz"))});
    EXPECT_EQ(table.lostFiles(), QStringList {at(QStringLiteral("notes.xyz"))});
    table.setLostFiles({});
    EXPECT_TRUE(table.lostFiles().isEmpty());
}

TEST_F(ImportFilterTest, LooseDroppedFilesAreSortedOut)
{
    QWFileImportFilter filter;
    const QStringList dropped = {at(QStringLiteral("a.pdf")), at(QStringLiteral(".hidden.pdf")),
        at(QStringLiteral("link.pdf")), at(QStringLiteral("song.mp3")), at(QStringLiteral("gone.pdf"))};
    // Only files are listed, one of them missing, so no folder is found.
    EXPECT_FALSE(filter.isExistFolder(dropped));
    // The missing gone.pdf is kept, not refused.
    EXPECT_EQ(filter.deleteNoSupportFormatFiles(dropped),
        (QStringList {at(QStringLiteral("a.pdf")), at(QStringLiteral("gone.pdf"))}));
    // A loose hidden file is refused here, whereas the walks skip one quietly.
    EXPECT_EQ(filter.notSupportFiles(),
        (QStringList {
            at(QStringLiteral(".hidden.pdf")), at(QStringLiteral("link.pdf")), at(QStringLiteral("song.mp3"))}));
}

TEST_F(ImportFilterTest, CancelEndsTheFlatWalk)
{
    QWFileImportFilter filter;
    // Cancelling before the walk starts makes it return nothing.
    filter.setIsCancel(true);
    EXPECT_TRUE(filter.fileListByFolders({drop_}).isEmpty());
}

// What is dropped (the home that holds the library, or the library folder) and whether the tree
// walk is used instead of the flat one.
struct LibraryDropCase {
    const char *name;
    bool dropHome; // else the library folder itself
    bool tree;
};

class LibraryDropTest : public ImportFixture, public testing::WithParamInterface<LibraryDropCase> { };

TEST_P(LibraryDropTest, TheLibraryAndWhatHoldsItAreRefused)
{
    makeFile(QStringLiteral("Library Under Test/Documents/x.pdf"));
    // The home has a document of its own, yet nothing in it may be taken once it holds the
    // library.
    makeFile(QStringLiteral("elsewhere.pdf"));
    const QString dropped = GetParam().dropHome ? home() : libraryFolder_;
    QWFileImportFilter filter;
    if (GetParam().tree) {
        const QWFileSysytemItemPtr root = filter.fileSystemItemByPaths({dropped});
        EXPECT_TRUE(root->children().empty());
        EXPECT_TRUE(root->items().isEmpty());
    } else {
        EXPECT_TRUE(filter.fileListByFolders({dropped}).isEmpty());
    }
    // The dropped folder is refused once as a whole, not entry by entry.
    EXPECT_EQ(filter.notSupportFiles(), QStringList {dropped});
}

// Each case's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Drops, LibraryDropTest,
    testing::Values(LibraryDropCase {"LibraryFlat", false, false}, LibraryDropCase {"LibraryTree", false, true},
        LibraryDropCase {"HolderFlat", true, false}, LibraryDropCase {"HolderTree", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
