#include "SideBarFixture.h"
#include "indexfolder/QWFileNode.h"
#include "indexfolder/QWIndexFolderManager.h"

#include "controls/FileManagerReveal.h"
#include "testsupport/Capabilities.h"
#include "testsupport/FakeOpener.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace sbtest;

class SideBarIndexFolderTest : public SideBarFixture {
protected:
    QString folder(const QString &name) const
    {
        const QString path = watched_ + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // Index folders of the library, one per name, made on disk.
    QStringList storedFolders(const QStringList &names)
    {
        QStringList paths;
        for (const QString &name : names) {
            paths.append(folder(name));
            storedFolder(paths.last(), name.section(QLatin1Char('/'), -1), QStringLiteral("Folder"));
        }
        return paths;
    }

    // Waits until every listed folder that was asked to sync has finished.
    void waitForSyncs(int count)
    {
        ASSERT_TRUE(iftest::pumpUntil([&] {
            return std::count_if(notices_.begin(), notices_.end(), [](const platform::Notification &note) {
                return note.name == IndexFolderSyncFinished;
            }) >= count;
        }));
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
    }

    QWNode *folderNode(const QString &title) const
    {
        for (QWNode *section : {sideBar->indexFolderNode(), sideBar->sourceFolderNode(), sideBar->iCloudNode()}) {
            for (const QWNodePtr &child : section->children()) {
                if (child->title() == title)
                    return child.get();
            }
        }
        return nullptr;
    }
};

TEST_F(SideBarIndexFolderTest, NestedFolderIsCoveredByTheOuterOne)
{
    const QString outer = storedFolders({QStringLiteral("Outer/Inner"), QStringLiteral("Outer")}).last();
    load();
    EXPECT_EQ(sideBar->listenedFolderPaths(), QStringList({outer}));

    // Added later, the inner folder is listed but neither watched nor synced.
    const QString later = folder(QStringLiteral("Outer/Later"));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
        QVariantMap {{QStringLiteral("Path"), QUrl::fromLocalFile(later)},
            {QStringLiteral("Title"), QStringLiteral("Later")}, {QStringLiteral("Type"), QStringLiteral("Folder")}});
    ASSERT_NE(folderNode(QStringLiteral("Later")), nullptr);
    EXPECT_EQ(sideBar->listenedFolderPaths(), QStringList({outer}));
    EXPECT_FALSE(QWIndexFolderManager::IndexFolderManager().hasSyncer(later));
    waitForSyncs(1);
}

TEST_F(SideBarIndexFolderTest, AddedFolderThatIsMissingShowsTheWarningUnwatched)
{
    load();
    const QString missing = testsupport::homePath() + QStringLiteral("/Not There");
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
        QVariantMap {{QStringLiteral("Path"), QUrl::fromLocalFile(missing)},
            {QStringLiteral("Title"), QStringLiteral("Not There")},
            {QStringLiteral("Type"), QStringLiteral("Folder")}});
    // Without a path nothing is stored or listed.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("AddIndexFolder"), QVariantMap {{QStringLiteral("Type"), QStringLiteral("Folder")}});
    EXPECT_EQ(outline().mid(12), QStringList({"INDEX FOLDER", "  Not There!"}));
    EXPECT_TRUE(sideBar->listenedFolderPaths().isEmpty());
    EXPECT_FALSE(QWIndexFolderManager::IndexFolderManager().hasSyncer(missing));
}

// While the program runs: the folder itself deleted or moved away, or a
// listed folder deleted from inside the watched folder that covers it.
TEST_F(SideBarIndexFolderTest, FolderDeletedOrMovedAwayShowsItsMissingMarkAtOnce)
{
    const QStringList paths = storedFolders({QStringLiteral("Deleted"), QStringLiteral("Moved"),
        QStringLiteral("Outer"), QStringLiteral("Outer/Inner"), QStringLiteral("Kept")});
    load();
    waitForSyncs(4);
    ASSERT_TRUE(QDir(paths[0]).removeRecursively());
    ASSERT_TRUE(QDir().rename(paths[1], testsupport::homePath() + QStringLiteral("/Moved Away")));
    ASSERT_TRUE(QDir(paths[3]).removeRecursively());
    const QStringList gone {QStringLiteral("Deleted"), QStringLiteral("Moved"), QStringLiteral("Inner")};
    EXPECT_TRUE(iftest::pumpUntil(
        [&] {
            return std::all_of(
                gone.begin(), gone.end(), [&](const QString &title) { return folderNode(title)->boolShowWarning(); });
        },
        std::chrono::seconds(10)));
    EXPECT_FALSE(folderNode(QStringLiteral("Outer"))->boolShowWarning());
    EXPECT_FALSE(folderNode(QStringLiteral("Kept"))->boolShowWarning());
    EXPECT_TRUE(outline().contains(QStringLiteral("  Deleted!")));
}

