/*
 * Runs folder imports (QWFileFolderImport through runFolderImport) and checks the tree of DBNode
 * records they build from dropped folders and loose files. makeCollection saves a collection to
 * drop onto, makeDrop builds a folder with a subfolder, an empty folder, hidden entries and a
 * package beside a loose file, and nodeTitled with fileTitles read the result back. The tests
 * cover how folder nodes are parented, how loose files get an "Untitled Folder" name, the
 * DoNewFolderAction option, and roll-back, pause and move.
 */
#include "ImportRunFixture.h"

#include "database/QWCoreDataAction.h"

namespace {

using platform::objectstore::ObjectID;

class FolderImportTest : public ImportRunFixture {
protected:
    // A collection in the main context, saved, to drop onto.
    ObjectID makeCollection()
    {
        // The node is saved before any import, so its object ID refers to a stored record when it
        // is passed in "DBNode".
        auto node = DataBaseEngine::dataBaseEngine().createDBNode();
        node->setTitle(QStringLiteral("Collection"));
        node->setType(DBNode::Collection);
        QWContextHelper::save(*DataBaseEngine::dataBaseEngine().context());
        return node->objectID();
    }

    std::shared_ptr<DBNode> nodeTitled(const QString &title)
    {
        // Returns the first node whose title matches, in query order, or null; so each title a
        // test looks up must be unique in that test.
        for (const auto &object : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBNode"))) {
            auto node = recordCast<DBNode>(object);
            if (node && node->title() == title)
                return node;
        }
        return nullptr;
    }

    static QStringList fileTitles(const DBNode &node)
    {
        QStringList titles;
        for (DBFileInfo *file : node.files())
            titles.append(file->title());
        // Sorted so comparisons do not depend on the order files() returns. Titles drop the
        // extension: a.txt is titled "a".
        titles.sort();
        return titles;
    }

    // A/a.txt, A/B/b.txt, A/E (empty), hidden files and a package, and a
    // loose c.txt beside A.
    QStringList makeDrop()
    {
        const QString folder = makeFolder(QStringLiteral("in/A"));
        makeFile(QStringLiteral("in/A/a.txt"));
        makeFile(QStringLiteral("in/A/.secret.txt"));
        makeFile(QStringLiteral("in/A/B/b.txt"));
        makeFile(QStringLiteral("in/A/.git/config.txt"));
        makeFile(QStringLiteral("in/A/Tool.app/x.txt"));
        makeFolder(QStringLiteral("in/A/E"));
        // The folder comes first and the loose file second; the move test indexes the list that
        // way.
        return {folder, makeFile(QStringLiteral("in/c.txt"))};
    }
};

TEST_F(FolderImportTest, TreeBecomesFolderNodes)
{
    const ObjectID collection = makeCollection();
    runFolderImport(
        {{QStringLiteral("Paths"), makeDrop()}, {QStringLiteral("DBNode"), QVariant::fromValue(collection)}});
    EXPECT_EQ(stageNames().first(), QStringLiteral("ImportStart"));
    // Three Progress statuses: a, b and c. Hidden files, .git and the package's content are not
    // counted.
    EXPECT_EQ(stageNames().count(QStringLiteral("Progress")), 3);
    // mid(4) skips ImportStart and the three Progress statuses.
    EXPECT_EQ(stageNames().mid(4),
        (QStringList {QStringLiteral("SaveDataBaseStart"), QStringLiteral("SaveDataBaseFinished")}));
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 3);
    EXPECT_TRUE(finished().value(QStringLiteral("LostFiles")).toStringList().isEmpty());
    // The final map carries the walked tree, and its data object must be set.
    const auto tree = finished().value(QStringLiteral("FileSystemItem")).value<QWFileSysytemItemPtr>();
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->dataObj().isValid());

    const auto untitled = nodeTitled(QStringLiteral("Untitled Folder"));
    const auto a = nodeTitled(QStringLiteral("A"));
    const auto b = nodeTitled(QStringLiteral("B"));
    const auto e = nodeTitled(QStringLiteral("E"));
    ASSERT_TRUE(untitled && a && b && e);
    // The untitled folder holding loose c.txt hangs under the collection, and A sits inside it, so
    // the whole drop is nested under one new folder.
    EXPECT_EQ(untitled->parent()->objectID(), collection);
    EXPECT_EQ(a->parent(), untitled.get());
    EXPECT_EQ(b->parent(), a.get());
    // The empty folder E still becomes a node under A.
    EXPECT_EQ(e->parent(), a.get());
    EXPECT_EQ(a->type(), DBNode::Folder);
    EXPECT_EQ(fileTitles(*untitled), QStringList {QStringLiteral("c")});
    EXPECT_EQ(fileTitles(*a), QStringList {QStringLiteral("a")});
    EXPECT_EQ(fileTitles(*b), QStringList {QStringLiteral("b")});
    EXPECT_TRUE(fileTitles(*e).isEmpty());
    // The tree is one batch of added documents, which Recent lists.
    EXPECT_EQ(count(QStringLiteral("DBRecent")), 1u);
}

