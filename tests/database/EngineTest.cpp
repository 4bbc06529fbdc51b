/*
 * Tests the database engine, a single object per process: start-up on a fresh, missing, refused or
 * faulty library folder, counts and fetches, node identifiers, queued and periodic saves, and the
 * purge of flagged records after a restart. Every fixture derives from LibraryTest and uses its
 * open(), restart(), drain() and resetForTesting() cycle. Much of the engine's work is queued on
 * the main queue, so drain() or pumpUntil() must run before its results can be checked. Some tests
 * reach past the engine to the store with the sqlite3 library or the sqlite3 program, to see what
 * another tool sees and to compare bytes before and after a refused start. One test runs in a
 * process of its own and checks, at the process's very end, who still holds the main context.
 */
#include "DatabaseFixture.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StableHash.h"
#include "testsupport/FaultyDisk.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <unistd.h>

#include <sqlite3.h>

using namespace dbtest;

namespace {

// The file's bytes, or an empty array when it cannot be opened, so a missing file and an empty one
// compare equal.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder, hidden ones too, as paths relative to it. The list is sorted so
// that two listings of the same tree compare equal whatever order the iterator gave.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(folder.size()));
    files.sort();
    return files;
}

// A well-formed SQLite file holding a table the engine does not know, standing for a database some
// other program made. The ASSERT_ macros return from this void function at the first failure.
void writeForeignDatabase(const QString &path)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                  "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
                  "INSERT INTO notes (text) VALUES ('keep me');",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}

using EngineTest = LibraryTest;

// The engine is one object for the process and is let go of at the process's
// end, after whatever was made later. Two holders that outlive every other
// object watch its main context: once the process's objects are gone they
// must be its only holders, neither the engine nor the store helpers still
// holding it, nor either of them having let go of it twice.
std::shared_ptr<ManagedObjectContext> mainContextWatchers[2];

// Exit code 0 when the two watchers are the context's only holders, 1 otherwise. _exit skips the
// remaining static destructors, the watchers' among them, so dropping the context cannot run
// anything after the verdict.
struct LastWordOnTheMainContext {
    ~LastWordOnTheMainContext()
    {
        // Null in every process that did not run openTheLibraryAndEndTheProcess to its end, such
        // as the test runner itself, so there the destructor does nothing and the normal exit goes
        // on.
        if (mainContextWatchers[0])
            _exit(mainContextWatchers[0].use_count() == 2 ? 0 : 1);
    }
};
// Made before main(), after the watchers: destroyed after every object made
// since and before the watchers.
LastWordOnTheMainContext lastWord;

// Runs in the death test's child; exit code 2 means the library did not open, so a failed start is
// told apart from extra holders (1).
[[noreturn]] void openTheLibraryAndEndTheProcess()
{
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        _exit(2);
    // The engine's first periodic save, which a worker queues at once, runs
    // on the main queue after this change: once the change is saved no
    // worker holds the context any more.
    ManagedObjectContext &context = *DataBaseEngine::dataBaseEngine().context();
    // The inserted tag gives the pending periodic save something to write, and pumpUntil waits
    // until that save has cleared the changes.
    context.insertNewObjectForEntityForName(QStringLiteral("DBTag"));
    pumpUntil([&] { return !context.hasChanges(); });
    // Each watcher adds one to the shared count; with the engine and the store helpers gone the
    // count must be exactly 2.
    for (auto &watcher : mainContextWatchers)
        watcher = DataBaseEngine::dataBaseEngine().context();
    // std::exit rather than _exit, so static destructors run in reverse order of construction: the
    // engine and helpers first, then lastWord, which gives the verdict.
    std::exit(0);
}

TEST_F(EngineTest, TheProcessEndLetsGoOfTheMainContextOnce)
{
    // A process of its own that starts afresh, so the engine is made before
    // the store helpers, as in the application.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style starts the test binary afresh for the child, so no engine or helper
    // left by earlier tests exists there.
    EXPECT_EXIT(openTheLibraryAndEndTheProcess(), testing::ExitedWithCode(0), "");
}