// A watched folder that comes back, moved back or made again, loses its
// missing mark at once and is watched and synced again: its documents keep
// their records where the files are the same.
TEST_F(SideBarIndexFolderTest, FolderThatComesBackLosesItsMissingMarkAndIsSyncedAgain)
{
    const QStringList paths = storedFolders({QStringLiteral("Moved"), QStringLiteral("Remade")});
    write(paths[0] + QStringLiteral("/kept.pdf"));
    write(paths[1] + QStringLiteral("/old.pdf"));
    load();
    waitForSyncs(2);
    const ObjectID kept = documentID(paths[0] + QStringLiteral("/kept.pdf"));
    ASSERT_FALSE(kept.isNull());
    const QStringList titles {QStringLiteral("Moved"), QStringLiteral("Remade")};
    const auto marked = [&](bool missing) {
        return std::all_of(titles.begin(), titles.end(),
            [&](const QString &title) { return folderNode(title)->boolShowWarning() == missing; });
    };

    const QString away = testsupport::homePath() + QStringLiteral("/Moved Away");
    ASSERT_TRUE(QDir().rename(paths[0], away));
    ASSERT_TRUE(QDir(paths[1]).removeRecursively());
    ASSERT_TRUE(iftest::pumpUntil([&] { return marked(true); }, std::chrono::seconds(10)));
    // Changes where the folder went are not its own.
    write(away + QStringLiteral("/elsewhere.pdf"));

    ASSERT_TRUE(QDir().rename(away, paths[0]));
    write(paths[1] + QStringLiteral("/new.pdf"));
    EXPECT_TRUE(iftest::pumpUntil([&] { return marked(false); }, std::chrono::seconds(10)));
    // The row's text follows the mark on the next turn of the main queue.
    EXPECT_TRUE(
        iftest::pumpUntil([&] { return outline().contains(QStringLiteral("  Moved")); }, std::chrono::seconds(10)))
        << outline().join(u'|').toStdString();
    write(paths[0] + QStringLiteral("/added.pdf"));
    // The sync records what it found before it drops what is gone: wait for both.
    EXPECT_TRUE(iftest::pumpUntil([&] {
        return !documentID(paths[0] + QStringLiteral("/added.pdf")).isNull()
            && !documentID(paths[0] + QStringLiteral("/elsewhere.pdf")).isNull()
            && !documentID(paths[1] + QStringLiteral("/new.pdf")).isNull()
            && documentID(paths[1] + QStringLiteral("/old.pdf")).isNull();
    }));
    EXPECT_EQ(documentID(paths[0] + QStringLiteral("/kept.pdf")), kept);
}