// Loose files go into a new folder that takes the first name no folder
// beside it bears.
TEST_F(FolderImportTest, LooseFilesTakeTheFirstFreeUntitledName)
{
    // The second taken name is in lower case: names are compared without regard to case, so the
    // first free one is "Untitled Folder 3".
    for (const char *taken : {"Untitled Folder", "untitled folder 2"}) {
        auto node = DataBaseEngine::dataBaseEngine().createDBNode();
        node->setTitle(QString::fromLatin1(taken));
        node->setType(DBNode::Folder);
    }
    QWContextHelper::save(*DataBaseEngine::dataBaseEngine().context());
    runFolderImport({{QStringLiteral("Paths"), makeDrop()}});
    const auto untitled = nodeTitled(QStringLiteral("Untitled Folder 3"));
    ASSERT_TRUE(untitled);
    // With no "DBNode" option the new folder is a top-level node.
    EXPECT_EQ(untitled->parent(), nullptr);
    EXPECT_EQ(fileTitles(*untitled), QStringList {QStringLiteral("c")});
}

// Whether the import is asked to make the named new folder; the name is the test's suffix.
struct NewFolderCase {
    const char *name;
    bool doNewFolderAction;
};

class NewFolderTest : public FolderImportTest, public testing::WithParamInterface<NewFolderCase> { };

TEST_P(NewFolderTest, NewFolderOnlyWithItsAction)
{
    const QString folder = makeFolder(QStringLiteral("in/A"));
    makeFile(QStringLiteral("in/A/a.txt"));
    // "NewFolderName" is given in both cases, but it counts only together with DoNewFolderAction.
    QVariantMap options {
        {QStringLiteral("Paths"), QStringList {folder}}, {QStringLiteral("NewFolderName"), QStringLiteral("New")}};
    if (GetParam().doNewFolderAction)
        options.insert(QStringLiteral("DoNewFolderAction"), true);
    runFolderImport(options);
    const auto created = nodeTitled(QStringLiteral("New"));
    const auto a = nodeTitled(QStringLiteral("A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(bool(created), GetParam().doNewFolderAction);
    EXPECT_EQ(finished().contains(QStringLiteral("NewNode")), GetParam().doNewFolderAction);
    // Without the action, created is null and A itself sits at top level: one dropped folder and
    // no loose file makes no "Untitled Folder" around it.
    EXPECT_EQ(a->parent(), created.get());
}

INSTANTIATE_TEST_SUITE_P(Options, NewFolderTest,
    testing::Values(NewFolderCase {"WithAction", true}, NewFolderCase {"WithoutAction", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderImportTest, RollBackLeavesNothing)
{
    // A roll-back is asked for after the first file.
    ImportState::setAfterFileHookForTesting([](int) { ImportState::set(ImportState::RollBack); });
    runFolderImport({{QStringLiteral("Paths"), makeDrop()}, {QStringLiteral("CMD"), true}});
    // A rolled-back folder import ends with SaveDataBaseFinished alone, without SaveDataBaseStart.
    EXPECT_EQ(stageNames(),
        (QStringList {QStringLiteral("ImportStart"), QStringLiteral("Progress"), QStringLiteral("DeleteImported"),
            QStringLiteral("SaveDataBaseFinished")}));
    EXPECT_FALSE(finished().contains(QStringLiteral("DBNode")));
    EXPECT_EQ(count(QStringLiteral("DBNode")), 0u);
    EXPECT_EQ(count(QStringLiteral("DBFileInfo")), 0u);
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_TRUE(filesIn(QStringLiteral("/Thumbnail")).isEmpty());
    // Even with "CMD" set, the roll-back keeps the loose source.
    EXPECT_TRUE(QFileInfo::exists(home() + QStringLiteral("/in/c.txt")));
}

TEST_F(FolderImportTest, PauseBeforeSubFoldersWaitsThenGoesOn)
{
    const QString folder = makeFolder(QStringLiteral("in/A"));
    makeFile(QStringLiteral("in/A/a.txt"));
    makeFile(QStringLiteral("in/A/B/b.txt"));
    // Index 0 is a.txt, so the pause falls before the subfolder B and its b.txt are taken.
    ImportState::setAfterFileHookForTesting([](int index) {
        if (index == 0)
            ImportState::set(ImportState::Paused);
    });
    queue_->addOperation(
        std::make_shared<QWFileFolderImport>(QVariantMap {{QStringLiteral("Paths"), QStringList {folder}}}, nullptr));
    ASSERT_TRUE(ImportState::waitForPausedImportForTesting(std::chrono::seconds(30)));
    queue_->continueImport();
    waitForFinished();
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 2);
}

TEST_F(FolderImportTest, MoveRemovesSourcesButKeepsFolders)
{
    const QStringList drop = makeDrop();
    runFolderImport({{QStringLiteral("Paths"), drop}, {QStringLiteral("CMD"), true}});
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 3);
    // Every imported file is removed from its folder, and the loose file from beside it.
    EXPECT_FALSE(QFileInfo::exists(drop[0] + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(drop[0] + QStringLiteral("/B/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(drop[1]));
    // Folders stay, now empty, and the hidden file, never imported, stays too.
    EXPECT_TRUE(QFileInfo(drop[0] + QStringLiteral("/B")).isDir());
    EXPECT_TRUE(QFileInfo::exists(drop[0] + QStringLiteral("/.secret.txt")));
}

} // namespace