TEST_F(EngineTest, FirstStartCreatesTheStoreAndVersionFile)
{
    // Before the first open no coordinator is set and the folder is not yet a library; after it
    // the store and version.plist exist.
    EXPECT_EQ(QWStoreHelper::defaultStoreCoordinator(), nullptr);
    EXPECT_FALSE(DataBaseEngine::isValidDatabase(libraryFolder));
    open();
    EXPECT_TRUE(QFileInfo::exists(storePath()));
    const auto version = platform::plist::readFile(libraryFolder + QStringLiteral("/version.plist"));
    ASSERT_TRUE(version.ok());
    // The version file must name this application and give version 1.0, which is what
    // isValidDatabase then accepts.
    EXPECT_EQ(version.value.toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Paperloft 2.0"));
    EXPECT_DOUBLE_EQ(version.value.toMap().value(QStringLiteral("version")).toDouble(), 1.0);
    EXPECT_TRUE(DataBaseEngine::isValidDatabase(libraryFolder));
    EXPECT_EQ(QWContextHelper::defaultContext(), engine().context());
    EXPECT_EQ(QWStoreHelper::defaultStoreCoordinator(), engine().coordinator());
    // A newly made store leaves nothing unsaved in the main context.
    EXPECT_FALSE(mainContext().hasChanges());
}

TEST_F(EngineTest, AValidLibraryNeedsItsOwnName)
{
    open();
    // Overwriting the version file with another name is enough to make the same folder count as
    // invalid.
    platform::plist::writeFile(libraryFolder + QStringLiteral("/version.plist"),
        QVariantMap {{QStringLiteral("name"), QStringLiteral("Other")}}, platform::plist::Format::Xml);
    EXPECT_FALSE(DataBaseEngine::isValidDatabase(libraryFolder));
    // The home folder itself is not taken for a library either.
    EXPECT_FALSE(DataBaseEngine::isValidDatabase(testsupport::homePath()));
}

// One kind of unusable store: name becomes the instance's suffix, and make writes the bad file at
// the store's path.
struct BadStoreCase {
    const char *name;
    std::function<void(const QString &path)> make;
};

class BadStoreTest : public LibraryTest, public ::testing::WithParamInterface<BadStoreCase> { };

// The settings as they are on the disk once every change made is there.
QByteArray settingsWritten()
{
    platform::UserDefaults &settings = platform::UserDefaults::standardUserDefaults();
    // synchronize first, so settings still held in memory are on the disk before its bytes are
    // compared.
    settings.synchronize();
    return readAll(settings.filePath());
}

// Also when the start asked for the file's check ahead, once or again.
TEST_P(BadStoreTest, StopsStartUpAndLeavesTheFileAlone)
{
    // The bad file is in place before any start, so the engine meets it on its first open.
    GetParam().make(storePath());
    const QByteArray before = readAll(storePath());
    const QByteArray settingsBefore = settingsWritten();
    const QStringList filesBefore = filesUnder(testsupport::homePath());

    // initDataBase is preceded by no, one or two calls to checkDataBaseAhead; every round must
    // refuse in the same way with the same message.
    for (const int checksAsked : {0, 1, 2}) {
        SCOPED_TRACE(checksAsked);
        for (int i = 0; i < checksAsked; ++i)
            engine().checkDataBaseAhead();
        QString error;
        EXPECT_FALSE(engine().initDataBase(&error));
        // Lets whatever the refused start queued run before the state is checked.
        drain();
        // In the user's words, with what can be done.
        EXPECT_TRUE(error.contains(QLatin1String("damaged or was not made by Paperloft 2"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("Restore the library folder from a backup"))) << error.toStdString();
        EXPECT_EQ(engine().context(), nullptr);
        EXPECT_EQ(QWContextHelper::defaultContext(), nullptr);
        EXPECT_EQ(QWStoreHelper::defaultStoreCoordinator(), nullptr);
        // With no context the engine's queries still answer: a count of 0, an empty fetch and no
        // new node.
        EXPECT_EQ(engine().countByObject(QStringLiteral("DBFileInfo")).value, 0u);
        EXPECT_TRUE(engine().queryRecordByName(QStringLiteral("DBFileInfo")).empty());
        EXPECT_EQ(engine().createDBNode(), nullptr);
    }

    EXPECT_EQ(readAll(storePath()), before);
    EXPECT_EQ(settingsWritten(), settingsBefore) << "a refused start changes no setting";
    QStringList filesAfter = filesUnder(testsupport::homePath());
    // version.plist is taken out of both listings, so whether it is there counts for nothing;
    // every other file in the home folder must be as before.
    filesAfter.removeAll(QStringLiteral("/Paperloft 2 Library/version.plist"));
    QStringList expected = filesBefore;
    expected.removeAll(QStringLiteral("/Paperloft 2 Library/version.plist"));
    EXPECT_EQ(filesAfter, expected) << "no other store may appear anywhere";
}

// Four bad stores: an empty file, a SQLite header followed by filler, bytes with no header at all,
// and a sound database of another layout. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Files, BadStoreTest,
    ::testing::Values(
        BadStoreCase {"Empty",
            [](const QString &path) { testsupport::writeFile(path.mid(testsupport::homePath().size() + 1), {}); }},
        BadStoreCase {"Damaged",
            [](const QString &path) {
                testsupport::writeFile(path.mid(testsupport::homePath().size() + 1),
                    QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(4000, 'x'));
            }},
        BadStoreCase {"Garbage",
            [](const QString &path) {
                testsupport::writeFile(path.mid(testsupport::homePath().size() + 1), QByteArray(5000, '\x5a'));
            }},
        BadStoreCase {"Foreign", [](const QString &path) { writeForeignDatabase(path); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A disk that fails the opening's write, and what the user is told of it.
struct OpeningFaultCase {
    const char *name;
    testsupport::FaultyDisk::Fault fault;
    const char *told;
};

class OpeningFaultTest : public LibraryTest, public ::testing::WithParamInterface<OpeningFaultCase> {
protected:
    // A sound library whose next opening must write: another tool changed
    // a tag's name in case only, which the opening folds again.
    void makeLibraryThatOpeningWrites()
    {
        // A library with one tag, written and closed by resetForTesting so the store can be
        // changed from outside.
        open();
        ASSERT_TRUE(engine().createTagByContext(QStringLiteral("Café")));
        engine().writeToDiskAndWait();
        drain();
        DataBaseEngine::resetForTesting();
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        // Waits up to 30 seconds for a lock still held by connections of the earlier opening
        // instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 30000);
        // t_DBTag and a_name hold DBTag's name in the store; the new value differs from the old
        // only in case.
        EXPECT_EQ(sqlite3_exec(db, "UPDATE t_DBTag SET a_name = 'CAFÉ'", nullptr, nullptr, nullptr), SQLITE_OK);
        // The change goes into the file itself now: a merge of the log by a
        // connection of the earlier opening that ends late would otherwise
        // write it there after the test has read the file's bytes.
        EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // The library folder made read-only; false when that does not stop this
    // process from writing in it (the superuser writes anywhere).
    bool makeFolderReadOnly()
    {
        // Owner read and search only; access reports whether this process can still write there.
        QFile::setPermissions(libraryFolder, QFile::ReadOwner | QFile::ExeOwner);
        return access(QFile::encodeName(libraryFolder).constData(), W_OK) != 0;
    }

    void makeFolderWritable()
    {
        // Gives back write permission so the library can be reopened and removed after the test.
        QFile::setPermissions(libraryFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Neither is called damage: the user is told the cause, the file is left as
// it was, and the library opens whole once the disk takes writes again.
TEST_P(OpeningFaultTest, TellsTheCauseAndDamagesNothing)
{
    makeLibraryThatOpeningWrites();
    const QByteArray before = readAll(storePath());
    QString error;
    {
        // The seam is set for the store's file name and lives only in this block, so the reopening
        // after it writes normally.
        testsupport::FaultyDisk disk("library.db");
        const bool readOnlyFolder = GetParam().fault == testsupport::FaultyDisk::Fault::ReadOnlyFolder;
        // A real read-only folder where it stops writes, else the seam.
        disk.setFault(readOnlyFolder && makeFolderReadOnly() ? testsupport::FaultyDisk::Fault::None : GetParam().fault);
        EXPECT_FALSE(engine().initDataBase(&error));
        drain();
        EXPECT_EQ(engine().context(), nullptr);
        // Closing the engine and restoring permissions inside the block, while the seam still
        // stands, leaves nothing of the failed start for the reopening.
        DataBaseEngine::resetForTesting();
        makeFolderWritable();
    }
    // The message names the cause, says nothing is damaged, and never uses the wording
    // BadStoreTest expects for a refused file.
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().told))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("nothing in the library is damaged"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("damaged or was not made"))) << error.toStdString();
    // Byte for byte unchanged: the failed write left the store's file as the outside change made
    // it.
    EXPECT_EQ(readAll(storePath()), before);

    open();
    // ==[cd] ignores case and diacritics, so "café" matches the tag whatever case it now has;
    // exactly one means it was neither lost nor duplicated.
    EXPECT_EQ(engine()
                  .countByObject(QStringLiteral("DBTag"),
                      Predicate::parse(QStringLiteral("name ==[cd] %@"), {QStringLiteral("café")}))
                  .value,
        1u);
}

INSTANTIATE_TEST_SUITE_P(Disks, OpeningFaultTest,
    ::testing::Values(OpeningFaultCase {"Full", testsupport::FaultyDisk::Fault::Full, "as the disk it is on is full"},
        OpeningFaultCase {"ReadOnlyFolder", testsupport::FaultyDisk::Fault::ReadOnlyFolder,
            "as the library folder or its files may not be written"}),
    [](const auto &info) { return std::string(info.param.name); });

// A sound library whose check was asked twice ahead of the start still opens with its one node.
TEST_F(EngineTest, ASoundLibraryCheckedAheadOpensWithItsRecords)
{
    open();
    ASSERT_NE(engine().createDBNode(), nullptr);
    engine().writeToDiskAndWait();
    drain();
    DataBaseEngine::resetForTesting();
    engine().checkDataBaseAhead();
    engine().checkDataBaseAhead();
    open();
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBNode")).value, 1u);
}

// Runs the stock sqlite3 program on the library's store; what it printed,
// or "failed: " and its errors when it did not end well.
QString runSqliteProgram(const QString &program, const QString &store, const QString &sql)
{
    QProcess sqlite;
    // -bail stops the program at the first failing statement, so an error shows as a nonzero exit
    // code.
    sqlite.start(program, {QStringLiteral("-bail"), store, sql});
    // waitForFinished with no argument waits at most 30 seconds, and a timeout is reported as a
    // failure as well.
    if (!sqlite.waitForFinished() || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(sqlite.readAllStandardError());
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

// Folded look-ups of tags and authors find what another tool wrote.
TEST_F(EngineTest, TheStockSqliteProgramChecksAndWritesTheLibrary)
{
    // The test needs the program on the search path and is skipped without it.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (program.isEmpty())
        GTEST_SKIP() << "the sqlite3 program is not installed (Debian package sqlite3)";
    open();
    ASSERT_TRUE(engine().createTagByContext(QStringLiteral("Café")));
    ASSERT_TRUE(engine().createAuthorByContext(QStringLiteral("Zoë Ärger")));
    engine().writeToDiskAndWait();
    drain();
    DataBaseEngine::resetForTesting();

    // integrity_check prints only "ok" for a sound file.
    EXPECT_EQ(runSqliteProgram(program, storePath(), QStringLiteral("PRAGMA integrity_check;")), "ok");
    // A new tag with its own key and entity name, one tag renamed and every author renamed; the
    // statements print nothing when they succeed.
    EXPECT_EQ(runSqliteProgram(program, storePath(),
                  QStringLiteral("INSERT INTO t_DBTag (pk, entity, a_name) VALUES (90000, 'DBTag', 'Über');"
                                 "UPDATE t_DBTag SET a_name = 'Crème' WHERE a_name = 'Café';"
                                 "UPDATE t_DBAuthor SET a_name = 'Émile Zola';")),
        "");

    open();
    // Counts the records of the entity whose name matches, ignoring case and diacritics.
    const auto count = [&](const QString &entity, const QString &name) {
        return engine().countByObject(entity, Predicate::parse(QStringLiteral("name ==[cd] %@"), {name})).value;
    };
    // "UBER" finds the inserted "Über" and "creme" the renamed tag, while "cafe" finds nothing as
    // that tag now has another name.
    EXPECT_EQ(count(QStringLiteral("DBTag"), QStringLiteral("UBER")), 1u);
    EXPECT_EQ(count(QStringLiteral("DBTag"), QStringLiteral("creme")), 1u);
    EXPECT_EQ(count(QStringLiteral("DBTag"), QStringLiteral("cafe")), 0u);
    EXPECT_EQ(count(QStringLiteral("DBAuthor"), QStringLiteral("emile zola")), 1u);
    EXPECT_EQ(count(QStringLiteral("DBAuthor"), QStringLiteral("zoe arger")), 0u);
    // After the engine has read and saved what the program wrote, the file still passes the
    // program's own check.
    engine().writeToDiskAndWait();
    EXPECT_EQ(runSqliteProgram(program, storePath(), QStringLiteral("PRAGMA integrity_check;")), "ok");
}

TEST_F(EngineTest, AMissingLibraryFolderStopsStartUpWithoutMakingIt)
{
    QDir(libraryFolder).removeRecursively();
    QString error;
    // A missing folder is reported as not found and is not created again.
    EXPECT_FALSE(engine().initDataBase(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("not found"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(libraryFolder));
    EXPECT_EQ(QWContextHelper::defaultContext(), nullptr);
}

TEST_F(EngineTest, CountsAndFetchesThatCannotBeMadeGiveNothing)
{
    open();
    engine().createTagByContext(QStringLiteral("a"));
    engine().createTagByContext(QStringLiteral("b"));
    const RecordCount tags = engine().countByObject(QStringLiteral("DBTag"));
    EXPECT_TRUE(tags.ok());
    EXPECT_EQ(tags.value, 2u);
    // A failed count is told apart from an empty one.
    const RecordCount none
        = engine().countByObject(QStringLiteral("DBTag"), predicateWithFormat(QStringLiteral("name == 'z'")));
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(none.value, 0u);
    const struct {
        QString entity;
        QString predicate;
    } failing[] = {
        {QStringLiteral("NoSuchEntity"), QString()},
        {QStringLiteral("DBTag"), QStringLiteral("name == ")},
        {QStringLiteral("DBTag"), QStringLiteral("nokey == 1")},
    };
    for (const auto &c : failing) {
        const RecordCount count = engine().countByObject(
            c.entity, c.predicate.isEmpty() ? RecordFilter() : RecordFilter(predicateWithFormat(c.predicate)));
        EXPECT_FALSE(count.ok()) << c.predicate.toStdString();
        EXPECT_FALSE(count.error.isEmpty());
    }
    // Fetches have no error channel: a bad predicate or an unknown entity gives an empty result.
    EXPECT_TRUE(engine().queryRecordByName(QStringLiteral("DBTag"), predicateWithFormat(QStringLiteral("(("))).empty());
    EXPECT_TRUE(engine().queryRecordByName(QStringLiteral("NoSuchEntity")).empty());
}

TEST_F(EngineTest, FetchesSortLimitAndGiveIdentifiers)
{
    open();
    for (const char *name : {"b", "c", "a"})
        engine().createTagByContext(QString::fromLatin1(name));
    // Sorted by name and limited to 2, from "b", "c", "a" only "a" and "b" come back.
    const auto sorted = engine().queryRecordByName(
        QStringLiteral("DBTag"), nullptr, SortDescriptor::sortDescriptorWithKey(QStringLiteral("name")), 2);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(recordCast<DBTag>(sorted[0])->name(), QStringLiteral("a"));
    EXPECT_EQ(recordCast<DBTag>(sorted[1])->name(), QStringLiteral("b"));
    const auto inOrder = engine().queryRecordByName(QStringLiteral("DBTag"));
    ASSERT_EQ(inOrder.size(), 3u);
    // With no sort descriptor the first record is "b", the first one inserted.
    EXPECT_EQ(recordCast<DBTag>(inOrder[0])->name(), QStringLiteral("b"));
    // ObjectID fills objectIDs instead of records; existingObjectWithID turns the identifier back
    // into the "c" tag.
    const FetchResult ids = engine().queryRecordByName(QStringLiteral("DBTag"),
        predicateWithFormat(QStringLiteral("name == %@"), QStringLiteral("c")), FetchResultType::ObjectID);
    ASSERT_EQ(ids.objectIDs.size(), 1u);
    EXPECT_EQ(recordCast<DBTag>(mainContext().existingObjectWithID(ids.objectIDs[0]))->name(), QStringLiteral("c"));
}

TEST_F(EngineTest, NodeIDIsTheStableHashOfTheIdentifierURI)
{
    open();
    const auto node = engine().createDBNode();
    ASSERT_TRUE(node);
    // nodeID is the stable hash of the identifier's URI string; the cast compares them as
    // unsigned, and the next check shows nodeID is never negative.
    EXPECT_EQ(quint64(node->nodeID()), platform::stableHash(node->objectID().uriRepresentation().toString()));
    EXPECT_GE(node->nodeID(), 0);
    const ObjectID id = QWStoreHelper::managedObjectIDForURIRepresentation(node->objectID().uriRepresentation());
    EXPECT_EQ(id, node->objectID());
    // A URI of a store the library does not have gives a null identifier.
    EXPECT_TRUE(QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(QStringLiteral("x-coredata://other/DBNode/p1")))
                    .isNull());
}

TEST_F(EngineTest, SaveWritesOnlyWhenAskedOnTheMainQueue)
{
    open();
    engine().createTagGroup(QStringLiteral("Group"));
    // save() only queues the save, so the changes are still there until drain() runs it;
    // writeToDiskAndWait writes at once.
    engine().save();
    EXPECT_TRUE(mainContext().hasChanges()) << "the save is queued, not run at once";
    drain();
    EXPECT_FALSE(mainContext().hasChanges());
    engine().createAuthorByContext(QStringLiteral("Author"));
    engine().writeToDiskAndWait();
    EXPECT_FALSE(mainContext().hasChanges());
    engine().createTagByContext(QStringLiteral("Tag"));
    engine().writeToDisk();
    EXPECT_TRUE(mainContext().hasChanges()) << "the periodic save is queued, not run at once";
    drain();
    EXPECT_FALSE(mainContext().hasChanges());
    // With nothing changed the periodic save writes nothing.
    const quint32 writes = engine().coordinator()->writeCount();
    engine().writeToDisk();
    drain();
    EXPECT_EQ(engine().coordinator()->writeCount(), writes);
    // A restart reads the store anew, proving that each of the three saves reached the disk.
    restart();
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTagGroup")).value, 1u);
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBAuthor")).value, 1u);
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 1u);
}

class PurgeTest : public LibraryTest {
protected:
    // Draining after open lets the start-up work finish before any record is made.
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        drain();
    }

    // A document with its metadata, document index and folder metadata attached, so a purge can be
    // counted entity by entity; it is added to node's files when one is given.
    std::shared_ptr<DBFileInfo> document(bool trash, bool needDelete, DBNode *node = nullptr)
    {
        auto file = recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        auto index = mainContext().insertNewObjectForEntityForName(QStringLiteral("DBDocumentIndex"));
        auto folderMetadata = mainContext().insertNewObjectForEntityForName(QStringLiteral("DBIndexFolderMetadata"));
        file->setMetadata(metadata.get());
        file->setObjectForKey(index.get(), QStringLiteral("documentIndex"));
        file->setObjectForKey(folderMetadata.get(), QStringLiteral("indexFolderMetadata"));
        file->setIsTrash(trash);
        file->setIsNeedDelete(needDelete);
        if (node)
            node->addFilesObject(file.get());
        return file;
    }

    // A folder node, made a child of parent when one is given.
    std::shared_ptr<DBNode> node(bool trash, DBNode *parent = nullptr)
    {
        auto node = engine().createDBNode();
        node->setType(DBNode::Folder);
        node->setIsTrash(trash);
        if (parent)
            parent->addChildrenObject(node.get());
        return node;
    }

    // An empty format counts the entity with no filter.
    quint64 count(const char *entity, const QString &format = {})
    {
        return engine()
            .countByObject(QString::fromLatin1(entity),
                format.isEmpty() ? RecordFilter() : RecordFilter(predicateWithFormat(format)))
            .value;
    }
};

TEST_F(PurgeTest, FlaggedRecordsAreGoneAfterTheNextStart)
{
    // Three nodes: a live one, a trashed one and a live child of the trashed one.
    auto liveNode = node(false);
    auto trashedNode = node(true);
    node(false, trashedNode.get()); // goes with its folder
    document(false, false, liveNode.get());
    document(true, false);
    auto keptInTrashedFolder = document(false, false, trashedNode.get());
    // Four documents; only this one is both trashed and flagged for deletion.
    auto purged = document(true, true);
    auto tag = engine().createTagByContext(QStringLiteral("gone"));
    tag->setIsTrash(true);
    purged->addTagsObject(tag.get());
    engine().createTagByContext(QStringLiteral("kept"));
    engine().createTagGroup(QStringLiteral("gone"))->setIsTrash(true);
    engine().createTagGroup(QStringLiteral("kept"));
    for (bool trash : {true, false}) {
        auto folder
            = recordCast<DBIndexFolder>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
        folder->setIsTrash(trash);
    }
    const ObjectID keptID = keptInTrashedFolder->objectID();

    restart();
    // Right after the restart all four documents are still there, until drain() runs the queued
    // purge.
    EXPECT_EQ(count("DBFileInfo"), 4u) << "the purge runs after start-up, on the main queue";
    drain();

    EXPECT_EQ(count("DBFileInfo"), 3u);
    // The document that is trashed but not flagged survives the purge.
    EXPECT_EQ(count("DBFileInfo", QStringLiteral("isTrash == YES && isNeedDelete == NO")), 1u);
    // Each record hanging on the purged document goes with it: four of each become three.
    EXPECT_EQ(count("DBFileInfoMetadata"), 3u);
    EXPECT_EQ(count("DBDocumentIndex"), 3u);
    EXPECT_EQ(count("DBIndexFolderMetadata"), 3u);
    // The trashed folder and its child go, leaving only the live node.
    EXPECT_EQ(count("DBNode"), 1u);
    EXPECT_EQ(count("DBTag"), 1u);
    EXPECT_EQ(count("DBTagGroup"), 1u);
    EXPECT_EQ(count("DBIndexFolder"), 1u);
    auto kept = recordCast<DBFileInfo>(mainContext().existingObjectWithID(keptID));
    ASSERT_TRUE(kept);
    // The document kept from the trashed folder survives with no node.
    EXPECT_EQ(kept->node(), nullptr);
    // The purge saved what it removed; the second restart shows the deletion is on disk.
    EXPECT_FALSE(mainContext().hasChanges());

    restart();
    EXPECT_EQ(count("DBFileInfo"), 3u);
}

TEST_F(PurgeTest, AFlaggedFavouriteIsHiddenThenGone)
{
    auto node = engine().createDBNode();
    const QString uri = node->objectID().uriRepresentation().toString();
    for (bool removed : {true, false}) {
        auto favorite
            = recordCast<DBFavorite>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFavorite")));
        favorite->setDataType(DBFavorite::NodeData);
        // Two favourites: one pointing at the node and flagged, one pointing elsewhere and not
        // flagged.
        favorite->setDataURI(removed ? uri : QStringLiteral("x-coredata://elsewhere/DBTag/p1"));
        favorite->setIsNeedDelete(removed);
    }
    const QString liveFavourite = QStringLiteral("isNeedDelete == NO && dataURI like %@");
    // Before any restart the flagged favourite is already hidden from the query for live
    // favourites.
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBFavorite"), predicateWithFormat(liveFavourite, uri)).value, 0u);
    restart();
    // Both favourites are stored until the purge queued by the start runs in drain().
    EXPECT_EQ(count("DBFavorite"), 2u);
    drain();
    EXPECT_EQ(count("DBFavorite"), 1u);
    EXPECT_EQ(count("DBFavorite", QStringLiteral("isNeedDelete == NO")), 1u);
}

// The library's database files (its log and the log's index included) that
// still hold `secret`.
QStringList databaseFilesHolding(const QString &libraryFolder, const QByteArray &secret)
{
    // Searches the raw bytes of library.db and of every file whose name begins with it, such as
    // the log files.
    QStringList found;
    const QDir folder(libraryFolder);
    for (const QString &name : folder.entryList({QStringLiteral("library.db*")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            found.append(name);
    }
    return found;
}

// Documents erased at once go with what hangs on them, without waiting for
// the next start, and leave nothing of themselves in the library's database
// files while the library stays open.
TEST_F(PurgeTest, ErasedDocumentsLeaveNothingOfThemselvesAtOnce)
{
    // A distinctive title, so a raw byte search finds it only where this document's title is
    // stored.
    const QByteArray title = "Quarterly Figures Of Mallory";
    const auto erased = document(false, false);
    erased->setTitle(QString::fromUtf8(title));
    document(false, false)->setTitle(QStringLiteral("plain letter"));
    ASSERT_TRUE(mainContext().save());
    engine().writeToDiskAndWait();
    // Unless the title can first be found, an empty result after the erasure would prove nothing.
    ASSERT_FALSE(databaseFilesHolding(libraryFolder, title).isEmpty()) << "the title is stored where it can be found";

    QString error;
    // eraseDocuments saves on its own, leaving nothing unsaved, and takes the document's three
    // attached records with it, so the other document's four remain.
    ASSERT_TRUE(engine().eraseDocuments({erased->objectID()}, &error)) << error.toStdString();
    EXPECT_FALSE(mainContext().hasChanges());
    for (const char *entity : {"DBFileInfo", "DBFileInfoMetadata", "DBDocumentIndex", "DBIndexFolderMetadata"})
        EXPECT_EQ(count(entity), 1u) << entity;
    // The title's bytes may linger in the log for a while; this waits until no database file holds
    // them.
    pumpUntil([&] { return databaseFilesHolding(libraryFolder, title).isEmpty(); });
    EXPECT_EQ(databaseFilesHolding(libraryFolder, title), QStringList());
}

TEST_F(PurgeTest, NothingFlaggedSavesNothing)
{
    // With nothing flagged the start-up purge removes nothing and leaves no unsaved changes
    // behind.
    document(false, false);
    restart();
    drain();
    EXPECT_EQ(count("DBFileInfo"), 1u);
    EXPECT_FALSE(mainContext().hasChanges());
}

} // namespace