// A folder missing at start is watched for its return as one that goes
// missing while the program runs is: back, it loses its missing mark and is
// synced.
TEST_F(SideBarIndexFolderTest, FolderMissingAtStartIsSyncedWhenItComesBack)
{
    const QString path = storedFolders({QStringLiteral("Away")}).front();
    write(path + QStringLiteral("/kept.pdf"));
    const QString away = testsupport::homePath() + QStringLiteral("/Away Now");
    ASSERT_TRUE(QDir().rename(path, away));
    load();
    ASSERT_TRUE(folderNode(QStringLiteral("Away"))->boolShowWarning());

    ASSERT_TRUE(QDir().rename(away, path));
    EXPECT_TRUE(iftest::pumpUntil(
        [&] { return !folderNode(QStringLiteral("Away"))->boolShowWarning(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(iftest::pumpUntil([&] { return !documentID(path + QStringLiteral("/kept.pdf")).isNull(); }));
}

// A watched folder on a disk that is unmounted, while the program runs or
// before it starts, shows its missing mark and keeps its documents, though
// the empty folder the disk was mounted on is still there; mounted again,
// the folder loses the mark and is synced, its documents keeping their
// records. A memory file system, mounted in a mount namespace of the test's
// own and bound over the folder, stands for the disk.
TEST_F(SideBarIndexFolderTest, FolderOnAnUnmountedDiskIsMissingAndKeepsItsDocuments)
{
    if (!qEnvironmentVariableIsSet("PAPERLOFT_MOUNT_NAMESPACE")) {
        SKIP_UNLESS_CAPABLE(testsupport::missingUserNamespaces());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PAPERLOFT_MOUNT_NAMESPACE"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral("unshare"),
            {QStringLiteral("-Urm"), QCoreApplication::applicationFilePath(),
                QStringLiteral(
                    "--gtest_filter=SideBarIndexFolderTest.FolderOnAnUnmountedDiskIsMissingAndKeepsItsDocuments")});
        ASSERT_TRUE(child.waitForFinished(240000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                       << child.readAllStandardError().toStdString();
        return;
    }
    const QString path = storedFolders({QStringLiteral("Disk")}).front();
    const QString disk = testsupport::homePath() + QStringLiteral("/Disk Contents");
    QDir().mkpath(disk);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    const auto mountDisk = [&] {
        return ::mount(
                   QFile::encodeName(disk).constData(), QFile::encodeName(path).constData(), nullptr, MS_BIND, nullptr)
            == 0;
    };
    const auto unmountDisk = [&] { return ::umount2(QFile::encodeName(path).constData(), 0) == 0; };
    ASSERT_TRUE(mountDisk()) << std::strerror(errno);
    // The temporary HOME is removed whole only once nothing is mounted in it.
    const std::shared_ptr<void> unmountAtEnd(nullptr, [&](void *) {
        for (const QString &folder : {path, disk})
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    });
    const QString keptPath = write(path + QStringLiteral("/kept.pdf"));
    load();
    waitForSyncs(1);
    const ObjectID kept = documentID(keptPath);
    ASSERT_FALSE(kept.isNull());
    const auto missing = [&] { return folderNode(QStringLiteral("Disk"))->boolShowWarning(); };

    ASSERT_TRUE(unmountDisk()) << std::strerror(errno);
    EXPECT_TRUE(iftest::pumpUntil(missing, std::chrono::seconds(10)));
    waitForSyncs(2);
    EXPECT_EQ(documentID(keptPath), kept);

    // Started again while the disk is away.
    sideBar.reset();
    QWIndexFolderManager::destroy();
    FSEventsListener::destroy();
    QWIndexFolderManager::IndexFolderManager().setContentIndex(contentIndex_);
    load();
    EXPECT_TRUE(missing());
    EXPECT_EQ(documentID(keptPath), kept);

    ASSERT_TRUE(mountDisk()) << std::strerror(errno);
    EXPECT_TRUE(iftest::pumpUntil([&] { return !missing(); }, std::chrono::seconds(10)));
    const QString added = write(path + QStringLiteral("/added.pdf"));
    EXPECT_TRUE(iftest::pumpUntil([&] { return !documentID(added).isNull(); }));
    EXPECT_EQ(documentID(keptPath), kept);
}

TEST_F(SideBarIndexFolderTest, SiblingWithALongerNameIsItsOwnFolder)
{
    const QStringList paths = storedFolders({QStringLiteral("Doc"), QStringLiteral("Docs")});
    const QString doc = paths[0], docs = paths[1];
    write(docs + QStringLiteral("/report.pdf"));
    load();
    EXPECT_EQ(sideBar->listenedFolderPaths(), QStringList({doc, docs}));
    EXPECT_EQ(sideBar->indexFolderByPath(docs + QStringLiteral("/report.pdf")).get(),
        folderNode(QStringLiteral("Docs"))->dataRecord<DBIndexFolder>().get());
    EXPECT_EQ(
        sideBar->indexFolderByPath(doc).get(), folderNode(QStringLiteral("Doc"))->dataRecord<DBIndexFolder>().get());
    // Case counts: the file system tells these apart.
    EXPECT_EQ(sideBar->indexFolderByPath(watched_ + QStringLiteral("/doc/x.pdf")), nullptr);
    EXPECT_EQ(sideBar->indexFolderByPath(testsupport::homePath() + QStringLiteral("/Elsewhere/x.pdf")), nullptr);
    waitForSyncs(2);
}

// A caller reporting one item through the listener makes the folder that
// owns the item run a sync action that walks nothing: only its start and
// finish are posted. The action names the change, whether the item is a
// folder and its paths. An item of no listed folder reaches no folder.
TEST_F(SideBarIndexFolderTest, ItemCallsAskOnlyTheOwningFolderForAnActionThatWalksNothing)
{
    const QStringList paths = storedFolders({QStringLiteral("Doc"), QStringLiteral("Docs")});
    const QString docs = paths[1];
    load();
    waitForSyncs(2);
    const DBIndexFolder *owner = folderNode(QStringLiteral("Docs"))->dataRecord<DBIndexFolder>().get();
    QList<QVariantMap> actions;
    QWIndexFolderManager::setActionObserverForTesting(
        [&](const std::shared_ptr<DBIndexFolder> &folder, const QVariantMap &action) {
            EXPECT_EQ(folder.get(), owner);
            actions.append(action);
        });
    struct StopObserving {
        ~StopObserving() { QWIndexFolderManager::setActionObserverForTesting(nullptr); }
    } stopObserving;
    using Call = std::function<void(FSEventsListener &, const QString &, const QString &)>;
    const struct {
        const char *name;
        Call call;
        const char *actionType;
        bool isFolder;
        bool renamed;
    } calls[] = {
        {"fileWasAdded", [](FSEventsListener &l, const QString &p, const QString &) { l.fileWasAdded(p); }, "New",
            false, false},
        {"fileWasRemoved", [](FSEventsListener &l, const QString &p, const QString &) { l.fileWasRemoved(p); },
            "Remove", false, false},
        {"fileWasRenamed", [](FSEventsListener &l, const QString &p, const QString &to) { l.fileWasRenamed(p, to); },
            "Rename", false, true},
        {"fileWasModified", [](FSEventsListener &l, const QString &p, const QString &) { l.fileWasModified(p); },
            "Modified", false, false},
        {"directoryWasAdded", [](FSEventsListener &l, const QString &p, const QString &) { l.directoryWasAdded(p); },
            "New", true, false},
        {"directoryWasRemoved",
            [](FSEventsListener &l, const QString &p, const QString &) { l.directoryWasRemoved(p); }, "Remove", true,
            false},
        {"directoryWasRenamed",
            [](FSEventsListener &l, const QString &p, const QString &to) { l.directoryWasRenamed(p, to); }, "Rename",
            true, true},
    };
    const QString elsewhere = testsupport::homePath() + QStringLiteral("/Elsewhere/x.pdf");
    const QString from = docs + QStringLiteral("/a.pdf");
    const QString to = docs + QStringLiteral("/b.pdf");
    for (const auto &[name, call, actionType, isFolder, renamed] : calls) {
        SCOPED_TRACE(name);
        const qsizetype before = notices_.size();
        actions.clear();
        call(FSEventsListener::instance(), elsewhere, docs + QStringLiteral("/x.pdf"));
        call(FSEventsListener::instance(), from, to);
        QVariantMap expected {{QStringLiteral("ActionType"), QString::fromLatin1(actionType)},
            {QStringLiteral("IsFolder"), isFolder}, {QStringLiteral("FromPath"), from}};
        if (renamed)
            expected.insert(QStringLiteral("ToPath"), to);
        ASSERT_TRUE(iftest::pumpUntil([&] {
            return std::any_of(notices_.begin() + before, notices_.end(),
                [](const platform::Notification &note) { return note.name == IndexFolderSyncFinished; });
        }));
        QStringList posted;
        for (auto note = notices_.begin() + before; note != notices_.end(); ++note) {
            if (note->name.startsWith(QLatin1String("IndexFolderSync"))) {
                posted.append(note->name);
                EXPECT_EQ(note->object.value<std::shared_ptr<DBIndexFolder>>().get(), owner);
            }
        }
        EXPECT_EQ(posted, (QStringList {IndexFolderSyncStart, IndexFolderSyncFinished}));
        EXPECT_EQ(actions, QList<QVariantMap> {expected});
    }
}

TEST_F(SideBarIndexFolderTest, RemovingAFolderRemovesOnlyThatPath)
{
    const QStringList paths = storedFolders({QStringLiteral("Star*"), QStringLiteral("StarB")});
    const QString star = paths[0], starB = paths[1];
    load();
    waitForSyncs(2);
    int refreshes = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("RefreshItemCountNotification"), [&](const platform::Notification &) { ++refreshes; });

    // The removed row was the selected one: Documents is selected in its
    // place, so that the view shows something and the side bar a row.
    sideBar->selectNode(folderNode(QStringLiteral("Star*")));
    QList<QWNode *> changes;
    QObject::connect(sideBar.get(), &SideBarDataSource::nodeChange, [&](QWNode *node) { changes.append(node); });
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("RemoveIndexFolder"), star);
    EXPECT_EQ(sideBar->selectedNode(), sideBar->documentsNode());
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last(), sideBar->documentsNode());
    EXPECT_EQ(folderNode(QStringLiteral("Star*")), nullptr);
    EXPECT_NE(folderNode(QStringLiteral("StarB")), nullptr);
    EXPECT_EQ(sideBar->listenedFolderPaths(), QStringList({starB}));
    EXPECT_EQ(refreshes, 1);

    // The last one takes the section with it.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("RemoveIndexFolder"), starB);
    EXPECT_EQ(outline(), fixedSections());
}

// A section comes and goes with its first and its last row alone: what
// changes in one section leaves the others unfolded, and the selection where
// its row still is. The shown node is shown again after a folder removal,
// since it may have listed the folder's documents.
TEST_F(SideBarIndexFolderTest, OtherSectionsKeepTheirRowsInSightAndSelected)
{
    const QStringList paths
        = storedFolders({QStringLiteral("Watch1"), QStringLiteral("Watch2"), QStringLiteral("Watch3")});
    const auto tag = storedTag(QStringLiteral("Later"));
    load();
    waitForSyncs(3);
    QTreeView view;
    view.setModel(sideBar->model());
    view.setSelectionModel(sideBar->selectionModel());
    QObject::connect(sideBar.get(), &SideBarDataSource::expandRequested, &view, &QTreeView::expand);
    for (int row = 0; row < sideBar->model()->rowCount(); ++row)
        view.expand(sideBar->model()->index(row, 0));
    const auto unfolded = [&](QWNode *section) { return view.isExpanded(sideBar->model()->indexForNode(section)); };
    QWNode *watch1 = folderNode(QStringLiteral("Watch1"));
    auto tagRow = QWNode::create(QStringLiteral("Later"), QWNodeTypeTag);
    tagRow->setData(ManagedObjectPtr(tag));

    const struct {
        const char *name;
        QWNode *selected;
        std::function<void()> change;
        QWNode *selectedAfter;
    } cases[] = {
        {"a folder removed", watch1,
            [&] { platform::NotificationCenter::defaultCenter().post(QStringLiteral("RemoveIndexFolder"), paths[1]); },
            watch1},
        {"a first favourite", watch1, [&] { sideBar->favoriteNode(tagRow.get()); }, nullptr},
        {"the last favourite gone", watch1, [&] { sideBar->unfavoriteNode(sideBar->favoritesNode()->childAt(0)); },
            watch1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sideBar->selectNode(c.selected);
        c.change();
        for (QWNode *section : {sideBar->libraryNode(), sideBar->focusNode(), sideBar->indexFolderNode()})
            EXPECT_TRUE(unfolded(section)) << section->title().toStdString();
        if (c.selectedAfter) {
            EXPECT_EQ(sideBar->selectedNode(), c.selectedAfter);
        }
    }
    EXPECT_EQ(outline().mid(12), QStringList({"INDEX FOLDER", "  Watch1", "  Watch3"}));

    QSignalSpy changes(sideBar.get(), &SideBarDataSource::shownDocumentsChanged);
    sideBar->selectNode(sideBar->documentsNode());
    changes.clear();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("RemoveIndexFolder"), paths[2]);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.first().first().value<QWNode *>(), sideBar->documentsNode());
}

TEST_F(SideBarIndexFolderTest, RowMenuOffersRevealAndRemoveWhichAsksTheApplication)
{
    const QString docs = storedFolders({QStringLiteral("Docs")}).first();
    load();
    waitForSyncs(1);
    QWNode *node = folderNode(QStringLiteral("Docs"));
    ASSERT_NE(node, nullptr);
    sideBar->selectNode(node);
    std::unique_ptr<QMenu> menu(sideBar->menuForNode(node));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (const QAction *action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, QStringList({"Reveal in File Manager", "Remove"}));
    QSignalSpy removal(sideBar.get(), &SideBarDataSource::removeIndexFolderRequested);
    menu->actions().last()->trigger();
    ASSERT_EQ(removal.count(), 1);
    EXPECT_EQ(removal.first(), QVariantList({docs, QStringLiteral("Docs")}));
    // Asking is all the row does: the folder stays until the removal is made.
    EXPECT_NE(folderNode(QStringLiteral("Docs")), nullptr);
    // The menu acts on the row it was made for, selected or not.
    sideBar->selectNode(sideBar->documentsNode());
    std::unique_ptr<QMenu> unselected(sideBar->menuForNode(node));
    removal.clear();
    unselected->actions().last()->trigger();
    ASSERT_EQ(removal.count(), 1);
    EXPECT_EQ(removal.first(), QVariantList({docs, QStringLiteral("Docs")}));
}

// Reveal on a row tells the user, in the words of the document's Reveal,
// when nothing could show the folder or when the folder is gone.
TEST_F(SideBarIndexFolderTest, ARevealThatFailsIsTold)
{
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the folder";
    const QStringList paths = storedFolders({QStringLiteral("Shown"), QStringLiteral("Gone")});
    load();
    waitForSyncs(2);
    const testsupport::FakeOpener failing(3);
    const struct {
        const char *title;
        QString told;
    } cases[] = {
        {"Shown", revealFailedText({paths[0]})},
        {"Gone", revealMissingText({paths[1]})},
    };
    ASSERT_TRUE(QDir(paths[1]).removeRecursively());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        QWNode *node = folderNode(QString::fromUtf8(c.title));
        ASSERT_NE(node, nullptr);
        sideBar->selectNode(node);
        QSignalSpy told(sideBar.get(), &SideBarDataSource::noticeRequested);
        std::unique_ptr<QMenu> menu(sideBar->menuForNode(node));
        ASSERT_TRUE(menu);
        menu->actions().first()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000));
        EXPECT_EQ(told.first().first().toString(), c.told);
    }
}

TEST_F(SideBarIndexFolderTest, SnapshotBecomesTheSubTreeWithFileCounts)
{
    for (const char *file : {"a.pdf", "b.pdf", "Sub1/c.pdf", "Sub1/Deep/d.pdf", "Sub1/Deep/e.pdf"})
        write(watched_ + QLatin1Char('/') + QString::fromUtf8(file));
    QDir().mkpath(watched_ + QStringLiteral("/Sub2"));
    storedFolder(watched_, QStringLiteral("Watched"), QStringLiteral("Folder"));
    load();
    QWNode *node = folderNode(QStringLiteral("Watched"));
    ASSERT_NE(node, nullptr);
    QSignalSpy changes(sideBar.get(), &SideBarDataSource::shownDocumentsChanged);
    sideBar->selectNode(node);
    changes.clear();
    waitForSyncs(1);
    EXPECT_FALSE(node->isBusy());
    QStringList rows = outline().mid(12);
    QStringList subFolders = rows.mid(2);
    subFolders.sort();
    EXPECT_EQ(rows.mid(0, 2), QStringList({"INDEX FOLDER", "  Watched #2"}));
    EXPECT_EQ(subFolders, QStringList({"      Deep #2", "    Sub1 #1", "    Sub2"}));
    EXPECT_EQ(sideBar->selectedNode(), node);
    // The selected folder is shown again with what the sync found.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.first().first().value<QWNode *>(), node);
}

// On a first start the Documents node is shown while the first sync fills
// the library: it is shown again when the sync has finished, as are the
// recent batches; a node the sync cannot add to is left as it is.
TEST_F(SideBarIndexFolderTest, ShownNodeFollowsTheDocumentsASyncInserts)
{
    write(watched_ + QStringLiteral("/a.pdf"));
    storedFolder(watched_, QStringLiteral("Watched"), QStringLiteral("Folder"));
    load();
    waitForSyncs(1);
    struct ShownCase {
        const char *name;
        QWNode *shown;
        bool shownAgain;
    };
    for (const ShownCase &test : {ShownCase {"Documents", sideBar->documentsNode(), true},
             ShownCase {"Recent", sideBar->recentNode(), true}, ShownCase {"Trash", sideBar->trashNode(), false}}) {
        SCOPED_TRACE(test.name);
        sideBar->selectNode(test.shown);
        QSignalSpy changes(sideBar.get(), &SideBarDataSource::shownDocumentsChanged);
        const int finished = int(notices_.size());
        write(watched_ + QStringLiteral("/%1.pdf").arg(QString::fromUtf8(test.name)));
        QWIndexFolderManager::IndexFolderManager().syncIndexFolder(
            sideBar->indexFolderByPath(watched_), {{QStringLiteral("ActionType"), QStringLiteral("TopLevel")}});
        ASSERT_TRUE(iftest::pumpUntil([&] {
            return std::any_of(notices_.begin() + finished, notices_.end(),
                [](const platform::Notification &note) { return note.name == IndexFolderSyncFinished; });
        }));
        QCoreApplication::processEvents();
        // The watcher may see the new file and sync once more on its own;
        // every sync that finishes shows the node again.
        if (test.shownAgain)
            EXPECT_GE(changes.count(), 1);
        else
            EXPECT_EQ(changes.count(), 0);
        for (const QList<QVariant> &change : changes)
            EXPECT_EQ(change.first().value<QWNode *>(), test.shown);
    }
}

TEST_F(SideBarIndexFolderTest, PhotoStreamListsNoSubFoldersAndHugeSnapshotsAreTaken)
{
    const QString photos = folder(QStringLiteral("Photos"));
    const QString big = folder(QStringLiteral("Big"));
    auto photoRecord = storedFolder(photos, QStringLiteral("Photo Stream"), QStringLiteral("iCloud"));
    auto bigRecord = storedFolder(big, QStringLiteral("Big"), QStringLiteral("Folder"));
    load();
    waitForSyncs(2);

    // Thirty thousand sub-folders side by side and two thousand deep.
    auto root = std::make_shared<QWFileNode>(big, 0);
    for (int index = 0; index < 30000; ++index)
        root->addFolder(std::make_shared<QWFileNode>(big + QStringLiteral("/F%1").arg(index), quint64(index + 1)));
    QWFileNodePtr chain = root->folderNodes().front();
    for (int depth = 0; depth < 2000; ++depth) {
        auto next = std::make_shared<QWFileNode>(chain->path() + QStringLiteral("/d"), quint64(100000 + depth));
        chain->addFolder(next);
        chain = next;
    }
    root->addFile(std::make_shared<QWFileNode>(big + QStringLiteral("/x.pdf"), 999999));
    auto post = [&](const std::shared_ptr<DBIndexFolder> &record) {
        platform::NotificationCenter::defaultCenter().post(IndexFolderSyncNodeGeneratorFinished,
            QVariantMap {{QStringLiteral("IndexFolder"), QVariant::fromValue(record)},
                {QStringLiteral("FileNode"), QVariant::fromValue(std::shared_ptr<const QWFileNode>(root))}});
    };
    QSignalSpy resets(sideBar->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(sideBar->model(), &QAbstractItemModel::rowsInserted);
    post(bigRecord);
    post(photoRecord);
    QWNode *bigNode = folderNode(QStringLiteral("Big"));
    EXPECT_EQ(bigNode->childCount(), 30000);
    EXPECT_EQ(bigNode->rightNumber(), 1);
    EXPECT_EQ(folderNode(QStringLiteral("Photo Stream"))->childCount(), 0);
    EXPECT_EQ(sideBar->model()->rowCount(sideBar->model()->indexForNode(bigNode)), 30000);
    // One insertion of the whole sub-tree, no reset (which would lose the selection).
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
}

} // namespace
